// The installed-copy scan: looked up on a worker, applied on the main thread.
#include "KelvoApps/Model/AppModel.h"

#include "KelvoApps/Background/Background.h"

#include <QScopeGuard>

// A scan over thousands of bundles costs hundreds of milliseconds: the main thread only takes
// the records' snapshot and applies the copies found.
QCoro::Task<> AppModel::scanInstalled() {
    if (!nextScan_)
        nextScan_ = std::make_shared<KelvoApps::Wakeup>();
    const std::shared_ptr<KelvoApps::Wakeup> applied = nextScan_;
    if (!scanning_) {
        scanning_ = true;
        scanPasses(QPointer<AppModel>(this));
    }
    co_await applied->wait();
}

QCoro::Task<> AppModel::scanPasses(QPointer<AppModel> model) {
    const auto ended = qScopeGuard([model] {
        if (model)
            model->scanning_ = false;
    });
    while (model && model->nextScan_) {
        const std::shared_ptr<KelvoApps::Wakeup> pass = std::exchange(model->nextScan_, nullptr);
        // Whoever waits for this pass is woken, whatever happens to the model meanwhile.
        const auto done = qScopeGuard([pass] { pass->fire(); });
        model->writtenDuringScan_.clear();
        const auto workspace = model->environment_.workspace;
        const auto found = co_await KelvoApps::runInBackground(
            *model->environment_.workers, [workspace, wanted = model->wantedCopies(),
                                           folder = model->environment_.systemApplicationsFolder] {
                return KelvoApps::InstalledCopyScan::find(wanted, *workspace, folder);
            });
        if (!model)
            co_return;
        model->applyScan(found);
    }
}

std::vector<KelvoApps::InstalledCopyScan::Wanted> AppModel::wantedCopies() const {
    std::vector<KelvoApps::InstalledCopyScan::Wanted> wanted;
    wanted.reserve(std::size_t(records_.size()));
    for (const AppRecord* record : records_) {
        const auto& installed = record->installed();
        wanted.push_back({record->app().bundleID, record->app().name,
                          installed ? std::optional(installed->path()) : std::nullopt});
    }
    return wanted;
}

// A copy written while the scan looked (an installation that just ended) is newer than what
// the scan saw; the next scan looks at it again.
void AppModel::applyScan(const std::vector<std::optional<InstalledApp>>& found) {
    {
        std::optional<KelvoApps::VisibleApps::Batch> batch;
        if (visible_)
            batch.emplace(*visible_);
        for (qsizetype index = 0; index < records_.size(); ++index) {
            if (!writtenDuringScan_.contains(records_.at(index)))
                records_.at(index)->setInstalled(found.at(std::size_t(index)));
        }
    }
    writtenDuringScan_.clear();
    if (visible_)
        announceCounts();
    environment_.runningApplications->watchRunning();
}

QCoro::Task<> AppModel::afterTermination(QPointer<AppModel> model) {
    co_await model->scanInstalled();
    if (!model || !model->closingTask_ || model->closingTask_->cancelled())
        co_return;
    model->scheduleAutomatic();
    model->startNext();
}
