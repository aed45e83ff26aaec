// Opening an app, the login item, restarting for the hub's update, and stopping and saving at quit.
#include "KelvoApps/Model/AppModel.h"

#include "KelvoApps/Background/Background.h"
#include "Platform/Errors.h"

#include <QFutureWatcher>
#include <QThreadPool>

namespace {

const QString approvalHint = QStringLiteral("Allow Kelvo Hub in System Settings → General → Login Items.");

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
    Platform::LoginItem& item = *environment_.loginItem;
    try {
        if (enabled)
            item.registerItem();
        else
            item.unregisterItem();
    } catch (...) {
        setSettingsError(Kelvo::describe(std::current_exception()));
        return;
    }
    setLoginEnabled(item.status() == Platform::LoginItem::Status::enabled);
    if (item.status() == Platform::LoginItem::Status::requiresApproval)
        setSettingsError(approvalHint);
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
