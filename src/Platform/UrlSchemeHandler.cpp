#include "Platform/UrlSchemeHandler.h"

#include "Platform/DesktopEntry.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#include <gio/gio.h>

namespace Platform::UrlSchemeHandler {
namespace {

const QString defaultsGroup = QStringLiteral("[Default Applications]");

bool writeAtomically(const QString& path, const QByteArray& contents) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(contents) != contents.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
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

/// `existing` with the scheme's default set to `desktopFileName` in its defaults group; every
/// other line is kept.
QString withDefault(const QString& existing, const QString& mimeType, const QString& desktopFileName) {
    const QString entry = mimeType + u'=' + desktopFileName + u';';
    QStringList lines = existing.split(u'\n');
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    qsizetype group = lines.indexOf(defaultsGroup);
    if (group < 0) {
        if (!lines.isEmpty())
            lines.append(QString());
        lines.append(defaultsGroup);
        lines.append(entry);
        return lines.join(u'\n') + u'\n';
    }
    qsizetype index = group + 1;
    for (; index < lines.size() && !lines[index].startsWith(u'['); ++index) {
        if (lines[index].section(u'=', 0, 0).trimmed() == mimeType) {
            lines[index] = entry;
            return lines.join(u'\n') + u'\n';
        }
    }
    lines.insert(group + 1, entry);
    return lines.join(u'\n') + u'\n';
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
    return DesktopEntry::execArgument(executable) + QStringLiteral(" %u");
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
    if (!writeAtomically(folder + u'/' + desktopFileName, desktopEntry(scheme, executable)))
        return false;
    QFile list(listPath);
    QString existing;
    if (list.exists()) {
        if (!list.open(QIODevice::ReadOnly))
            return false;
        existing = QString::fromUtf8(list.readAll());
        list.close();
    }
    const auto updated = withDefault(existing, QStringLiteral("x-scheme-handler/") + scheme, desktopFileName);
    return writeAtomically(listPath, updated.toUtf8());
}

} // namespace Platform::UrlSchemeHandler
