/*
 * Bases accessibility answers on a Qt Quick item: the parent, position and visibility come from
 * the item's tree and window, and the name, description and role come from its QML `Accessible`
 * attached properties.
 */
#include "AccessibleItem.h"

#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickWindow>

namespace KelvoApps {

QWindow* AccessibleItem::window() const {
    return item()->window();
}

QAccessibleInterface* AccessibleItem::parent() const {
    QQuickWindow* window = item()->window();
    // Walks up the item's ancestors until one has an accessibility interface.
    for (QQuickItem* above = item()->parentItem(); above; above = above->parentItem()) {
        // The window's content item stands for the window itself, so the window's interface
        // becomes the parent.
        if (window && above == window->contentItem())
            return QAccessible::queryAccessibleInterface(window);
        if (QAccessibleInterface* found = QAccessible::queryAccessibleInterface(above))
            return found;
    }
    // Nothing when no ancestor has an interface.
    return nullptr;
}

QRect AccessibleItem::rect() const {
    const QQuickWindow* window = item()->window();
    // A hidden item, or one without a window, reports an empty rectangle.
    if (!window || !item()->isVisible())
        return {};
    const QPointF topLeft = item()->mapToScene(QPointF(0, 0));
    // Scene coordinates are mapped to the screen, and the size is truncated to whole pixels.
    return QRect(window->mapToGlobal(topLeft.toPoint()), QSize(int(item()->width()), int(item()->height())));
}

QString AccessibleItem::text(QAccessible::Text type) const {
    switch (type) {
    case QAccessible::Name: {
        // An item whose QML names nothing is told by its text. Qt names a control after its
        // text on its own, mnemonic marks and all: that name is read as the text is.
        const QString name = declared("name").toString();
        // A name equal to the raw text counts as undeclared, so readText() can give it the text as
        // it is read.
        return name.isEmpty() || name == item()->property("text").toString() ? readText() : name;
    }
    case QAccessible::Description:
        return declared("description").toString();
    default:
        return {};
    }
}

QString AccessibleItem::readText() const {
    return item()->property("text").toString();
}

QObject* AccessibleItem::declaredAttached(QQuickItem* item) {
    // The attached object is found among the item's children by its class name.
    for (QObject* child : item->children())
        if (child->inherits("QQuickAccessibleAttached"))
            return child;
    return nullptr;
}

QAccessible::Role AccessibleItem::declaredRole(QAccessible::Role fallback) const {
    bool known = false;
    const int role = declared("role").toInt(&known);
    // An unset or non-numeric role, or NoRole, gives the fallback.
    return known && role != QAccessible::NoRole ? QAccessible::Role(role) : fallback;
}

bool AccessibleItem::hidden() const {
    const QQuickWindow* window = item()->window();
    // A fully transparent item counts as hidden, as does one whose window is not shown.
    return !window || !window->isVisible() || !item()->isVisible() || qFuzzyIsNull(item()->opacity());
}

QVariant AccessibleItem::declared(const char* name) const {
    QQmlContext* context = qmlContext(item());
    if (!context)
        return {};
    // Reads "Accessible.<name>" in the item's own QML context; an item without a context gives an
    // invalid value, so the callers' toString() and toBool() return empty and false.
    return QQmlProperty::read(item(), QStringLiteral("Accessible.") + QLatin1String(name), context);
}

} // namespace KelvoApps
