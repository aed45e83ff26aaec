#pragma once
// Whether the keyboard's Alt key is held, for QML: the menu titles underline their shortcut
// letters only while it is, as the desktops do.

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace KelvoApps {

/// `AltKey.held` for QML. Every instance tells the same: the key as the hub's windows last saw
/// it, released whenever the hub's windows lose the keyboard.
class AltKey : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool held READ held NOTIFY heldChanged)

public:
    explicit AltKey(QObject* parent = nullptr);
    ~AltKey() override;

    bool held() const;

Q_SIGNALS:
    void heldChanged();
};

} // namespace KelvoApps
