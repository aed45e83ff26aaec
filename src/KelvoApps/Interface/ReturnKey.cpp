#include "ReturnKey.h"

#include "ApplicationFilter.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>

namespace KelvoApps::ReturnKey {
namespace {

bool isReturn(const QKeyEvent& key) {
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

/// The focused, enabled button `receiver` is, or null.
QQuickItem* focusedButton(QObject* receiver) {
    auto* item = qobject_cast<QQuickItem*>(receiver);
    if (!item || !item->inherits("QQuickAbstractButton") || !item->hasActiveFocus() || !item->isEnabled())
        return nullptr;
    return item;
}

// Space pressed and released is the button's own click: its action, its toggle, a menu
// item's trigger and the menu closing after it.
void pressSpace(QQuickItem* button, Qt::KeyboardModifiers modifiers) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, modifiers, QStringLiteral(" "));
    QCoreApplication::sendEvent(button, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, modifiers, QStringLiteral(" "));
    QCoreApplication::sendEvent(button, &release);
}

class Filter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        const bool override = event->type() == QEvent::ShortcutOverride;
        if (!override && event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        QQuickItem* button = isReturn(*key) ? focusedButton(receiver) : nullptr;
        if (!button)
            return false;
        // Claiming the override keeps a window's Return shortcut from taking the key.
        event->accept();
        if (!override && !key->isAutoRepeat())
            pressSpace(button, key->modifiers());
        return true;
    }
};

} // namespace

void install() {
    installApplicationFilter<Filter>();
}

} // namespace KelvoApps::ReturnKey
