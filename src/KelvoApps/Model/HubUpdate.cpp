/*
 * Drives the hub's self-update, one coroutine per check. check() stores a TaskHandle in task_ and
 * starts runCheck(), which fetches the feed on the worker pool, compares versions, keeps or
 * deletes the prepared copy and may call downloadAndPrepare(). A scope guard clears task_ and
 * finishes the handle however the check ends. Each await may outlive the object, so after each one
 * a QPointer is tested before members are touched. finishForQuit() sets finishing_ to block new
 * checks, waits for the running check, then schedules or discards the prepared copy.
 */
#include "KelvoApps/Model/HubUpdate.h"

#include "AppsCore/Version.h"
#include "KelvoApps/Background/Background.h"
#include "KelvoApps/Model/TaskHandle.h"
#include "KelvoBuildConfig.h"
#include "KelvoSelfUpdater/KelvoSelfUpdater.h"
#include "Platform/Errors.h"
#include "Platform/FileSystem.h"
#include "Platform/MainBundle.h"

#include <QCoroTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QThreadPool>

#include <chrono>

namespace {

const QString automaticKey = QStringLiteral("automaticHubUpdates");

QString checkingText() {
    return QStringLiteral("Checking for a Kelvo Hub update\u2026");
}

QString upToDateText() {
    return QStringLiteral("Kelvo Hub is up to date.");
}

QString availableText(const QString& version) {
    return QStringLiteral("Kelvo Hub ") + version + QStringLiteral(" is available.");
}

QString downloadingText(const QString& version) {
    return QStringLiteral("Downloading Kelvo Hub ") + version + QStringLiteral("\u2026");
}

QString readyText(const QString& version) {
    return QStringLiteral("Version ") + version +
           QStringLiteral(" is ready. Choose Restart to Update whenever you\u2019re ready.");
}

QString failureText(const QString& description) {
    return QStringLiteral("Couldn\u2019t check or download the update. ") + description;
}

/// Removes a work folder on a worker thread: a large copy takes seconds to delete.
QCoro::Task<> removeTree(std::shared_ptr<QThreadPool> workers, QString directory) {
    // The directory is captured by value, so the worker holds its own copy while the coroutine is
    // suspended.
    co_await KelvoApps::runInBackground(*workers,
                                        [directory] { Platform::FileSystem::removeTree(directory); });
}

/// Model tasks begin on the next turn of the event loop, so their handle is stored first.
QCoro::Task<> nextTurn() {
    // The zero-length sleep suspends until the event loop runs again, so check() returns before
    // any work starts.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

} // namespace

// A missing store or pool is replaced by the default store or by a pool of two workers; with no
// stored value, automatic updates are on.
HubUpdate::HubUpdate(Environment environment, QObject* parent)
    : QObject(parent),
      settings_(environment.settings
                    ? std::move(environment.settings)
                    : std::make_shared<Platform::SettingsStore>(Platform::SettingsStore::defaultPath())),
      session_(std::make_shared<Platform::UrlSession>(std::move(environment.network))),
      workers_(environment.workers ? std::move(environment.workers) : KelvoApps::makeWorkerPool(2)),
      version_(Platform::MainBundle::shortVersion().value_or(QStringLiteral("Unknown"))),
      automatic_(settings_->boolValue(automaticKey).value_or(true)) {}

HubUpdate::~HubUpdate() {
    // After a cancel, the coroutine finds self null after its next await and returns without
    // touching this object.
    if (task_)
        task_->cancel();
}

QUrl HubUpdate::manifest() {
    static const QUrl url = [] {
        QUrl feed;
        feed.setScheme(QStringLiteral("https"));
        feed.setHost(QString::fromUtf8(KelvoBuildConfig::webHost));
        feed.setPath(QStringLiteral("/kelvo-hub/latest.json"));
        return feed;
    }();
    return url;
}

void HubUpdate::setAutomatic(bool automatic) {
    if (automatic_ != automatic) {
        automatic_ = automatic;
        Q_EMIT automaticChanged();
    }
    // The value is stored even when it did not change.
    settings_->setBool(automaticKey, automatic_);
    // Whenever a copy is prepared, the ready text replaces whatever the status said before.
    if (prepared_)
        setStatus(readyText(prepared_->version()));
    // check() ignores this while a check runs or once the quit sequence has begun.
    if (automatic_)
        check(false, false);
}

QVariant HubUpdate::availableVariant() const {
    return available_ ? QVariant(available_->version) : QVariant::fromValue(nullptr);
}

void HubUpdate::setRestartRequested(bool restartRequested) {
    if (restartRequested_ == restartRequested)
        return;
    restartRequested_ = restartRequested;
    Q_EMIT restartRequestedChanged();
}

void HubUpdate::check(bool manual, bool download) {
    // A call made while a check runs is dropped, not queued, so its manual and download flags have
    // no effect.
    if (task_ || finishing_)
        return;
    if (manual)
        setStatus(checkingText());
    setChecking(true);
    // task_ is set before runCheck starts, so the scope guard and the destructor can recognise
    // this check.
    task_ = std::make_shared<KelvoApps::TaskHandle>();
    runCheck(task_, download);
}

QCoro::Task<> HubUpdate::runCheck(std::shared_ptr<KelvoApps::TaskHandle> handle, bool download) {
    QPointer<HubUpdate> self(this);
    // Runs on every exit, early returns and exceptions included. task_ is cleared only while it
    // still names this handle, and finish() marks the check ended for anyone awaiting the handle,
    // such as finishForQuit().
    const auto ended = qScopeGuard([self, handle] {
        if (self && self->task_ == handle) {
            self->task_.reset();
            self->setChecking(false);
        }
        handle->finish();
    });
    co_await nextTurn();
    if (!self)
        co_return;
    try {
        // The lambda owns copies of the URL, the session pointer and the stop token, so the worker
        // reads nothing from this object.
        auto fetch = [feed = manifest(), session = session_, stop = handle->stopToken()] {
            return Release::fetch(feed, *session, stop);
        };
        const Release release = co_await KelvoApps::runInBackground(*workers_, std::move(fetch));
        if (!self)
            co_return;
        // A cancel that arrived during the fetch becomes an exception here, which showFailure()
        // then ignores.
        Kelvo::throwIfCancelled(handle->stopToken());
        // When the feed's version is not an update, a prepared copy is stale: its folder is
        // deleted and no release is offered.
        if (!Version::isUpdate(release.version, version_)) {
            co_await discardPrepared();
            if (!self)
                co_return;
            setAvailable(std::nullopt);
            setStatus(upToDateText());
            co_return;
        }
        setAvailable(release);
        // Example: a 1.3 copy is prepared and the feed still says 1.3, so the copy is kept and
        // only the ready text is shown. If the feed says 1.4 instead, the 1.3 folder is deleted
        // below before the new download.
        if (prepared_ && prepared_->version() == release.version) {
            setStatus(readyText(release.version));
            co_return;
        }
        co_await discardPrepared();
        if (!self)
            co_return;
        // With no download request and automatic updates off, the newer release is only announced.
        if (!download && !automatic_) {
            setStatus(availableText(release.version));
            co_return;
        }
        co_await downloadAndPrepare(handle, release, download);
    } catch (...) {
        if (self)
            showFailure(std::current_exception(), *handle);
    }
}

QCoro::Task<> HubUpdate::downloadAndPrepare(std::shared_ptr<KelvoApps::TaskHandle> handle, Release release,
                                            bool download) {
    // Without a bundle identifier nothing can be prepared; the error reaches the handler in
    // runCheck().
    const std::optional<QString> bundleID = Platform::MainBundle::identifier();
    if (!bundleID)
        Kelvo::throwError(KelvoSelfUpdaterError::wrongApp);
    setStatus(downloadingText(release.version));
    QPointer<HubUpdate> self(this);
    // The pool pointer is copied, so removeTree() below still has a pool after the object is gone.
    const auto workers = workers_;
    auto prepare = [session = session_, release, bundleID = *bundleID, stop = handle->stopToken()] {
        return KelvoSelfUpdater::prepareManagedApp(release.version, release.url, release.sha256, bundleID,
                                                   *session, {}, stop);
    };
    const KelvoPreparedApp prepared = co_await KelvoApps::runInBackground(*workers, std::move(prepare));
    // The setting may have been switched off, or the quit begun, while the download ran.
    if (!self || handle->cancelled() || (!automatic_ && !download)) {
        // The folder is deleted even when the object is gone, since nothing else holds it; the
        // status is reset only while the object exists.
        co_await removeTree(workers, prepared.directory());
        if (self)
            setStatus(availableText(release.version));
        co_return;
    }
    setPrepared(prepared);
    setStatus(readyText(release.version));
}

void HubUpdate::showFailure(const std::exception_ptr& error, const KelvoApps::TaskHandle& handle) {
    // A cancelled check shows nothing.
    if (handle.cancelled() || Kelvo::isCancellation(error))
        return;
    // A prepared copy stays usable after a later failed check, so the ready text wins over the
    // failure.
    if (prepared_)
        setStatus(readyText(prepared_->version()));
    else
        setStatus(failureText(Kelvo::describe(error)));
}

QCoro::Task<> HubUpdate::finishForQuit() {
    // This is set first, so check() refuses new checks while the quit proceeds.
    finishing_ = true;
    QPointer<HubUpdate> self(this);
    // The handle is copied because the check's scope guard clears task_ during the wait.
    if (const auto handle = task_) {
        handle->cancel();
        co_await KelvoApps::waitForEnd(handle);
        if (!self)
            co_return;
    }
    if (!prepared_)
        co_return;
    // With neither automatic updates nor a restart request, the copy is not installed and its
    // folder is deleted.
    if (!automatic_ && !restartRequested_) {
        co_await discardPrepared();
        co_return;
    }
    // The prepared copy and the relaunch flag are copied, so the worker reads no members.
    auto schedule = [prepared = *prepared_, relaunch = restartRequested_] {
        KelvoSelfUpdater::scheduleSelfUpdate(prepared, relaunch);
        return true;
    };
    // If scheduling throws, the exception leaves here before the reset below, and the prepared
    // copy is kept.
    co_await KelvoApps::runInBackground(*workers_, std::move(schedule));
    // The folder now belongs to the swap script.
    if (self)
        setPrepared(std::nullopt);
}

// The copy stays `prepared` until its folder is gone: until then a quit still waits for the
// check that discards it, and nothing else replaces it.
QCoro::Task<> HubUpdate::discardPrepared() {
    if (!prepared_)
        co_return;
    QPointer<HubUpdate> self(this);
    co_await removeTree(workers_, prepared_->directory());
    if (self)
        setPrepared(std::nullopt);
}

void HubUpdate::setPrepared(std::optional<KelvoPreparedApp> prepared) {
    // This signals only when presence changes; replacing one prepared copy with another emits
    // nothing.
    const bool had = prepared_.has_value();
    prepared_ = std::move(prepared);
    if (had != prepared_.has_value())
        Q_EMIT hasPreparedUpdateChanged();
}

void HubUpdate::setStatus(const QString& status) {
    if (status_ == status)
        return;
    status_ = status;
    Q_EMIT statusChanged();
}

void HubUpdate::setChecking(bool checking) {
    if (checking_ == checking)
        return;
    checking_ = checking;
    Q_EMIT checkingChanged();
}

void HubUpdate::setAvailable(std::optional<Release> available) {
    if (available_ == available)
        return;
    available_ = std::move(available);
    Q_EMIT availableChanged();
}
