#include "AccessibleText.h"

#include "AccessibleItem.h"

#include <QAccessible>

namespace KelvoApps::AccessibleText {
namespace {

class Interface : public AccessibleItem {
public:
    using AccessibleItem::AccessibleItem;

    QAccessible::Role role() const override { return declaredRole(QAccessible::StaticText); }

    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = hidden();
        state.readOnly = !item()->property("readOnly").isValid() || item()->property("readOnly").toBool();
        state.focusable = item()->activeFocusOnTab();
        state.focused = item()->hasActiveFocus();
        state.selectableText = item()->property("selectByMouse").toBool();
        return state;
    }
};

bool isText(const QObject* object) {
    return object->inherits("QQuickText") || object->inherits("QQuickTextEdit");
}

/// Whether the item's QML declares it a text, as a card read as one text does.
bool declaredText(QQuickItem* item) {
    const QObject* accessible = AccessibleItem::declaredAttached(item);
    return accessible && accessible->property("role").toInt() == QAccessible::StaticText;
}

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item && !item->inherits("QQuickAbstractButton") && (isText(item) || declaredText(item)))
        return new Interface(item);
    return nullptr;
}

} // namespace

void install() {
    // Qt keeps a factory once, however often it is installed.
    QAccessible::installFactory(&factory);
}

} // namespace KelvoApps::AccessibleText
