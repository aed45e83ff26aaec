#include "Platform/Workspace.h"

#include "Platform/AppLaunch.h"
#include "Platform/BundleInfoCache.h"
#include "Platform/Errors.h"
#include "Platform/RecentLaunches.h"
#include "Platform/RunningApplications.h"
#include "Platform/WindowActivation.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <system_error>
#include <vector>

namespace Platform {
namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");

// The names ending in ".app" among `entries`, in byte order. Whether each is a bundle is left
// to the read of its Info.plist: one system call for a bundle that did not change.
std::vector<QByteArray> bundleNamesIn(DIR* entries) {
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(entries)) {
        const QByteArrayView name(entry->d_name);
        if (name.endsWith(".app") && name != ".app" &&
            (entry->d_type == DT_DIR || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN))
            names.emplace_back(name.toByteArray());
    }
    std::sort(names.begin(), names.end());
    return names;
}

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

// The running processes of the app in `bundle` (that very bundle, not another copy of the app).
std::vector<qint64> processesOf(const QString& bundle) {
    const QString canonical = QFileInfo(bundle).canonicalFilePath();
    std::vector<qint64> processes;
    for (const RunningApplication& application : RunningApplications::all()) {
        if (!canonical.isEmpty() && QFileInfo(application.bundlePath).canonicalFilePath() == canonical)
            processes.push_back(application.processIdentifier);
    }
    return processes;
}

} // namespace

Workspace::Workspace(QString systemApplicationsFolder)
    : systemApplicationsFolder_(std::move(systemApplicationsFolder)),
      recentLaunches_(std::make_shared<RecentLaunches>()) {}

QStringList Workspace::lookupFolders() const {
    const QDir home = QDir::home();
    return {home.filePath(QStringLiteral("Applications")), systemApplicationsFolder_, QStringLiteral("/opt"),
            home.filePath(QStringLiteral("Desktop")), home.filePath(QStringLiteral("Downloads"))};
}

QHash<QString, QString> Workspace::applicationIndex() const {
    QHash<QString, QString> index;
    BundleInfoCache& cache = BundleInfoCache::shared();
    for (const QString& folder : lookupFolders()) {
        const std::unique_ptr<DIR, int (*)(DIR*)> entries(::opendir(QFile::encodeName(folder).constData()),
                                                          ::closedir);
        if (!entries)
            continue;
        const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
        for (const QByteArray& name : bundleNamesIn(entries.get())) {
            const QString bundle = prefix + QFile::decodeName(name);
            const auto info = cache.read(bundle, ::dirfd(entries.get()), name);
            if (info && info->identifier && !index.contains(*info->identifier))
                index.insert(*info->identifier, bundle);
        }
    }
    return index;
}

std::optional<Process::StartedProcess> Workspace::openApplication(const QString& bundle) const {
    const QString context =
        QStringLiteral("The application “%1” can’t be opened").arg(QFileInfo(bundle).fileName());
    const auto executable = AppLaunch::executableOf(bundle);
    if (!executable)
        Kelvo::throwSystemError(ENOEXEC, context);
    if (WindowActivation::activateWindowOf(processesOf(bundle)))
        return std::nullopt;
    const QString canonical = QFileInfo(bundle).canonicalFilePath();
    try {
        return recentLaunches_->startUnlessStarting(canonical.isEmpty() ? bundle : canonical, [&] {
            return AppLaunch::startDetached(*executable, {});
        });
    } catch (const std::system_error& error) {
        Kelvo::throwSystemError(error.code().value(), context);
    }
}

void Workspace::revealFile(const QString& path) const {
    showInFileManager(path);
}

} // namespace Platform
