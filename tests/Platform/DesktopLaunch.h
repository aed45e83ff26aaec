#pragma once
// Desktop entries started as a desktop starts them: by GLib's own desktop-entry loader, in a
// child process (the `gio` tool), with the XDG folders pointed at a test's own folders.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QThread>

namespace DesktopLaunch {

/// The XDG folders of one test's desktop, all below `root`.
struct Desktop {
    explicit Desktop(const QString& root) : root_(root) {}
    QString dataHome() const { return root_ + QStringLiteral("/data"); }
    QString configHome() const { return root_ + QStringLiteral("/config"); }
    QString applications() const { return dataHome() + QStringLiteral("/applications"); }
    QString mimeAppsList() const { return configHome() + QStringLiteral("/mimeapps.list"); }
    /// Where recording programs write what they were started with.
    QString record() const { return root_ + QStringLiteral("/record"); }

    /// Runs `gio` with `arguments` in this desktop; its standard output, or "<failed: …>".
    QString gio(const QStringList& arguments) const {
        QProcess process;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), root_ + QStringLiteral("/no-system-data"));
        environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), root_ + QStringLiteral("/no-system-config"));
        environment.insert(QStringLiteral("KELVO_RECORD"), record());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("/usr/bin/gio"), arguments);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0)
            return QStringLiteral("<failed: %1>").arg(QString::fromUtf8(process.readAllStandardError()).trimmed());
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

} // namespace DesktopLaunch
