/*
 * Turns an open-style command line into a Request, finds the bundle's executable and starts it as
 * a detached process. `parse` yields the bundle path, documents and pass-through arguments, with
 * every path made absolute. `executableOf` reads the `CFBundleExecutable` name from
 * `Contents/Info.plist` and resolves it under `Contents/MacOS`. `startDetached` spawns that file
 * in a new session with default signal handling, an empty signal mask, stdio on /dev/null, higher
 * descriptors closed and "/" as its working directory.
 */
#include "AppLaunch.h"

#include "Platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace AppLaunch {
namespace {

// Owns the spawn attribute and file action objects for one spawn and destroys them on scope exit;
// copying is deleted because a copy would destroy them twice.
class SpawnSettings {
public:
    SpawnSettings() {
        posix_spawnattr_init(&attributes_);
        posix_spawn_file_actions_init(&actions_);
        sigset_t all;
        sigfillset(&all);
        sigset_t none;
        sigemptyset(&none);
        // Every signal goes back to its default action and none stays blocked in the child; these
        // settings apply only because of the matching flags below, and POSIX_SPAWN_SETSID detaches
        // the child from the caller's session and terminal.
        posix_spawnattr_setsigdefault(&attributes_, &all);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setflags(&attributes_,
                                 POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null",
                                             fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        // Closes every descriptor from 3 upward, so none of the caller's open files reach the
        // instance.
        posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
        // The instance must not keep the caller's folder in use (the swap script removes it).
        posix_spawn_file_actions_addchdir_np(&actions_, "/");
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
    const posix_spawnattr_t* attributes() const { return &attributes_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
};

// Rejects names that could leave Contents/MacOS, such as "../x" (has a slash) or "..".
bool isPlainFileName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

QString absolute(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

// "--args" takes every later word verbatim, dashes included, and "-n" is skipped; for example "-a
// X.app a.txt --args -v" gives bundle X.app, document a.txt and argument "-v". Paths become
// absolute against the current directory, so they stay valid once the child runs in "/".
std::optional<Request> parse(const QStringList& commandLine) {
    Request request;
    bool bundleGiven = false;
    for (qsizetype i = 0; i < commandLine.size(); ++i) {
        const QString& word = commandLine.at(i);
        if (word == QLatin1String("--args")) {
            request.arguments = commandLine.mid(i + 1);
            break;
        }
        if (word == QLatin1String("-n"))
            continue;
        if (word == QLatin1String("-a")) {
            // Fails when "-a" has no value or a bundle is already set; a plain word after "-a X"
            // becomes a document instead.
            if (bundleGiven || i + 1 >= commandLine.size())
                return std::nullopt;
            request.bundle = absolute(commandLine.at(++i));
            bundleGiven = true;
        } else if (word.startsWith(QLatin1Char('-'))) {
            return std::nullopt;
        } else if (!bundleGiven) {
            request.bundle = absolute(word);
            bundleGiven = true;
        } else {
            request.documents.append(absolute(word));
        }
    }
    if (!bundleGiven)
        return std::nullopt;
    return request;
}

// Empty when the plist is unreadable, the key is missing or not a plain name, or the target is not
// a regular file executable by the caller.
std::optional<QString> executableOf(const QString& bundle) {
    const auto info = Platform::PropertyList::readDictionary(bundle + QStringLiteral("/Contents/Info.plist"));
    if (!info)
        return std::nullopt;
    const auto name = Platform::PropertyList::stringValue(*info, QStringLiteral("CFBundleExecutable"));
    if (!name || !isPlainFileName(*name))
        return std::nullopt;
    const QString executable = QDir(bundle).filePath(QStringLiteral("Contents/MacOS/") + *name);
    const QFileInfo file(executable);
    if (!file.isFile() || ::access(QFile::encodeName(executable).constData(), X_OK) != 0)
        return std::nullopt;
    return executable;
}

int startDetached(const QString& executable, const QStringList& arguments) {
    std::vector<std::string> storage{QFile::encodeName(executable).toStdString()};
    for (const QString& argument : arguments)
        storage.push_back(QFile::encodeName(argument).toStdString());
    // These pointers point into `storage`, which must stay unchanged and alive until the spawn
    // returns.
    std::vector<char*> argv;
    for (std::string& text : storage)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    // Returns the error number from posix_spawn, 0 on success; the child's pid is not used.
    SpawnSettings settings;
    pid_t pid = -1;
    // glibc's posix_spawn reports a failed exec to the caller, so 0 means the app runs.
    return posix_spawn(&pid, storage.front().c_str(), settings.actions(), settings.attributes(), argv.data(),
                       environ);
}

} // namespace AppLaunch
