// The release check, the monitor and the termination watcher.
#include "ModelFixture.h"

#include "KelvoApps/Background/Background.h"

#include <QSignalSpy>

using namespace ModelTesting;

namespace {

class Check : public Library {
public:
    void makeCatalog(int count) {
        QList<CatalogApp> apps;
        for (int i = 0; i < count; ++i)
            apps.append(app(QStringLiteral("app%1").arg(i), QStringLiteral("App %1").arg(i)));
        writeCatalog(apps);
    }
};

TEST_F(Check, AtMostSixFetchesInFlightAndEveryResultApplied) {
    makeCatalog(10);
    for (int i = 0; i < 10; ++i)
        publish(QStringLiteral("app%1").arg(i), release(QStringLiteral("1.%1").arg(i)));
    auto environment = this->environment();
    const auto workers = KelvoApps::makeWorkerPool(16);
    environment.workers = workers;
    AppModel& model = makeModel(std::move(environment));
    QSignalSpy lastChecked(&model, &AppModel::lastCheckedChanged);
    holdFeeds = true;
    Started check(model.refresh());
    // A fetch takes a pool thread from the moment it is started, and the pool has threads to
    // spare: once the six held at the server are all the pool runs (the hub's own check has
    // ended), no seventh was started.
    ASSERT_TRUE(waitUntil([&] { return inFlight == 6 && workers->activeThreadCount() == 6; }));
    EXPECT_EQ(inFlight, 6);
    EXPECT_TRUE(model.checking());

    // A second check while one runs returns at once and changes nothing.
    Started second(model.refresh());
    ASSERT_TRUE(second.waitForDone());
    EXPECT_FALSE(check.done());

    holdFeeds = false;
    ASSERT_TRUE(check.waitForDone());
    EXPECT_EQ(peakInFlight, 6);
    EXPECT_EQ(totalFeedRequests(), 10);
    EXPECT_EQ(lastChecked.count(), 1);
    EXPECT_FALSE(model.checking());
    for (int i = 0; i < 10; ++i) {
        const AppRecord* record = model.records()[i];
        EXPECT_EQ(record->release(), release(QStringLiteral("1.%1").arg(i)));
        EXPECT_TRUE(record->checkedAt());
        EXPECT_FALSE(record->releaseError());
    }
}

TEST_F(Check, AFailureKeepsTheKnownReleaseUntilTheNextSuccess) {
    makeCatalog(2);
    publish(QStringLiteral("app0"), release(QStringLiteral("1.0")));
    publish(QStringLiteral("app1"), release(QStringLiteral("2.0")));
    AppModel& model = makeModel();
    run(model.refresh());
    AppRecord* record = model.records()[0];
    const auto checkedAt = record->checkedAt();
    ASSERT_TRUE(checkedAt);

    setFeed(QStringLiteral("app0"), Feed{500, "oops"});
    run(model.refresh());
    EXPECT_EQ(record->release(), release(QStringLiteral("1.0")));
    EXPECT_EQ(record->releaseError(), AppModel::releaseCheckErrorText());
    EXPECT_EQ(record->checkedAt(), checkedAt);
    EXPECT_EQ(record->status(), QStringLiteral("Could not check"));
    // The cache still holds what was known.
    const auto cache =
        QJsonDocument::fromJson(settings->dataValue(QStringLiteral("releaseCache")).value_or("")).object();
    EXPECT_EQ(Release::fromJson(cache.value(QStringLiteral("app0"))), release(QStringLiteral("1.0")));

    publish(QStringLiteral("app0"), release(QStringLiteral("1.1")));
    run(model.refresh());
    EXPECT_FALSE(record->releaseError());
    EXPECT_EQ(record->release(), release(QStringLiteral("1.1")));
}

TEST_F(Check, EmptyCatalogStillEndsTheCheck) {
    writeCatalog({});
    AppModel& model = makeModel();
    run(model.refresh());
    EXPECT_TRUE(model.lastChecked());
    EXPECT_EQ(settings->dataValue(QStringLiteral("releaseCache")), QByteArray("{}"));
    EXPECT_EQ(totalFeedRequests(), 0);
}

TEST_F(Check, CacheDropsUnknownIdsAndAppsWithoutRelease) {
    makeCatalog(2);
    QJsonObject cache;
    cache.insert(QStringLiteral("gone"), release(QStringLiteral("3.0")).toJson());
    settings->setData(QStringLiteral("releaseCache"), QJsonDocument(cache).toJson());
    publish(QStringLiteral("app0"), release(QStringLiteral("1.0")));
    AppModel& model = makeModel();
    run(model.refresh());
    const auto stored =
        QJsonDocument::fromJson(*settings->dataValue(QStringLiteral("releaseCache"))).object();
    EXPECT_EQ(stored.keys(), QStringList{QStringLiteral("app0")});
}

TEST_F(Check, MonitorChecksAtOnceThenWhenTheIntervalHasPassed) {
    makeCatalog(1);
    publish(QStringLiteral("app0"), release(QStringLiteral("1.0")));
    AppModel& model = makeModel();
    model.start();
    model.start(); // a second start starts nothing more
    ASSERT_TRUE(waitUntil([&] { return model.lastChecked().has_value() && clock->sleeping() == 1; }));
    EXPECT_EQ(feedRequests(QStringLiteral("app0")), 1);
    EXPECT_EQ(clock->requested().back(), std::chrono::nanoseconds(60s));

    QSignalSpy scanned(model.records()[0], &AppRecord::installedChanged);
    clock->advance(5h + 59min);
    ASSERT_TRUE(waitUntil([&] { return scanned.count() >= 1 && clock->sleeping() == 1; }));
    EXPECT_EQ(feedRequests(QStringLiteral("app0")), 1);

    clock->advance(60s);
    ASSERT_TRUE(
        waitUntil([&] { return feedRequests(QStringLiteral("app0")) == 2 && clock->sleeping() == 1; }));
    EXPECT_EQ(clock->sleeping(), 1);
}

/// The timer events the main thread handles while it exists, by the class of their receiver.
class TimerEvents : public QObject {
public:
    TimerEvents() { QCoreApplication::instance()->installEventFilter(this); }
    ~TimerEvents() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer)
            receivers.append(QString::fromLatin1(watched->metaObject()->className()));
        return false;
    }
    QStringList receivers;
};

// An idle hub wakes for its 60 s tick and for nothing else. The clock here moves only when
// the test moves it, so a timer event is the model's own doing.
TEST_F(Check, AnIdleTickStartsNoTimer) {
    makeCatalog(1);
    AppModel& model = makeModel();
    model.start();
    ASSERT_TRUE(waitUntil([&] { return model.lastChecked().has_value() && clock->sleeping() == 1; }));
    const TimerEvents timers;
    QSignalSpy scanned(model.records()[0], &AppRecord::installedChanged);
    // A zero-length timer started by one tick fires at the latest while the next tick scans.
    for (int tick = 1; tick <= 3; ++tick) {
        clock->advance(60s);
        ASSERT_TRUE(waitUntil([&] { return scanned.count() == tick && clock->sleeping() == 1; }));
    }
    EXPECT_TRUE(timers.receivers.isEmpty()) << "timers of " << timers.receivers.join(u' ').toStdString();
}

TEST_F(Check, HugeIntervalNeverComesDue) {
    makeCatalog(1);
    settings->setInteger(QStringLiteral("intervalHours"), std::numeric_limits<qint64>::max());
    AppModel& model = makeModel();
    model.start();
    ASSERT_TRUE(waitUntil([&] { return model.lastChecked().has_value() && clock->sleeping() == 1; }));
    clock->advance(24h * 365 * 100);
    QSignalSpy scanned(model.records()[0], &AppRecord::installedChanged);
    ASSERT_TRUE(waitUntil([&] { return scanned.count() >= 1 && clock->sleeping() == 1; }));
    EXPECT_EQ(totalFeedRequests(), 1);
}

TEST_F(Check, AnAppQuittingCausesOneRescan) {
    makeCatalog(1);
    const QString bundle = install(systemApplications, QStringLiteral("Elsewhere"),
                                   QStringLiteral("labs.other"), QStringLiteral("1.0"));
    auto environment = this->environment();
    const auto monitor = std::make_shared<Platform::ApplicationMonitor>();
    environment.runningApplications = monitor;
    AppModel& model = makeModel(std::move(environment));
    model.start();
    ASSERT_TRUE(waitUntil([&] { return model.lastChecked().has_value(); }));
    RunningChild child(bundle);
    run(model.scanInstalled()); // the pass over the processes that follows picks the new one up, on a worker
    ASSERT_TRUE(waitUntil([&] { return monitor->watches(child.processIdentifier()); }));
    QSignalSpy scanned(model.records()[0], &AppRecord::installedChanged);
    child.stop();
    // Other processes' apps may end meanwhile (tests run in parallel), so at least one.
    ASSERT_TRUE(waitUntil([&] { return scanned.count() >= 1; }));
}

} // namespace
