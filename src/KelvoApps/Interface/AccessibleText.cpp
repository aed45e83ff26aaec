#include "AccessibleText.h"

#include "AccessibleItem.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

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

/// The item's `Accessible` attached object, when it has one; never creates one, which would
/// put the item into the tree.
QObject* attached(QQuickItem* item) {
    for (QObject* child : item->children())
        if (child->inherits("QQuickAccessibleAttached"))
            return child;
    return nullptr;
}

/// Whether the item's QML declares it a text, as a card read as one text does.
bool declaredText(QQuickItem* item) {
    const QObject* accessible = attached(item);
    return accessible && accessible->property("role").toInt() == QAccessible::StaticText;
}

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item && !item->inherits("QQuickAbstractButton") && (isText(item) || declaredText(item)))
        return new Interface(item);
    return nullptr;
}

void collect(QQuickItem* item, QList<QQuickItem*>& found) {
    found.append(item);
    for (QQuickItem* child : item->childItems())
        collect(child, found);
}

// When a screen reader starts after a window was built, each of its labels sets its own role
// to plain text, over the role its QML declared. This observer, installed before any label's,
// reads the declared roles first and puts them back once the labels are done.
class DeclaredRoles : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override {
        if (!active)
            return;
        for (QWindow* window : QGuiApplication::allWindows()) {
            auto* quick = qobject_cast<QQuickWindow*>(window);
            if (!quick)
                continue;
            QList<QQuickItem*> items;
            collect(quick->contentItem(), items);
            for (QQuickItem* item : items)
                keep(item);
        }
    }

private:
    static void keep(QQuickItem* item) {
        QObject* accessible = isText(item) ? attached(item) : nullptr;
        if (!accessible)
            return;
        const int role = accessible->property("role").toInt();
        if (role != QAccessible::NoRole && role != QAccessible::StaticText)
            QTimer::singleShot(0, accessible, [accessible, role] { accessible->setProperty("role", role); });
    }
};

} // namespace

void install() {
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        static DeclaredRoles roles;
        QAccessible::installActivationObserver(&roles);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace KelvoApps::AccessibleText
