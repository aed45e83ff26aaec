#pragma once
// Desktop entries started as desktops start them, each in a child process with the XDG
// folders pointed at a test's own folders: by GLib's own desktop-entry loader (the `gio`
// tool), by `xdg-open` in its generic mode (a bare window manager's, and what browsers call
// for external links), by `dex` (the autostart runner of bare window managers) and by a shell
// (KDE hands an Exec line that holds characters special to a shell to /bin/sh).

#include <glib.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QThread>

namespace DesktopLaunch {

/// The XDG folders of one test's desktop, all below `root`; the data folder is named
/// `dataName`.
struct Desktop {
    explicit Desktop(const QString& root, const QString& dataName = QStringLiteral("data"))
        : root_(root), dataName_(dataName) {}
    QString dataHome() const { return root_ + u'/' + dataName_; }
    QString configHome() const { return root_ + QStringLiteral("/config"); }
    QString applications() const { return dataHome() + QStringLiteral("/applications"); }
    QString mimeAppsList() const { return configHome() + QStringLiteral("/mimeapps.list"); }
    /// Where recording programs write what they were started with.
    QString record() const { return root_ + QStringLiteral("/record"); }

    /// Runs `gio` with `arguments` in this desktop; its standard output, or "<failed: …>".
    QString gio(const QStringList& arguments) const { return run(QStringLiteral("/usr/bin/gio"), arguments); }

    /// Opens `url` with `xdg-open` in its generic mode: no desktop it knows is named, so it
    /// reads the handler's Exec line itself.
    QString xdgOpen(const QString& url) const {
        auto environment = this->environment();
        for (const char* name : {"KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
                                 "DESKTOP_SESSION", "LXQT_SESSION_CONFIG", "BROWSER"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("X-Generic"));
        // It only looks for a link's handler when it believes a display is there.
        environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":kelvo-test"));
        return run(QStringLiteral("/usr/bin/xdg-open"), {url}, environment);
    }

    /// Runs the Exec line of the entry at `entry` as "/bin/sh -c 'exec <line>'": the line as
    /// GLib's key-file reader reads it, "%u" as `url` quoted for the shell and "%%" as '%'.
    QString shell(const QString& entry, const QString& url) const {
        GKeyFile* file = g_key_file_new();
        gchar* exec =
            g_key_file_load_from_file(file, QFile::encodeName(entry).constData(), G_KEY_FILE_NONE, nullptr)
                ? g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr)
                : nullptr;
        g_key_file_free(file);
        if (!exec)
            return QStringLiteral("<failed: no Exec line>");
        const QString line = QString::fromUtf8(exec);
        g_free(exec);
        QString command;
        for (qsizetype index = 0; index < line.size(); ++index) {
            if (line[index] != u'%' || index + 1 == line.size())
                command += line[index];
            else if (line[++index] == u'u')
                command += u'\'' + QString(url).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
            else if (line[index] == u'%')
                command += u'%';
        }
        return run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec ") + command});
    }

    /// Runs `dex` with `arguments` in this desktop ("-a": the autostart entries).
    QString dex(const QStringList& arguments) const { return run(QStringLiteral("/usr/bin/dex"), arguments); }

    /// Runs `program` with `arguments` in this desktop; its standard output, or
    /// "<failed: …>".
    QString run(const QString& program, const QStringList& arguments) const {
        return run(program, arguments, environment());
    }

    QProcessEnvironment environment() const {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), root_ + QStringLiteral("/no-system-data"));
        environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), root_ + QStringLiteral("/no-system-config"));
        environment.insert(QStringLiteral("KELVO_RECORD"), record());
        return environment;
    }

    QString run(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment) const {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0)
            return QStringLiteral("<failed: %1>")
                .arg(QString::fromUtf8(process.readAllStandardError()).trimmed());
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    /// What the recording program that ran was started with: its path, then its arguments;
    /// "<never ran>" when none ran.
    QStringList recorded() const {
        QDeadlineTimer patience(20000);
        while (!QFile::exists(record()) && !patience.hasExpired())
            QThread::msleep(20);
        QFile file(record());
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("<never ran>")};
        QStringList words;
        for (const QByteArray& word : file.readAll().split('\0'))
            words.append(QFile::decodeName(word));
        words.removeLast(); // after the last terminator
        file.remove();
        return words;
    }

private:
    QString root_;
    QString dataName_;
};

/// A program that records, NUL-terminated, the path it was started as and its arguments in
/// the file named by $KELVO_RECORD (written whole, then renamed into place).
inline const QByteArray recordingProgram = "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > \"$KELVO_RECORD.tmp\"\n"
                                           "mv \"$KELVO_RECORD.tmp\" \"$KELVO_RECORD\"\n";

/// Folder names a user can have, each a trap for one quoting rule.
inline const QStringList awkwardFolderNames{
    QStringLiteral("Kelvo Hub"),
    QStringLiteral("100% sure"),
    QStringLiteral("%u %f %%"),
    QStringLiteral("quote \" and 'single'"),
    QStringLiteral("dollar $HOME ${PATH} back`tick` $(true)"),
    QStringLiteral("back\\slash \\\\ \\n"),
    QStringLiteral("line\nfeed\ttab"),
    QStringLiteral("Приложения — 日本 é"),
    QStringLiteral("semi;colon & pipe | <angle> *?#~ (paren)"),
};

/// Names of the user's data folder, which the hub's launcher lies in: each a trap for one way of
/// quoting the launcher's path. xdg-open's generic mode starts no path that holds a blank or a
/// backslash, however written: it splits the program's path at blanks before it looks it up,
/// and reads the line through `read` and `echo`, which take backslashes two different ways.
inline const QStringList awkwardDataFolderNames{
    QStringLiteral("data with spaces"),   QStringLiteral("back`tick`s"),
    QStringLiteral("O'Brien's \"data\""), QStringLiteral("dollar$HOME${PATH}$(true)"),
    QStringLiteral("back\\slash\\n"),     QStringLiteral("semi;colon&pipe|<angle>*?#~(paren)"),
    QStringLiteral("données-日本"),
};

} // namespace DesktopLaunch
