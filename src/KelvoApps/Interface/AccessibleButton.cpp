#include "AccessibleButton.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>

namespace KelvoApps::AccessibleButton {
namespace {

class Interface : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit Interface(QQuickItem* item) : QAccessibleObject(item) {}

    QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return QAccessibleObject::interface_cast(type);
    }

    QWindow* window() const override { return item()->window(); }

    // The nearest ancestor item that has an interface of its own, as Qt's items count them.
    QAccessibleInterface* parent() const override {
        QQuickWindow* window = item()->window();
        for (QQuickItem* above = item()->parentItem(); above; above = above->parentItem()) {
            if (window && above == window->contentItem())
                return QAccessible::queryAccessibleInterface(window);
            if (QAccessibleInterface* found = QAccessible::queryAccessibleInterface(above))
                return found;
        }
        return nullptr;
    }
    // A button's content (its label, symbol) is told by its name.
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text type) const override {
        switch (type) {
        case QAccessible::Name: {
            // A button whose QML names nothing is told by its title.
            const QString name = declared("name").toString();
            return name.isEmpty() ? item()->property("text").toString() : name;
        }
        case QAccessible::Description:
            return declared("description").toString();
        default:
            return {};
        }
    }

    QRect rect() const override {
        const QQuickWindow* window = item()->window();
        if (!window || !item()->isVisible())
            return {};
        const QPointF topLeft = item()->mapToScene(QPointF(0, 0));
        return QRect(window->mapToGlobal(topLeft.toPoint()), QSize(int(item()->width()), int(item()->height())));
    }

    QAccessible::Role role() const override {
        bool known = false;
        const int role = declared("role").toInt(&known);
        return known && role != QAccessible::NoRole ? QAccessible::Role(role) : QAccessible::Button;
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        const QQuickWindow* window = item()->window();
        state.invisible = !window || !window->isVisible() || !item()->isVisible() || qFuzzyIsNull(item()->opacity());
        state.disabled = !item()->isEnabled();
        state.focusable = item()->isEnabled() && item()->activeFocusOnTab();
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
        if (!item()->isEnabled())
            return;
        if (name == setFocusAction())
            item()->forceActiveFocus(Qt::OtherFocusReason);
        else if (name == toggleAction() && checkable())
            toggle();
        else if (name == pressAction())
            press();
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    bool checkable() const { return item()->property("checkable").toBool(); }

    /// A property of the item's `Accessible` attached object.
    QVariant declared(const char* name) const {
        QQmlContext* context = qmlContext(item());
        if (!context)
            return {};
        return QQmlProperty::read(item(), QStringLiteral("Accessible.") + QLatin1String(name), context);
    }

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
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace KelvoApps::AccessibleButton
