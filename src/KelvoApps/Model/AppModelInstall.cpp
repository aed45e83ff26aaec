// Installing one app: fetch, gate, prepare, give way to a running app, swap, clean up.
#include "KelvoApps/Model/AppModel.h"

#include "AppsCore/Version.h"
#include "KelvoApps/Background/Background.h"
#include "KelvoSelfUpdater/KelvoSelfUpdater.h"
#include "Platform/FileSystem.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

#include <atomic>

namespace {

const QString majorGateText =
    QStringLiteral("A new major version was published. Review it and choose Upgrade again.");

/// Hands download progress to the main thread: at most one hand-over waits at a time and
/// it carries the latest fraction.
class ProgressRelay : public QObject {
public:
    explicit ProgressRelay(QPointer<AppRecord> record) : record_(std::move(record)) {}

    /// Called on the downloading thread.
    void report(double fraction) {
        latest_.store(fraction);
        if (pending_.exchange(true))
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                pending_.store(false);
                if (record_ && record_->phase() == InstallPhase::downloading)
                    record_->setDownloadProgress(latest_.load());
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<AppRecord> record_;
    std::atomic<double> latest_{0};
    std::atomic<bool> pending_{false};
};

/// The folder a fresh install goes to: the system folder when writable, else
/// ~/Applications, created when missing. Throws std::system_error when it cannot be made.
QString freshInstallFolder(const QString& systemFolder) {
    if (Platform::FileSystem::isWritable(systemFolder))
        return systemFolder;
    const QString folder = QDir::home().filePath(QStringLiteral("Applications"));
    if (!QDir().mkpath(folder))
        Kelvo::throwSystemError(EACCES, QStringLiteral("Cannot create %1").arg(folder));
    return folder;
}

} // namespace

QCoro::Task<> AppModel::performInstall(QPointer<AppRecord> record,
                                       std::shared_ptr<KelvoApps::TaskHandle> handle) {
    QPointer<AppModel> model(this);
    const CatalogApp app = record->app();
    const std::optional<InstalledApp> snapshot = record->installed();
    const std::stop_token stop = handle->stopToken();
    const auto workers = environment_.workers;
    const auto session = session_;
    std::optional<KelvoPreparedApp> prepared;
    std::exception_ptr failure;

    record->setPhase(InstallPhase::checking);
    try {
        const QUrl feed = app.manifestURL;
        const Release release = co_await KelvoApps::runInBackground(
            *workers, [feed, session, stop] { return Release::fetch(feed, *session, stop); });
        if (!model || !record)
            throw Kelvo::CancellationError();
        bool proceed = true;
        if (snapshot) {
            if (!Version::isUpdate(release.version, snapshot->version)) {
                record->setRelease(release);
                proceed = false;
            } else if (!Version::permitsAutomatic(release.version, snapshot->version) &&
                       approvedMajorVersions_.value(app.id) != release.version) {
                // The row and the next confirmation then name the version the user must review,
                // not the one approved before it.
                record->setRelease(release);
                throw Kelvo::TextError(majorGateText);
            }
        }
        if (proceed)
            co_await installRelease(model, record, handle, release, snapshot, prepared);
    } catch (...) {
        failure = std::current_exception();
    }

    // A large copy takes seconds to delete: off the main thread, and before the run ends.
    if (prepared) {
        co_await KelvoApps::runInBackground(
            *workers, [directory = prepared->directory()] { Platform::FileSystem::removeTree(directory); });
    }
    if (!model || !record)
        co_return;
    model->finishInstall(record, failure, handle->cancelled());
}

// `prepared` belongs to the awaiting performInstall(), which removes its folder on every exit.
QCoro::Task<> AppModel::installRelease(QPointer<AppModel> model, QPointer<AppRecord> record,
                                       std::shared_ptr<KelvoApps::TaskHandle> handle, Release release,
                                       std::optional<InstalledApp> snapshot,
                                       std::optional<KelvoPreparedApp>& prepared) {
    const CatalogApp app = record->app();
    const std::stop_token stop = handle->stopToken();
    const auto workers = environment_.workers;
    const auto session = session_;
    record->setRelease(release);
    record->setReleaseError(std::nullopt);
    record->setPhase(InstallPhase::downloading);

    ProgressRelay relay(record);
    prepared = co_await KelvoApps::runInBackground(*workers, [release, app, session, relay = &relay, stop] {
        return KelvoSelfUpdater::prepareManagedApp(
            release.version, release.url, release.sha256, app.bundleID, *session,
            [relay](double fraction) { relay->report(fraction); }, stop);
    });
    if (!model || !record)
        throw Kelvo::CancellationError();
    Kelvo::throwIfCancelled(stop);
    // The frame holds the monitor while a worker asks it, and lets it go on the main thread.
    const auto monitor = environment_.runningApplications;
    const bool running = co_await KelvoApps::runInBackground(
        *workers, [applications = monitor.get(), bundleID = app.bundleID] {
            return !applications->withBundleIdentifier(bundleID).empty();
        });
    if (!model || !record)
        throw Kelvo::CancellationError();
    Kelvo::throwIfCancelled(stop);
    if (running) {
        setQueue(queue_ + QStringList{app.id});
        co_return;
    }
    const std::optional<QString> expected =
        snapshot ? std::optional(snapshot->version) : std::optional<QString>();
    const QString destination = snapshot ? snapshot->path()
                                         : QDir(Platform::FileSystem::resolvedPath(freshInstallFolder(
                                                    environment_.systemApplicationsFolder)))
                                               .filePath(app.name + QStringLiteral(".app"));
    Kelvo::throwIfCancelled(stop);
    if (automaticJobs_.contains(app.id) && (!automatic_ || excluded_.contains(app.id)))
        co_return;
    record->setDownloadProgress(std::nullopt);
    record->setPhase(InstallPhase::installing);
    // The swap is not tied to the task's stop: once begun, it runs to its end.
    const KelvoPreparedApp ready = *prepared;
    co_await KelvoApps::runInBackground(*workers, [ready, destination, expected] {
        KelvoSelfUpdater::installManagedApp(ready, destination, expected);
    });
    if (!model || !record)
        co_return;
    record->setInstalled(InstalledApp::read(QUrl::fromLocalFile(destination), app.bundleID));
    // Linux file managers watch folders themselves: there is no folder-changed notice to send.
}

void AppModel::finishInstall(AppRecord* record, const std::exception_ptr& failure, bool cancelled) {
    const QString id = record->id();
    if (failure && !Kelvo::isCancellation(failure)) {
        if (Kelvo::isError(failure, KelvoManagedInstallError::appRunning)) {
            // A run the user cancelled stays cancelled, even when the swap found the app running.
            if (!cancelled)
                setQueue(queue_ + QStringList{id});
        } else {
            record->setOperationError(Kelvo::describe(failure));
        }
    }
    const bool waiting = queue_.contains(id);
    record->setPhase(waiting ? std::optional(InstallPhase::waitingForQuit) : std::nullopt);
    record->setDownloadProgress(std::nullopt);
    if (!waiting) {
        approvedMajorVersions_.remove(id);
        automaticJobs_.remove(id);
    }
    // Not awaited: the installation ends now, so that a cancel of the app sent back to wait
    // finds it queued, not active.
    scanInstalled();
}
