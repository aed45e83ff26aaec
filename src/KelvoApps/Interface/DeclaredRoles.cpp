#include "DeclaredRoles.h"

#include "AccessibleItem.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace KelvoApps::DeclaredRoles {
namespace {

void collect(QQuickItem* item, QList<QQuickItem*>& found) {
    found.append(item);
    for (QQuickItem* child : item->childItems())
        collect(child, found);
}

// Installed before any label or control exists, this observer is told first: it reads the
// declared roles before they are reset and puts them back once every item is done.
class Observer : public QAccessible::ActivationObserver {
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
        QObject* accessible = AccessibleItem::declaredAttached(item);
        if (!accessible)
            return;
        const int role = accessible->property("role").toInt();
        if (role == QAccessible::NoRole)
            return;
        QTimer::singleShot(0, accessible, [accessible, role] {
            if (accessible->property("role").toInt() != role)
                accessible->setProperty("role", role);
        });
    }
};

} // namespace

void install() {
    // Qt keeps an observer once, however often it is installed.
    static Observer observer;
    QAccessible::installActivationObserver(&observer);
}

} // namespace KelvoApps::DeclaredRoles
