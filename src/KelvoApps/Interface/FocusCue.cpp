#include "FocusCue.h"

#include "ApplicationFilter.h"

#include <QCoreApplication>
#include <QFocusEvent>

namespace KelvoApps::FocusCue {
namespace {

/// Whether the focus moved because another window, popup or the menu bar came and went,
/// not because the user chose this control.
bool isPassingSwitch(Qt::FocusReason reason) {
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
           reason == Qt::MenuBarFocusReason;
}

class Filter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut)
            return false;
        if (!isPassingSwitch(static_cast<QFocusEvent*>(event)->reason()) || !receiver->inherits("QQuickControl"))
            return false;
        // The control gets the same event with the reason it holds already, so keeps it.
        const auto held = Qt::FocusReason(receiver->property("focusReason").toInt());
        if (isPassingSwitch(held))
            return false;
        QFocusEvent kept(event->type(), held);
        QCoreApplication::sendEvent(receiver, &kept);
        event->setAccepted(kept.isAccepted());
        return true;
    }
};

} // namespace

void install() {
    installApplicationFilter<Filter>();
}

} // namespace KelvoApps::FocusCue
