#include "Platform/Workspace.h"

#include "Platform/AppLaunch.h"
#include "Platform/Errors.h"
#include "Platform/PropertyList.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>

namespace Platform {
namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");

bool showInFileManager(const QString& path) {
    auto call =
        QDBusMessage::createMethodCall(fileManagerService, QStringLiteral("/org/freedesktop/FileManager1"),
                                       fileManagerService, QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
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
    if (!showInFileManager(path))
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

} // namespace Platform
