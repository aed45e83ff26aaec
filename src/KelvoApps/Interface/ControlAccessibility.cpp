/*
 * Gives Qt Quick buttons an accessibility interface built from the item and its QML Accessible
 * attached properties. The factory builds one for each object that inherits QQuickAbstractButton.
 * The interface is a leaf whose parent is the nearest ancestor item with an interface, or else the
 * window. Role, name, description and check state come from the declared attached properties,
 * falling back to the button's own properties. The action interface toggles and clicks the button,
 * and install registers the factory once per process.
 */
#include "ControlAccessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>

namespace KelvoApps {
namespace {

/// One property of the item's QML `Accessible` attached object.
QVariant accessibleProperty(QObject* item, const char* name) {
    // Reads through the item's QML context. An undeclared property reads as an invalid variant,
    // whose toInt and toBool give 0 and false.
    return QQmlProperty::read(item, QStringLiteral("Accessible.") + QLatin1String(name), qmlContext(item));
}

class ButtonAccessible : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit ButtonAccessible(QQuickItem* button) : QAccessibleObject(button) {}

    QQuickItem* button() const { return static_cast<QQuickItem*>(object()); }
    bool checkable() const { return button()->property("checkable").toBool(); }

    QWindow* window() const override { return button()->window(); }
    QAccessibleInterface* parent() const override {
        // Items without an interface are skipped, so a button inside a plain layout item reports
        // the first accessible item above it.
        for (QQuickItem* above = button()->parentItem(); above; above = above->parentItem()) {
            if (QAccessibleInterface* found = QAccessible::queryAccessibleInterface(above))
                return found;
        }
        return QAccessible::queryAccessibleInterface(button()->window());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QAccessible::Role role() const override {
        const int role = accessibleProperty(button(), "role").toInt();
        // Role 0 means no declared role, so the button keeps the Button role.
        return role > 0 ? QAccessible::Role(role) : QAccessible::Button;
    }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Description)
            return accessibleProperty(button(), "description").toString();
        if (kind != QAccessible::Name)
            return {};
        const QString name = accessibleProperty(button(), "name").toString();
        return name.isEmpty() ? button()->property("text").toString() : name;
    }
    QRect rect() const override {
        const QQuickWindow* shownIn = button()->window();
        if (!shownIn)
            return {};
        const QRectF scene = button()->mapRectToScene(button()->boundingRect());
        // The bounding rect is mapped into scene coordinates, then its top-left into screen
        // coordinates; the size stays the scene size.
        return QRect(shownIn->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        const QQuickWindow* shownIn = button()->window();
        state.invisible = !button()->isVisible() || !shownIn || !shownIn->isVisible();
        state.disabled = !button()->isEnabled();
        state.focusable = button()->activeFocusOnTab();
        state.focused = button()->hasActiveFocus();
        // Either the button's own property or the declared Accessible one can set checkable and
        // checked.
        state.checkable = checkable() || accessibleProperty(button(), "checkable").toBool();
        state.checked = button()->property("checked").toBool() || accessibleProperty(button(), "checked").toBool();
        return state;
    }

    QStringList actionNames() const override {
        if (checkable())
            return {pressAction(), toggleAction()};
        return {pressAction()};
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& action) override {
        // A disabled button or an unknown action name does nothing; toggle is offered only for a
        // checkable button.
        if (!button()->isEnabled() || !actionNames().contains(action))
            return;
        if (checkable()) {
            QMetaObject::invokeMethod(button(), "toggle");
            QMetaObject::invokeMethod(button(), "toggled");
        }
        QMetaObject::invokeMethod(button(), "clicked");
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return QAccessibleObject::interface_cast(type);
    }
};

QAccessibleInterface* buttonFactory(const QString&, QObject* object) {
    if (!object || !object->inherits("QQuickAbstractButton"))
        return nullptr;
    return new ButtonAccessible(static_cast<QQuickItem*>(object));
}

} // namespace

void ControlAccessibility::install() {
    // The static initializer runs once, so a second install call registers nothing more.
    static const bool installed = [] {
        QAccessible::installFactory(buttonFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace KelvoApps
