/*
 * Schedules the replacement of the running application bundle with a prepared one.
 * scheduleSelfUpdate first checks that the prepared app sits where preparation puts it and that
 * the running bundle may be replaced, then verifies its signature and identity. launchSwap then
 * writes a shell script to the temporary folder and starts it detached. The script waits for this
 * process to exit and swaps the bundle in through a staging copy and a .bak backup. It then
 * relaunches if asked, and finally deletes the work directory and itself. The app paths reach the
 * script as positional parameters, not as part of its text.
 */
#include "KelvoSelfUpdater/KelvoSelfUpdater.h"
#include "KelvoSelfUpdater/ManagedInstallation.h"
#include "KelvoSelfUpdater/SelfLocation.h"
#include "KelvoSelfUpdater/WorkDirectory.h"

#include "Platform/Errors.h"
#include "Platform/FileSystem.h"
#include "Platform/HelperTools.h"
#include "Platform/MainBundle.h"
#include "Platform/Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KelvoSelfUpdater {

// The copy is `cp -a` (links, modes and times kept), standing in for ditto.
const QString replacementCommands = QStringLiteral("if [ -d \"$2\" ] && [ ! -e \"$2.bak\" ]; then\n"
                                                   "  stage=\"$(mktemp -d \"$2.stage.XXXXXX\")\"\n"
                                                   "  if [ -n \"$stage\" ]; then\n"
                                                   "    if cp -a \"$1\" \"$stage/app\" 2>/dev/null && "
                                                   "mv \"$2\" \"$2.bak\" 2>/dev/null; then\n"
                                                   "      if mv \"$stage/app\" \"$2\" 2>/dev/null; then\n"
                                                   "        rm -rf \"$2.bak\"\n"
                                                   "      else\n"
                                                   "        mv \"$2.bak\" \"$2\" 2>/dev/null\n"
                                                   "      fi\n"
                                                   "    fi\n"
                                                   "    rm -rf \"$stage\"\n"
                                                   "  fi\n"
                                                   "fi");

namespace {

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

QString shellQuoted(const QString& text) {
    QString quoted = text;
    // Each ' becomes '\'' (close, escaped quote, reopen), so it's turns into 'it'\''s' and the
    // shell reads one word.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString swapScriptPath(const QString& temporaryName, qint64 pid) {
    // For example <temporary folder>/kelvo-apps-<UUID>-4242.sh; the work directory clean-up
    // recognises this form and pairs the script with its directory by the name before the pid.
    return QDir(QDir::tempPath())
        .filePath(temporaryName + QLatin1Char('-') + QString::number(pid) + QStringLiteral(".sh"));
}

// Written beside its final path and renamed over it, so the shell never reads half a script.
void writeFileAtomically(const QString& path, const QByteArray& content) {
    // mkstemp makes the file beside its final path, so the rename stays within one folder. Its
    // 0600 mode is enough because /bin/sh receives the script as an argument rather than executing
    // it.
    QByteArray temporary = nativePath(path) + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        Kelvo::throwSystemError(errno, QStringLiteral("Could not write %1").arg(path));
    qsizetype written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + written, size_t(content.size() - written));
        // An interrupted write is retried; a short write only advances written, and the loop
        // writes the rest.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(temporary.constData());
            Kelvo::throwSystemError(error, QStringLiteral("Could not write %1").arg(path));
        }
        written += n;
    }
    // If close fails the rename is not attempted; either failure removes the temporary file, so no
    // script appears at path.
    if (::close(fd) != 0 || ::rename(temporary.constData(), nativePath(path).constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        Kelvo::throwSystemError(error, QStringLiteral("Could not write %1").arg(path));
    }
}

} // namespace

// With a file to reopen, the app at $2 is started as a new instance opening $3; otherwise only $2
// is opened. The launcher path is part of the script text, so it is quoted.
QString relaunchLine(const std::optional<QString>& reopening) {
    const QString launcher = shellQuoted(Platform::HelperTools::open());
    if (reopening)
        return launcher + QStringLiteral(" -n -a \"$2\" \"$3\"");
    return launcher + QStringLiteral(" \"$2\"");
}

// Linux has no quarantine attribute, so line 4 stays empty whether or not it is kept.
QString ManagedInstallation::swapScript(qint64 pid, const std::optional<QString>& reopening, bool relaunch,
                                        bool preserveQuarantine) {
    Q_UNUSED(preserveQuarantine);
    // Line order matters: the script polls every 0.2 s until the pid is gone, then swaps, then
    // relaunches, then removes $update_root and itself ($0), even when the swap was skipped.
    // update_root is two dirname steps above $1, so /tmp/kelvo-apps-X/unpacked/Kelvo.app gives
    // /tmp/kelvo-apps-X.
    const QStringList lines{
        QStringLiteral("#!/bin/sh"),
        QStringLiteral("update_root=\"$(dirname \"$(dirname \"$1\")\")\""),
        QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 0.2; done").arg(pid),
        QString(),
        replacementCommands,
        relaunch ? relaunchLine(reopening) : QString(),
        QStringLiteral("rm -rf \"$update_root\" \"$0\""),
    };
    return lines.join(QLatin1Char('\n'));
}

void ManagedInstallation::launchSwap(const QString& newApp, const QString& destination,
                                     const QString& temporaryName, const std::optional<QString>& reopening,
                                     bool relaunch, bool preserveQuarantine, const WorkDirectoryHold* hold) {
    // The script waits on this pid, so the swap starts only after this process has exited.
    const qint64 pid = ::getpid();
    const QString script = swapScriptPath(temporaryName, pid);
    // Written completely before the shell starts, so it never reads a missing or partial file.
    writeFileAtomically(script, swapScript(pid, reopening, relaunch, preserveQuarantine).toUtf8());
    // The order fixes the positional parameters: $1 is the new app, $2 the destination, and $3 the
    // file to reopen, present only when given.
    QStringList arguments{script, newApp, destination};
    if (reopening)
        arguments.append(*reopening);
    Platform::Process::DetachedOptions options;
    // The detached script inherits the hold's descriptor, so the work directory's lock outlives
    // this process and the clean-up leaves the directory alone while the script waits. With no
    // hold, nothing is inherited.
    if (hold)
        options.inheritedDescriptor = hold->descriptor();
    Platform::Process::startDetached(QStringLiteral("/bin/sh"), arguments, options);
}

namespace {

QString replaceableRunningBundle() {
    const std::optional<QString> bundle = Platform::MainBundle::path();
    // Every refusal is readOnlyLocation. An existing <bundle>.bak is refused as well, since the
    // script swaps only when no .bak exists.
    if (!bundle || QFileInfo(*bundle).suffix() != QLatin1String("app") ||
        SelfLocation::isTranslocated(*bundle) || SelfLocation::isOnReadOnlyVolume(*bundle) ||
        !SelfLocation::isFolderWritable(*bundle) ||
        Platform::FileSystem::exists(*bundle + QStringLiteral(".bak")))
        Kelvo::throwError(KelvoSelfUpdaterError::readOnlyLocation);
    return *bundle;
}

bool isRealDirectory(const QString& path) {
    struct stat status;
    // lstat does not follow links, so a symbolic link to a directory does not count.
    return ::lstat(nativePath(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// <temporary folder>/kelvo-apps-…, as preparation names its work directories.
bool isWorkDirectoryPath(const QString& directory) {
    const QFileInfo info(directory);
    // The path must be absolute, unchanged by standardizedPath, and directly inside the
    // standardized temporary folder, so it is compared exactly as written.
    return directory.startsWith(QLatin1Char('/')) &&
           Platform::FileSystem::standardizedPath(directory) == directory &&
           info.path() == Platform::FileSystem::standardizedPath(QDir::tempPath()) &&
           info.fileName().startsWith(QLatin1String("kelvo-apps-"));
}

// <directory>/unpacked/<name>.app
bool isUnpackedAppPath(const QString& app, const QString& directory) {
    const QString unpacked = directory + QStringLiteral("/unpacked/");
    // For /tmp/kelvo-apps-X/unpacked/Kelvo.app the remainder is Kelvo.app: it has no slash, suffix
    // app and base name Kelvo. A bare .app has an empty base name and is refused.
    const QFileInfo name(app.mid(unpacked.size()));
    return app.startsWith(unpacked) && !name.filePath().contains(QLatin1Char('/')) &&
           name.suffix() == QLatin1String("app") && !name.completeBaseName().isEmpty();
}

// The swap script deletes the folder two levels above the app it is handed, so it is handed
// only an app where preparation puts one, with no link on the way.
bool liesInAWorkDirectory(const KelvoPreparedApp& prepared) {
    const QString& directory = prepared.directory();
    // The string tests run first; the lstat checks then ensure that the work directory, unpacked
    // and the app are each real directories, not links.
    return isWorkDirectoryPath(directory) && isUnpackedAppPath(prepared.app(), directory) &&
           isRealDirectory(directory) && isRealDirectory(directory + QStringLiteral("/unpacked")) &&
           isRealDirectory(prepared.app());
}

} // namespace

void scheduleSelfUpdate(const KelvoPreparedApp& prepared, bool relaunch) {
    // Checked first, because the script will delete the folder two levels above this app.
    if (!liesInAWorkDirectory(prepared))
        Kelvo::throwError(KelvoSelfUpdaterError::wrongApp);
    const QString bundle = replaceableRunningBundle();
    const std::optional<QString> runningID = Platform::MainBundle::identifier();
    // A missing identifier on either side also counts as the wrong app.
    if (!runningID || *runningID != prepared.bundleID())
        Kelvo::throwError(KelvoSelfUpdaterError::wrongApp);
    // nullopt makes both checks expect the running application's identifier; the identity check
    // also requires the prepared version string.
    verifySignature(prepared.app(), defaultTeamID(), std::nullopt);
    verifyIdentity(prepared.app(), prepared.version(), std::nullopt);
    // The work directory's file name, such as kelvo-apps-<UUID>, names the script. No file is
    // reopened, quarantine is kept, and the hold is passed on. A throw from any earlier step means
    // no script is written.
    ManagedInstallation::launchSwap(prepared.app(), bundle, QFileInfo(prepared.directory()).fileName(),
                                    std::nullopt, relaunch, true, prepared.hold().get());
}

} // namespace KelvoSelfUpdater
