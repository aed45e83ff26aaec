#include "AccessibleButton.h"

#include "AccessibleItem.h"
#include "ModalWindows.h"

#include <QAccessible>
#include <QQuickWindow>

namespace KelvoApps::AccessibleButton {
namespace {

class Interface : public AccessibleItem, public QAccessibleActionInterface {
public:
    explicit Interface(QQuickItem* item) : AccessibleItem(item) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return AccessibleItem::interface_cast(type);
    }

    QAccessible::Role role() const override { return declaredRole(QAccessible::Button); }

    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = hidden();
        state.disabled = !item()->isEnabled();
        // A button out of the tab chain (a list's other rows) still takes the focus by arrows.
        state.focusable = item()->isEnabled() && item()->property("focusPolicy").toInt() != Qt::NoFocus;
        state.focused = item()->hasActiveFocus();
        state.pressed = item()->property("pressed").toBool();
        state.checkable = checkable() || declared("checkable").toBool();
        state.checked = item()->property("checked").toBool() || declared("checked").toBool();
        state.selectable = role() == QAccessible::ListItem || role() == QAccessible::PageTab;
        state.selected = declared("selected").toBool();
        return state;
    }

    QStringList actionNames() const override {
        QStringList names{pressAction()};
        if (checkable())
            names.append(toggleAction());
        if (state().focusable)
            names.append(setFocusAction());
        return names;
    }

    void doAction(const QString& name) override {
        // A sheet or alert over the window blocks its buttons for a screen reader too.
        if (!item()->isEnabled() || ModalWindows::blocks(item()->window()))
            return;
        if (name == setFocusAction())
            item()->forceActiveFocus(Qt::OtherFocusReason);
        else if (name == toggleAction() && checkable())
            toggle();
        else if (name == pressAction())
            press();
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

protected:
    // A button's text marks its mnemonic with "&" and writes an ampersand as "&&".
    QString readText() const override {
        const QString text = AccessibleItem::readText();
        QString read;
        read.reserve(text.size());
        for (qsizetype index = 0; index < text.size(); ++index) {
            if (text[index] == u'&' && ++index == text.size())
                break;
            read.append(text[index]);
        }
        return read;
    }

private:
    bool checkable() const { return item()->property("checkable").toBool(); }

    // As a click does: the button's action, else the toggle of a checkable one, then clicked().
    void press() {
        if (auto* action = item()->property("action").value<QObject*>()) {
            QMetaObject::invokeMethod(action, "trigger", Q_ARG(QObject*, item()));
            return;
        }
        if (checkable())
            toggle();
        QMetaObject::invokeMethod(item(), "clicked");
    }

    void toggle() {
        QMetaObject::invokeMethod(item(), "toggle");
        QMetaObject::invokeMethod(item(), "toggled");
    }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item && item->inherits("QQuickAbstractButton"))
        return new Interface(item);
    return nullptr;
}

} // namespace

void install() {
    // Qt keeps a factory once, however often it is installed.
    QAccessible::installFactory(&factory);
}

} // namespace KelvoApps::AccessibleButton
