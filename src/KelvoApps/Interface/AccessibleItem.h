#pragma once
// What the hub's own accessibility interfaces for Qt Quick items share: their place in the
// tree, their bounds and the item's `Accessible` attached properties. Each is a leaf: what it
// holds is told by its name.

#include <QAccessibleObject>
#include <QQuickItem>

namespace KelvoApps {

class AccessibleItem : public QAccessibleObject {
public:
    explicit AccessibleItem(QQuickItem* item) : QAccessibleObject(item) {}

    QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }

    QWindow* window() const override;
    /// The nearest ancestor item that has an interface of its own, as Qt's items count them.
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QRect rect() const override;
    /// The declared `Accessible.name`, else the item's text as read; the declared description.
    QString text(QAccessible::Text type) const override;

    /// The item's `Accessible` attached object, when its QML declared one; never creates one,
    /// which would put the item into the tree.
    static QObject* declaredAttached(QQuickItem* item);

protected:
    /// The item's text as a screen reader reads it.
    virtual QString readText() const;
    /// The declared `Accessible.role`, else `fallback`.
    QAccessible::Role declaredRole(QAccessible::Role fallback) const;
    /// Whether the item is hidden from view: no window, not visible or fully transparent.
    bool hidden() const;
    /// A property of the item's `Accessible` attached object.
    QVariant declared(const char* name) const;
};

} // namespace KelvoApps
