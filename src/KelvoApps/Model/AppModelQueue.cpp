// The install queue: requests, the walk that starts the next installation, waiting for
// running apps, quit-to-update and cancelling.
#include "KelvoApps/Model/AppModel.h"

#include "KelvoApps/Background/Background.h"
#include "KelvoApps/Model/ModelTask.h"
#include "Platform/FileSystem.h"

#include <QScopeGuard>

#include <algorithm>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto retryInterval = 1s;
constexpr auto quitGrace = 10s;

const QString stillOpenText =
    QStringLiteral("The app is still open. Finish any work or respond to its quit prompt.");
const QString anotherCopyText = QStringLiteral("Another copy is open. Quit it to continue.");
const QString couldNotQuitText = QStringLiteral("Couldn’t quit the app. Quit it manually to continue.");

QString resolved(const QString& path) {
    try {
        return Platform::FileSystem::resolvedPath(path);
    } catch (...) {
        return path;
    }
}

/// The copies of an app that run, as the quit-to-update confirmation needs them.
struct RunningCopies {
    std::vector<Platform::RunningApplication> applications;
    /// A copy runs from another bundle than the installed one, or from one not known.
    bool another = false;
};

RunningCopies runningCopies(const Platform::ApplicationMonitor& monitor, const QString& bundleID,
                            const QString& installedPath) {
    RunningCopies copies{monitor.withBundleIdentifier(bundleID)};
    const QString installed = resolved(installedPath);
    copies.another = std::any_of(copies.applications.begin(), copies.applications.end(),
                                 [&installed](const Platform::RunningApplication& application) {
                                     return application.bundlePath.isEmpty() ||
                                            resolved(application.bundlePath) != installed;
                                 });
    return copies;
}

struct QuitRequest {
    bool accepted = false;
    /// Asked only when no request was accepted.
    bool stillRunning = false;
};

QuitRequest requestQuit(const Platform::ApplicationMonitor& monitor,
                        const std::vector<Platform::RunningApplication>& running, const QString& bundleID) {
    QuitRequest request;
    for (const Platform::RunningApplication& application : running)
        request.accepted = monitor.terminate(application) || request.accepted;
    if (!request.accepted)
        request.stillRunning = !monitor.withBundleIdentifier(bundleID).empty();
    return request;
}

} // namespace

void AppModel::requestInstall(AppRecord* record) {
    if (record)
        confirmAndEnqueue(QPointer<AppModel>(this), QPointer<AppRecord>(record));
}

QCoro::Task<> AppModel::confirmAndEnqueue(QPointer<AppModel> model, QPointer<AppRecord> record) {
    if (record->majorUpdate()) {
        const QString id = record->id();
        if (model->confirming_.contains(id))
            co_return;
        model->confirming_.insert(id);
        const auto closed = qScopeGuard([model, id] {
            if (model)
                model->confirming_.remove(id);
        });
        // The version the user is shown is the one approved, whatever a check changes while
        // the alert is open.
        const std::optional<QString> shown =
            record->release() ? std::optional(record->release()->version) : std::nullopt;
        const auto alerts = model->environment_.alerts;
        const int answer = co_await alerts->ask(
            {QStringLiteral("Upgrade to %1?").arg(shown.value_or(QStringLiteral("the new version"))),
             QStringLiteral("This is a new major version of %1.").arg(record->app().name),
             {QStringLiteral("Upgrade"), QStringLiteral("Cancel")}});
        if (!model || !record || answer != 0)
            co_return;
        if (shown)
            model->approvedMajorVersions_.insert(record->id(), *shown);
        else
            model->approvedMajorVersions_.remove(record->id());
    }
    model->enqueue(record, false);
}

void AppModel::enqueue(AppRecord* record, bool isAutomatic) {
    const QString& id = record->id();
    if (activeID_ == id || queue_.contains(id))
        return;
    if (record->installed() && record->installed()->appStore)
        return;
    if (isAutomatic)
        automaticJobs_.insert(id);
    record->setOperationError(std::nullopt);
    setQueue(queue_ + QStringList{id});
    startNext();
}

void AppModel::updateAll() {
    for (AppRecord* record : std::as_const(records_)) {
        if (record->hasUpdate() && !record->majorUpdate())
            enqueue(record, false);
    }
}

void AppModel::startNext() {
    // Nothing queued, nothing to walk: every tick and every app's quitting asks, and an idle
    // hub should wake for nothing more than its tick.
    if (queue_.isEmpty() && !walkTask_)
        return;
    walkWanted_ = true;
    if (walkTask_)
        return;
    walkTask_ = KelvoApps::startModelTask(
        [model = QPointer<AppModel>(this)](std::shared_ptr<KelvoApps::TaskHandle> handle) -> QCoro::Task<> {
            return walkBody(model, std::move(handle));
        });
}

// Every question about running apps is a pass over all processes, tens of milliseconds on a
// busy desktop: one pass on a worker answers for every queued app, and the requests that
// arrive meanwhile (an "update all" queues one app after another) share the next one.
QCoro::Task<> AppModel::walkBody(QPointer<AppModel> model, std::shared_ptr<KelvoApps::TaskHandle>) {
    const auto ended = qScopeGuard([model] {
        if (model)
            model->walkTask_.reset();
    });
    while (model && model->walkWanted_) {
        model->walkWanted_ = false;
        const QHash<QString, bool> running = co_await runningAmong(model, model->queuedBundleIdentifiers());
        if (!model)
            co_return;
        model->walk(running);
    }
}

QSet<QString> AppModel::queuedBundleIdentifiers() const {
    QSet<QString> bundleIDs;
    for (const QString& id : queue_) {
        if (const AppRecord* queued = record(id))
            bundleIDs.insert(queued->app().bundleID);
    }
    return bundleIDs;
}

QCoro::Task<QHash<QString, bool>> AppModel::runningAmong(QPointer<AppModel> model, QSet<QString> bundleIDs) {
    if (bundleIDs.isEmpty())
        co_return {};
    // This frame keeps the monitor alive while a worker uses it, and lets it go on the main
    // thread, where it lives. The pool is the model's: a model that goes waits for the pass.
    const auto monitor = model->environment_.runningApplications;
    co_return co_await KelvoApps::runInBackground(
        *model->environment_.workers, [applications = monitor.get(), bundleIDs] {
            const auto found = applications->withBundleIdentifiers(bundleIDs);
            QHash<QString, bool> running;
            for (const QString& bundleID : bundleIDs)
                running.insert(bundleID, !found.value(bundleID).empty());
            return running;
        });
}

void AppModel::walk(const QHash<QString, bool>& runningByBundle) {
    AppRecord* candidate = nullptr;
    bool waiting = false;
    const QStringList walk = queue_;
    for (const QString& id : walk) {
        AppRecord* queued = record(id);
        if (!queued)
            continue;
        const auto known = runningByBundle.constFind(queued->app().bundleID);
        if (known == runningByBundle.cend())
            continue;
        if (*known) {
            const auto& deadline = queued->quitDeadline();
            if (deadline && environment_.clock->now() >= *deadline) {
                queued->setQuitDeadline(std::nullopt);
                queued->setOperationError(stillOpenText);
            }
            queued->setPhase(queued->quitDeadline() ? InstallPhase::quitting : InstallPhase::waitingForQuit);
            waiting = true;
        } else {
            queued->setQuitDeadline(std::nullopt);
            queued->setOperationError(std::nullopt);
            queued->setPhase(InstallPhase::queued);
            if (!candidate)
                candidate = queued;
        }
    }
    if (waiting)
        retryWaitingUpdates();
    // The records' observers run while the phases change, and may have cancelled the candidate.
    if (activeID_ || !candidate || stopping_ || !queue_.contains(candidate->id()))
        return;
    QStringList remaining = queue_;
    remaining.removeAll(candidate->id());
    setQueue(std::move(remaining));
    setActiveID(candidate->id());
    installationTask_ =
        KelvoApps::startModelTask([model = QPointer<AppModel>(this), record = QPointer<AppRecord>(candidate)](
                                      std::shared_ptr<KelvoApps::TaskHandle> handle) -> QCoro::Task<> {
            return installationBody(model, record, std::move(handle));
        });
}

QCoro::Task<> AppModel::installationBody(QPointer<AppModel> model, QPointer<AppRecord> record,
                                         std::shared_ptr<KelvoApps::TaskHandle> handle) {
    if (!model || !record)
        co_return;
    co_await model->performInstall(record, handle);
    if (!model)
        co_return;
    model->setActiveID(std::nullopt);
    model->installationTask_.reset();
    model->startNext();
}

void AppModel::retryWaitingUpdates() {
    if (queueRetryTask_ || stopping_)
        return;
    queueRetryTask_ = KelvoApps::startModelTask(
        [model = QPointer<AppModel>(this)](std::shared_ptr<KelvoApps::TaskHandle> handle) -> QCoro::Task<> {
            return retryBody(model, std::move(handle));
        });
}

QCoro::Task<> AppModel::retryBody(QPointer<AppModel> model, std::shared_ptr<KelvoApps::TaskHandle> handle) {
    if (!model)
        co_return;
    const auto clock = model->environment_.clock;
    co_await clock->sleep(retryInterval, handle->stopToken());
    if (!model || handle->cancelled())
        co_return;
    model->queueRetryTask_.reset();
    model->startNext();
}

void AppModel::quitAndUpdate(AppRecord* record) {
    if (record)
        confirmAndQuit(QPointer<AppModel>(this), QPointer<AppRecord>(record));
}

bool AppModel::waitsForQuit(const AppRecord& record) const {
    return queue_.contains(record.id()) && record.installed() &&
           record.phase() == InstallPhase::waitingForQuit;
}

QCoro::Task<> AppModel::confirmAndQuit(QPointer<AppModel> model, QPointer<AppRecord> record) {
    if (!model->waitsForQuit(*record))
        co_return;
    const QString id = record->id();
    const QString bundleID = record->app().bundleID;
    // This frame keeps the monitor alive while a worker uses it.
    const auto monitor = model->environment_.runningApplications;
    const RunningCopies copies = co_await KelvoApps::runInBackground(
        *model->environment_.workers,
        [applications = monitor.get(), bundleID, installed = record->installed()->path()] {
            return runningCopies(*applications, bundleID, installed);
        });
    // The world moved while the worker looked: the same question is asked of it again.
    if (!model || !record || !model->waitsForQuit(*record))
        co_return;
    if (copies.applications.empty()) {
        model->startNext();
        co_return;
    }
    if (copies.another) {
        record->setOperationError(anotherCopyText);
        co_return;
    }
    const auto alerts = model->environment_.alerts;
    const int answer = co_await alerts->ask(
        {QStringLiteral("Quit %1 and update?").arg(record->app().name),
         QStringLiteral(
             "Save your work and let any processing finish. Kelvo Hub will install the update after the "
             "app quits."),
         {QStringLiteral("Quit & Update"), QStringLiteral("Cancel")}});
    if (!model || !record || answer != 0 || !model->queue_.contains(id))
        co_return;
    const QuitRequest request = co_await KelvoApps::runInBackground(
        *model->environment_.workers, [applications = monitor.get(), running = copies.applications,
                                       bundleID] { return requestQuit(*applications, running, bundleID); });
    // A cancel while the requests went out stays a cancel: no deadline, no text.
    if (!model || !record || !model->queue_.contains(id))
        co_return;
    record->setOperationError(std::nullopt);
    if (request.accepted)
        record->setQuitDeadline(model->environment_.clock->now() + quitGrace);
    else if (request.stillRunning)
        record->setOperationError(couldNotQuitText);
    model->startNext();
}

void AppModel::cancel(AppRecord* record) {
    if (!record)
        return;
    const QString id = record->id();
    if (activeID_ == id) {
        if (installationTask_)
            installationTask_->cancel();
        return;
    }
    QStringList remaining = queue_;
    remaining.removeAll(id);
    setQueue(std::move(remaining));
    automaticJobs_.remove(id);
    approvedMajorVersions_.remove(id);
    record->setQuitDeadline(std::nullopt);
    record->setOperationError(std::nullopt);
    record->setPhase(std::nullopt);
    startNext();
}
