#include "Platform/Workspace.h"

#include "Platform/AppLaunch.h"
#include "Platform/Errors.h"
#include "Platform/PropertyList.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>

namespace Platform {
namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");

/// How long the file manager may take to answer before the folder is opened instead.
constexpr int showItemsTimeout = 5000;

/// Asks the file manager to show `path` selected, without waiting for its answer: a file
/// manager that starts up or hangs must not hold the caller's thread. When it refuses, is
/// missing or does not answer in time, `path`'s folder is opened instead.
void showInFileManager(const QString& path) {
    auto call =
        QDBusMessage::createMethodCall(fileManagerService, QStringLiteral("/org/freedesktop/FileManager1"),
                                       fileManagerService, QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, showItemsTimeout));
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder] {
        if (watcher->isError())
            QDesktopServices::openUrl(folder);
        watcher->deleteLater();
    });
}

} // namespace

Workspace::Workspace(QString systemApplicationsFolder)
    : systemApplicationsFolder_(std::move(systemApplicationsFolder)) {}

QStringList Workspace::lookupFolders() const {
    const QDir home = QDir::home();
    return {home.filePath(QStringLiteral("Applications")), systemApplicationsFolder_, QStringLiteral("/opt"),
            home.filePath(QStringLiteral("Desktop")), home.filePath(QStringLiteral("Downloads"))};
}

QHash<QString, QString> Workspace::applicationIndex() const {
    QHash<QString, QString> index;
    for (const QString& folder : lookupFolders()) {
        const QDir dir(folder);
        const auto names = dir.entryList({QStringLiteral("*.app")},
                                         QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
        for (const QString& name : names) {
            const QString bundle = dir.filePath(name);
            const auto info = PropertyList::readDictionary(bundle + QStringLiteral("/Contents/Info.plist"));
            const auto identifier =
                info ? PropertyList::stringValue(*info, QStringLiteral("CFBundleIdentifier")) : std::nullopt;
            if (identifier && !index.contains(*identifier))
                index.insert(*identifier, bundle);
        }
    }
    return index;
}

void Workspace::openApplication(const QString& bundle) const {
    const auto executable = AppLaunch::executableOf(bundle);
    if (!executable)
        Kelvo::throwSystemError(
            ENOEXEC,
            QStringLiteral("The application “%1” can’t be opened").arg(QFileInfo(bundle).fileName()));
    const int error = AppLaunch::startDetached(*executable, {});
    if (error != 0)
        Kelvo::throwSystemError(
            error, QStringLiteral("The application “%1” can’t be opened").arg(QFileInfo(bundle).fileName()));
}

void Workspace::revealFile(const QString& path) const {
    showInFileManager(path);
}

} // namespace Platform
