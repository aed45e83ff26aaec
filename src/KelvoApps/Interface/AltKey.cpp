/*
 * Tracks the Alt key for the whole application and shares one held state among all AltKey
 * instances. The first constructor installs a single application filter that reads window key
 * events and focus loss. Each change calls setHeld, which signals every live instance only when
 * the state flips.
 */
#include "AltKey.h"

#include "ApplicationFilter.h"

#include <QEvent>
#include <QKeyEvent>
#include <QList>

namespace KelvoApps {
namespace {

bool altHeld = false;

QList<AltKey*>& instances() {
    static QList<AltKey*> all;
    return all;
}

void setHeld(bool held) {
    if (altHeld == held)
        return;
    altHeld = held;
    for (AltKey* instance : instances())
        Q_EMIT instance->heldChanged();
}

class Filter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        // A window's key events: the copies its items get follow them.
        if (!receiver->isWindowType())
            return false;
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Pressing Alt itself sets held. Any other key's event carries the current modifiers,
            // so releasing Shift while Alt stays down keeps held true.
            if (key->key() == Qt::Key_Alt)
                setHeld(event->type() == QEvent::KeyPress);
            else
                setHeld(key->modifiers().testFlag(Qt::AltModifier));
            break;
        }
        case QEvent::FocusOut:
            // Released where the hub does not see it.
            setHeld(false);
            break;
        default:
            break;
        }
        return false;
    }
};

} // namespace

AltKey::AltKey(QObject* parent) : QObject(parent) {
    installApplicationFilter<Filter>();
    instances().append(this);
}

AltKey::~AltKey() {
    instances().removeOne(this);
}

bool AltKey::held() const {
    return altHeld;
}

} // namespace KelvoApps
