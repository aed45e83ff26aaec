// The install queue: requests, the walk that starts the next installation, waiting for
// running apps, quit-to-update and cancelling.
#include "KelvoApps/Model/AppModel.h"

#include "KelvoApps/Background/Background.h"
#include "KelvoApps/Model/ModelTask.h"
#include "Platform/FileSystem.h"

#include <QScopeGuard>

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
    startNext({});
}

void AppModel::startNext(const QHash<QString, bool>& runningByBundle) {
    AppRecord* candidate = nullptr;
    bool waiting = false;
    const QStringList walk = queue_;
    for (const QString& id : walk) {
        AppRecord* queued = record(id);
        if (!queued)
            continue;
        const QString& bundleID = queued->app().bundleID;
        const auto known = runningByBundle.constFind(bundleID);
        const bool running = known != runningByBundle.cend()
                                 ? *known
                                 : !environment_.runningApplications->withBundleIdentifier(bundleID).empty();
        if (running) {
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
    if (activeID_ || !candidate || stopping_)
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
    const QHash<QString, bool> running = co_await runningQueuedApps(model);
    if (!model || handle->cancelled())
        co_return;
    model->queueRetryTask_.reset();
    model->startNext(running);
}

// The walk asks once per queued app; every second that is done here, on a worker thread.
// An id queued meanwhile is asked about by the walk itself.
QCoro::Task<QHash<QString, bool>> AppModel::runningQueuedApps(QPointer<AppModel> model) {
    QStringList bundleIDs;
    for (const QString& id : std::as_const(model->queue_)) {
        if (const AppRecord* queued = model->record(id))
            bundleIDs.append(queued->app().bundleID);
    }
    // This frame keeps the monitor alive while the worker uses it, and lets it go on the
    // main thread, where it lives.
    const auto monitor = model->environment_.runningApplications;
    co_return co_await KelvoApps::runInBackground(
        *model->environment_.workers, [applications = monitor.get(), bundleIDs] {
            QHash<QString, bool> running;
            for (const QString& bundleID : bundleIDs)
                running.insert(bundleID, !applications->withBundleIdentifier(bundleID).empty());
            return running;
        });
}

void AppModel::quitAndUpdate(AppRecord* record) {
    if (record)
        confirmAndQuit(QPointer<AppModel>(this), QPointer<AppRecord>(record));
}

QCoro::Task<> AppModel::confirmAndQuit(QPointer<AppModel> model, QPointer<AppRecord> record) {
    const QString id = record->id();
    if (!model->queue_.contains(id) || !record->installed() ||
        record->phase() != InstallPhase::waitingForQuit)
        co_return;
    const QString installedPath = resolved(record->installed()->path());
    const auto running =
        model->environment_.runningApplications->withBundleIdentifier(record->app().bundleID);
    if (running.empty()) {
        model->startNext();
        co_return;
    }
    for (const Platform::RunningApplication& application : running) {
        if (application.bundlePath.isEmpty() || resolved(application.bundlePath) != installedPath) {
            record->setOperationError(anotherCopyText);
            co_return;
        }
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
    bool accepted = false;
    for (const Platform::RunningApplication& application : running)
        accepted = model->environment_.runningApplications->terminate(application) || accepted;
    record->setOperationError(std::nullopt);
    if (accepted) {
        record->setQuitDeadline(model->environment_.clock->now() + quitGrace);
    } else if (!model->environment_.runningApplications->withBundleIdentifier(record->app().bundleID)
                    .empty()) {
        record->setOperationError(couldNotQuitText);
    }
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
