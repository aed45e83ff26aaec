#include "FocusCue.h"

#include <QCoreApplication>
#include <QFocusEvent>

namespace KelvoApps::FocusCue {
namespace {

/// Whether the focus moved because another window, popup or the menu bar came and went,
/// not because the user chose this control.
bool isPassingSwitch(const QEvent& event) {
    if (event.type() != QEvent::FocusIn && event.type() != QEvent::FocusOut)
        return false;
    switch (static_cast<const QFocusEvent&>(event).reason()) {
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
        return true;
    default:
        return false;
    }
}

class Filter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (!isPassingSwitch(*event) || !receiver->inherits("QQuickControl"))
            return false;
        // The control handles the event as ever (its activeFocus, its signals), then gets back
        // the reason it held before.
        const QVariant reason = receiver->property("focusReason");
        const bool handled = receiver->event(event);
        receiver->setProperty("focusReason", reason);
        return handled;
    }
};

} // namespace

void install() {
    static const bool installed = [] {
        QCoreApplication* application = QCoreApplication::instance();
        application->installEventFilter(new Filter(application));
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace KelvoApps::FocusCue
