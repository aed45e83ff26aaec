#pragma once
// The desktop services the library views call directly: showing an installed app in the file
// manager.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace KelvoApps {

/// `Desktop.reveal(url)` and `Desktop.localPath(url)` for QML.
class Desktop : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// Shows the local file `url` selected in the file manager, without waiting for it to
    /// answer. A copy that has gone since the last scan is left alone without a message;
    /// returns whether the file manager was asked.
    Q_INVOKABLE bool reveal(const QUrl& url) const;
    /// The path of the local file `url`, as the detail sheet shows it.
    Q_INVOKABLE QString localPath(const QUrl& url) const { return url.toLocalFile(); }
};

} // namespace KelvoApps
