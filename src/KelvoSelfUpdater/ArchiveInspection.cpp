// Looking inside a downloaded archive before anything in it is trusted.

#include "KelvoSelfUpdater/ManagedInstallation.h"

#include "KelvoSelfUpdater/KelvoManagedInstallError.h"
#include "KelvoSelfUpdater/ZipListing.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>

#include <cerrno>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace KelvoSelfUpdater::ManagedInstallation {
namespace {

[[noreturn]] void refuse() {
    Kelvo::throwError(KelvoManagedInstallError::unsafeArchive);
}

// The path rules, on the name's own bytes.
bool breaksPathRules(const QByteArray& name) {
    if (name.startsWith('/') || name.contains('\\') || name.contains('\r'))
        return true;
    const auto components = name.split('/');
    return std::find(components.begin(), components.end(), QByteArrayLiteral("..")) != components.end();
}

// A name that is not UTF-8, or that a NUL would cut short, is not the name a tool creates
// or shows: it cannot be checked, so it is refused.
bool isExactText(const QByteArray& name) {
    if (name.contains('\0'))
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text = decoder.decode(name);
    return !decoder.hasError();
}

std::string native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// The names in a folder, hidden ones included; nothing when it cannot be opened.
std::optional<std::vector<QString>> folderEntries(const QString& folder) {
    DIR* stream = ::opendir(native(folder).c_str());
    if (!stream)
        return std::nullopt;
    std::vector<QString> names;
    // errno tells the end of the folder from a failed read only when cleared before each
    // call: decoding a name may leave it set.
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(QFile::decodeName(QByteArray::fromStdString(name)));
        errno = 0;
    }
    const int readError = errno;
    ::closedir(stream);
    if (readError != 0) {
        errno = readError;
        return std::nullopt;
    }
    return names;
}

bool hasAppExtension(const QString& name) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && QStringView(name).mid(dot + 1) == QLatin1String("app");
}

struct stat linkStatus(const QString& path) {
    struct stat status;
    if (::lstat(native(path).c_str(), &status) != 0)
        Kelvo::throwSystemError(errno, QStringLiteral("Cannot examine %1").arg(path));
    return status;
}

QString linkTarget(const QString& path) {
    const std::string link = native(path);
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
        if (length < 0)
            Kelvo::throwSystemError(errno, QStringLiteral("Cannot read the link %1").arg(path));
        if (static_cast<size_t>(length) < target.size())
            return QFile::decodeName(QByteArray(target.data(), length));
        target.resize(target.size() * 2);
    }
}

void checkLink(const QString& link, const QString& root) {
    if (linkTarget(link).startsWith(QLatin1Char('/')))
        refuse();
    QString resolved;
    try {
        resolved = Platform::FileSystem::resolvedPath(link);
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::too_many_symbolic_link_levels)
            refuse();
        throw;
    }
    if (!resolved.startsWith(root))
        refuse();
}

// Every item below `folder`, without following links; folders that cannot be read are
// passed over.
void checkLinksBelow(const QString& folder, const QString& root) {
    const auto names = folderEntries(folder);
    if (!names)
        return;
    for (const QString& name : *names) {
        const QString item = folder + QLatin1Char('/') + name;
        const struct stat status = linkStatus(item);
        if (S_ISLNK(status.st_mode))
            checkLink(item, root);
        else if (S_ISDIR(status.st_mode))
            checkLinksBelow(item, root);
    }
}

} // namespace

QString managedRun(const QString& tool, const QStringList& arguments) {
    const auto run = Platform::Process::runCapturingOutput(tool, arguments);
    if (!run.termination.succeeded())
        refuse();
    return QString::fromUtf8(run.output);
}

void validateArchivePaths(const std::vector<QByteArray>& names) {
    if (std::all_of(names.begin(), names.end(), [](const QByteArray& name) { return name.isEmpty(); }))
        refuse();
    for (const QByteArray& name : names) {
        if (!isExactText(name) || breaksPathRules(name))
            refuse();
    }
}

// unzip's verdict on the archive still counts, but its printed names do not: it shows
// control characters as "^X" and re-encodes some names, while extraction creates the names
// the archive's records hold.
void listAndValidateArchive(const QString& archive) {
    managedRun(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-Z1"), archive});
    validateArchivePaths(ZipListing::entryNames(archive));
}

void extractArchive(const QString& archive, const QString& into) {
    managedRun(QStringLiteral("/usr/bin/bsdtar"),
               {QStringLiteral("-xf"), archive, QStringLiteral("-C"), into, QStringLiteral("--no-same-owner"),
                QStringLiteral("--no-same-permissions")});
}

QString findAppBundle(const QString& unpacked) {
    const auto names = folderEntries(unpacked);
    if (!names)
        Kelvo::throwSystemError(errno, QStringLiteral("Cannot read %1").arg(unpacked));
    std::vector<QString> bundles;
    for (const QString& name : *names) {
        if (hasAppExtension(name))
            bundles.push_back(unpacked + QLatin1Char('/') + name);
    }
    if (bundles.size() != 1)
        refuse();
    const QString& bundle = bundles.front();
    if (S_ISLNK(linkStatus(bundle).st_mode))
        refuse();
    validateSymlinks(bundle);
    return bundle;
}

void validateSymlinks(const QString& app) {
    QString root = Platform::FileSystem::resolvedPath(app);
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    DIR* start = ::opendir(native(app).c_str());
    if (!start)
        refuse();
    ::closedir(start);
    checkLinksBelow(app, root);
}

} // namespace KelvoSelfUpdater::ManagedInstallation
