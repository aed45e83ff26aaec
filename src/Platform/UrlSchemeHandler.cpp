#include "Platform/UrlSchemeHandler.h"

#include "Platform/DesktopEntry.h"
#include "Platform/Errors.h"
#include "Platform/MimeAppsList.h"
#include "Platform/UserFile.h"

#include <QStandardPaths>
#include <QStringList>

#include <gio/gio.h>

#include <cerrno>

namespace Platform::UrlSchemeHandler {
namespace {

// A desktop's list of defaults is some kilobytes; the cap only stops an absurd file.
constexpr qint64 maximumListBytes = 8 * 1024 * 1024;
// Ours is a few hundred bytes.
constexpr qint64 maximumEntryBytes = 1024 * 1024;

QByteArray desktopEntry(const QString& scheme, const QString& executable) {
    const QStringList lines{
        QStringLiteral("[Desktop Entry]"),
        QStringLiteral("Type=Application"),
        QStringLiteral("Name=Kelvo Hub"),
        QStringLiteral("Exec=") + execLine(executable),
        QStringLiteral("MimeType=x-scheme-handler/") + scheme + u';',
        QStringLiteral("NoDisplay=true"),
        QStringLiteral("Terminal=false"),
    };
    return (lines.join(u'\n') + u'\n').toUtf8();
}

// Each file is written only when its content would change: an unchanged registration at
// every launch writes nothing.
void writeWhenChanged(const QString& path, const UserFile& current, const QByteArray& contents) {
    if (current.wasRead() && current.content == contents)
        return;
    UserFile::write(path, contents);
}

} // namespace

bool hasHandler(const QString& scheme) {
    if (scheme.isEmpty())
        return false;
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme.toUtf8().constData());
    if (!handler)
        return false;
    g_object_unref(handler);
    return true;
}

QString execLine(const QString& executable) {
    return DesktopEntry::execValue(executable, QStringLiteral("%u"));
}

void registerHandler(const QString& scheme, const QString& executable, const QString& desktopFileName,
                     const QString& applicationsFolder, const QString& mimeAppsList) {
    const auto folder = applicationsFolder.isEmpty()
                            ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                  QStringLiteral("/applications")
                            : applicationsFolder;
    const auto listPath = mimeAppsList.isEmpty()
                              ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                    QStringLiteral("/mimeapps.list")
                              : mimeAppsList;
    const QByteArray entry = desktopEntry(scheme, executable);
    // The user's own choices in the list are never lost: a list that is there but cannot be
    // read is left alone.
    const UserFile list = UserFile::read(listPath, maximumListBytes);
    if (list.status == UserFile::Status::unreadable)
        Kelvo::throwSystemError(list.error, QStringLiteral("Cannot read %1").arg(listPath));
    const QString entryPath = folder + u'/' + desktopFileName;
    writeWhenChanged(entryPath, UserFile::read(entryPath, maximumEntryBytes), entry);
    const QByteArray mimeType = QStringLiteral("x-scheme-handler/%1").arg(scheme).toUtf8();
    writeWhenChanged(listPath, list,
                     MimeAppsList::withDefault(list.content, mimeType, desktopFileName.toUtf8()));
}

} // namespace Platform::UrlSchemeHandler
