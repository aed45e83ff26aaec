// Opening an app, the login item, restarting for the hub's update, and stopping and saving at quit.
#include "KelvoApps/Model/AppModel.h"

#include "KelvoApps/Background/Background.h"
#include "Platform/Errors.h"

#include <QFutureWatcher>
#include <QScopeGuard>
#include <QThreadPool>

namespace {

const QString approvalHint = QStringLiteral("Allow Kelvo Hub in System Settings → General → Login Items.");

/// What a login change gave: the failure's text, or the status read after it.
struct LoginChange {
    std::optional<QString> failure;
    bool enabled = false;
    bool needsApproval = false;
};

LoginChange changeLoginItem(Platform::LoginItem& item, bool enabled) {
    try {
        if (enabled)
            item.registerItem();
        else
            item.unregisterItem();
    } catch (...) {
        return {Kelvo::describe(std::current_exception())};
    }
    const bool nowEnabled = item.status() == Platform::LoginItem::Status::enabled;
    return {std::nullopt, nowEnabled, item.status() == Platform::LoginItem::Status::requiresApproval};
}

} // namespace

void AppModel::open(AppRecord* record) {
    if (record && record->installed())
        openInBackground(QPointer<AppModel>(this), QPointer<AppRecord>(record), record->installed()->path());
}

QCoro::Task<> AppModel::openInBackground(QPointer<AppModel> model, QPointer<AppRecord> record,
                                         QString bundle) {
    const auto workspace = model->environment_.workspace;
    try {
        const auto started = co_await KelvoApps::runInBackground(
            *model->environment_.workers, [workspace, bundle] { return workspace->openApplication(bundle); });
        // Watched from its start, so its quitting brings a scan before the next scan would find it.
        if (started && model)
            model->environment_.runningApplications->watchStarted(*started);
    } catch (...) {
        if (record)
            record->setOperationError(Kelvo::describe(std::current_exception()));
    }
}

void AppModel::setLogin(bool enabled) {
    changeLogin(enabled);
}

// Registering writes files and syncs them to the disk: never on the main thread. Each change
// takes its turn after the one before, so the last switch the user made is the one that holds.
QCoro::Task<> AppModel::changeLogin(bool enabled) {
    QPointer<AppModel> model(this);
    const auto turn = std::make_shared<KelvoApps::TaskHandle>();
    const auto ended = qScopeGuard([turn] { turn->finish(); });
    const std::shared_ptr<KelvoApps::TaskHandle> previous = std::exchange(loginTurn_, turn);
    co_await KelvoApps::waitForEnd(previous);
    if (!model)
        co_return;
    const LoginChange change = co_await KelvoApps::runInBackground(
        *model->environment_.workers,
        [item = model->environment_.loginItem, enabled] { return changeLoginItem(*item, enabled); });
    if (!model)
        co_return;
    if (change.failure) {
        model->setSettingsError(change.failure);
        co_return;
    }
    model->setLoginEnabled(change.enabled);
    if (change.needsApproval)
        model->setSettingsError(approvalHint);
}

void AppModel::restartForUpdate() {
    if (!hubUpdate_->hasPreparedUpdate() || activeID_)
        return;
    hubUpdate_->setRestartRequested(true);
    Q_EMIT quitRequested();
}

QCoro::Task<> AppModel::finishSaves(std::chrono::nanoseconds deadline) {
    const QFuture<bool> saved = environment_.settings->saved();
    if (saved.isFinished())
        co_return;
    // The saves' end cuts the deadline's sleep short.
    std::stop_source savesEnded;
    QFutureWatcher<bool> watcher;
    connect(&watcher, &QFutureWatcher<bool>::finished, this, [&savesEnded] { savesEnded.request_stop(); });
    watcher.setFuture(saved);
    co_await environment_.clock->sleep(deadline, savesEnded.get_token());
}

QCoro::Task<> AppModel::stopAndWait() {
    stopping_ = true;
    for (const auto& task : {monitoringTask_, closingTask_, queueRetryTask_}) {
        if (task)
            task->cancel();
    }
    setQueue({});
    shutdown_.request_stop();
    const std::shared_ptr<KelvoApps::TaskHandle> installation = installationTask_;
    if (installation) {
        installation->cancel();
        co_await KelvoApps::waitForEnd(installation);
    }
}
