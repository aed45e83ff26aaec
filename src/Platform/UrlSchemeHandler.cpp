#include "Platform/UrlSchemeHandler.h"

#include "Platform/DesktopEntry.h"
#include "Platform/MimeAppsList.h"
#include "Platform/UserFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <gio/gio.h>

#include <system_error>

namespace Platform::UrlSchemeHandler {
namespace {

// A desktop's list of defaults is some kilobytes; the cap only stops an absurd file.
constexpr qint64 maximumListBytes = 8 * 1024 * 1024;

bool writeAtomically(const QString& path, const QByteArray& contents) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    try {
        UserFile::write(path, contents);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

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

bool registerHandler(const QString& scheme, const QString& executable, const QString& desktopFileName,
                     const QString& applicationsFolder, const QString& mimeAppsList) {
    const auto folder = applicationsFolder.isEmpty()
                            ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                  QStringLiteral("/applications")
                            : applicationsFolder;
    const auto listPath = mimeAppsList.isEmpty()
                              ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                    QStringLiteral("/mimeapps.list")
                              : mimeAppsList;
    QByteArray entry;
    try {
        entry = desktopEntry(scheme, executable);
    } catch (const std::system_error&) {
        return false;
    }
    // The user's own choices in the list are never lost: a list that is there but cannot be
    // read is left alone.
    const UserFile list = UserFile::read(listPath, maximumListBytes);
    if (list.status == UserFile::Status::unreadable)
        return false;
    if (!writeAtomically(folder + u'/' + desktopFileName, entry))
        return false;
    const QByteArray mimeType = QStringLiteral("x-scheme-handler/%1").arg(scheme).toUtf8();
    return writeAtomically(listPath, MimeAppsList::withDefault(list.content, mimeType, desktopFileName.toUtf8()));
}

} // namespace Platform::UrlSchemeHandler
