// The monitor, the termination watcher and the release check.
#include "KelvoApps/Model/AppModel.h"

#include "KelvoApps/Model/FeedFetchGroup.h"
#include "KelvoApps/Model/ModelTask.h"

#include <QPointer>
#include <QScopeGuard>

#include <limits>

namespace {

using namespace std::chrono_literals;

// The monitor sleeps this long between passes, so a check that has fallen due starts at most about
// one tick, plus the scan, after its interval has passed.
constexpr auto tick = 60s;
// check() submits at most this many feed fetches at first, and each result that comes back submits
// the next app, so the window stays full until the list runs out.
constexpr int fetchesInFlight = 6;

/// Requests `target` when any of the sources is requested, for as long as it exists.
class StopForwarding {
public:
    // Either token being stopped, including one already stopped at construction, stops `target`.
    // The referenced stop_source must outlive this object, as it does in check(), where it is
    // declared first.
    StopForwarding(std::stop_source& target, std::stop_token first, std::stop_token second)
        : first_(std::move(first), [&target] { target.request_stop(); }),
          second_(std::move(second), [&target] { target.request_stop(); }) {}

private:
    std::stop_callback<std::function<void()>> first_;
    std::stop_callback<std::function<void()>> second_;
};

/// `hours` as a duration; nothing when it does not fit (then a check is never due).
std::optional<std::chrono::nanoseconds> intervalDuration(qint64 hours) {
    // One hour is 3,600,000,000,000 ns, so the largest interval that fits in the signed 64-bit rep
    // is about 2,562,047 hours. Negative hours clamp to 0, which makes a check due on every tick.
    constexpr std::chrono::nanoseconds::rep perHour = std::chrono::nanoseconds(1h).count();
    if (hours > std::numeric_limits<std::chrono::nanoseconds::rep>::max() / perHour)
        return std::nullopt;
    return std::chrono::nanoseconds(std::max<qint64>(hours, 0) * perHour);
}

} // namespace

void AppModel::start() {
    // A second call while monitoring, or any call once stopping has begun, does nothing.
    if (monitoringTask_ || stopping_)
        return;
    monitoringTask_ = KelvoApps::startModelTask(
        [model = QPointer<AppModel>(this)](std::shared_ptr<KelvoApps::TaskHandle> handle) -> QCoro::Task<> {
            return monitor(model, std::move(handle));
        });
    // This handle is only read as a cancel flag by the termination handler and afterTermination().
    closingTask_ = std::make_shared<KelvoApps::TaskHandle>();
    connect(environment_.runningApplications.get(), &Platform::ApplicationMonitor::applicationTerminated,
            this, [this] {
                if (!closingTask_ || closingTask_->cancelled())
                    return;
                afterTermination(QPointer<AppModel>(this));
            });
}

QCoro::Task<> AppModel::monitor(QPointer<AppModel> model, std::shared_ptr<KelvoApps::TaskHandle> handle) {
    // The clock is held by shared_ptr so the sleep below can go on even if the model is destroyed
    // meanwhile.
    const std::shared_ptr<KelvoApps::ModelClock> clock = model ? model->environment_.clock : nullptr;
    if (!model)
        co_return;
    // The first check runs at once, before any tick has passed.
    co_await model->check(handle->stopToken());
    while (!handle->cancelled()) {
        co_await clock->sleep(tick, handle->stopToken());
        if (handle->cancelled() || !model)
            co_return;
        co_await model->scanInstalled();
        if (!model || handle->cancelled())
            co_return;
        if (model->checkIsDue())
            co_await model->check(handle->stopToken());
        if (!model)
            co_return;
        model->scheduleAutomatic();
        model->startNext();
    }
}

bool AppModel::checkIsDue() const {
    // A model that has never finished a check is always due.
    if (!lastCheckedInstant_)
        return true;
    const auto interval = intervalDuration(intervalHours_);
    // Elapsed time is measured on the model's clock from the last completed check. An interval
    // that overflowed is never due.
    return interval && environment_.clock->now() - *lastCheckedInstant_ >= *interval;
}

QCoro::Task<> AppModel::refresh() {
    // With an empty token, only shutdown can stop these fetches, through StopForwarding.
    return check({});
}

void AppModel::startRefresh() {
    refresh();
}

QCoro::Task<> AppModel::check(std::stop_token stop) {
    // A concurrent call returns at once rather than waiting for the running check.
    if (checking_)
        co_return;
    QPointer<AppModel> model(this);
    setChecking(true);
    // The flag is cleared on every exit, including early returns and a destroyed model.
    const auto clearChecking = qScopeGuard([model] {
        if (model)
            model->setChecking(false);
    });
    hubUpdate_->check(false, false);
    co_await scanInstalled();
    if (!model)
        co_return;

    std::stop_source fetchStop;
    const StopForwarding forwarding(fetchStop, stop, shutdown_.get_token());
    QList<CatalogApp> apps;
    // The app list is copied up front so the fetch order stays fixed across awaits.
    for (const AppRecord* record : std::as_const(records_))
        apps.append(record->app());
    KelvoApps::FeedFetchGroup group(environment_.workers, session_, fetchStop.get_token());
    qsizetype nextApp = 0;
    // With 10 apps, apps 0–5 are submitted here, and apps 6–9 are submitted one per result below.
    for (; nextApp < apps.size() && nextApp < fetchesInFlight; ++nextApp)
        group.submit(apps.at(nextApp).id, apps.at(nextApp).manifestURL);
    // After the model is gone, the group is still drained, but results are neither applied nor
    // followed by new submissions.
    while (auto result = co_await group.next()) {
        if (model)
            model->apply(result->id, result->release,
                         result->error ? std::optional(releaseCheckErrorText()) : std::nullopt);
        if (model && nextApp < apps.size()) {
            group.submit(apps.at(nextApp).id, apps.at(nextApp).manifestURL);
            ++nextApp;
        }
    }
    if (!model)
        co_return;
    // The wall-clock time is kept for display, and the clock instant is what checkIsDue()
    // compares.
    setLastChecked(QDateTime::currentDateTime());
    lastCheckedInstant_ = environment_.clock->now();
    setChecking(false);
    automaticAttempts_.clear();
    saveCache();
    scheduleAutomatic();
}

void AppModel::apply(const QString& id, const std::optional<Release>& release,
                     const std::optional<QString>& error) {
    // A result for an id with no record, such as an app that was removed, is dropped.
    AppRecord* target = record(id);
    if (!target)
        return;
    // A failed fetch keeps the previous release and check time, while the error is set or cleared
    // on every result.
    if (release) {
        target->setRelease(*release);
        target->setCheckedAt(QDateTime::currentDateTime());
    }
    target->setReleaseError(error);
}
