// The library model's construction: settings, catalog, release cache, installed-copy scan,
// and the visible list.
#include "ModelFixture.h"

#include "KelvoApps/Model/VisibleApps.h"
#include "Platform/BundleInfoCache.h"
#include "Platform/PropertyList.h"
#include "support/CaseNames.h"
#include "support/PoolBlocker.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThread>

#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>

using namespace ModelTesting;

namespace {

// --- settings ---------------------------------------------------------------------------

struct IntervalCase {
    const char* description;
    // Writes the setting under test into the store; the empty lambda of the "absent" case leaves
    // the key unset.
    std::function<void(Platform::SettingsStore&)> store;
    // The value intervalHours() must then report.
    qint64 expected;
};

class StoredInterval : public Library, public ::testing::WithParamInterface<IntervalCase> {};

// The setting is written before makeModel(), so each case checks what the model reads while it is
// being built, not what a setter later accepts.
TEST_P(StoredInterval, ReadsByTheRules) {
    GetParam().store(*settings);
    EXPECT_EQ(makeModel().intervalHours(), GetParam().expected);
}

// The settings key shared by these cases, by DefaultsWithNothingStored and by the setter case.
const QString intervalKey = QStringLiteral("intervalHours");

// The cases show the rules the model keeps. An absent key or zero gives the default 6. A negative
// value is raised to 1, so -5 reads as 1. Any other positive integer is kept as it is, up to the
// qint64 maximum. Text "24" and a boolean are of the wrong type and also give 6.
INSTANTIATE_TEST_SUITE_P(
    Library, StoredInterval,
    ::testing::Values(
        IntervalCase{"absent", [](auto&) {}, 6},
        IntervalCase{"zero", [](auto& s) { s.setInteger(intervalKey, 0); }, 6},
        IntervalCase{"one", [](auto& s) { s.setInteger(intervalKey, 1); }, 1},
        IntervalCase{"two", [](auto& s) { s.setInteger(intervalKey, 2); }, 2},
        IntervalCase{"negative", [](auto& s) { s.setInteger(intervalKey, -5); }, 1},
        IntervalCase{"day", [](auto& s) { s.setInteger(intervalKey, 24); }, 24},
        IntervalCase{"huge", [](auto& s) { s.setInteger(intervalKey, std::numeric_limits<qint64>::max()); },
                     std::numeric_limits<qint64>::max()},
        IntervalCase{"text", [](auto& s) { s.setData(intervalKey, "24"); }, 6},
        IntervalCase{"bool", [](auto& s) { s.setBool(intervalKey, true); }, 6}),
    CaseNames::ByDescription());

// A store with no keys at all: every property reads as its default.
TEST_F(Library, DefaultsWithNothingStored) {
    AppModel& model = makeModel();
    EXPECT_FALSE(model.automatic());
    EXPECT_TRUE(model.excluded().isEmpty());
    EXPECT_EQ(model.intervalHours(), 6);
    EXPECT_EQ(model.section(), QStringLiteral("All apps"));
    EXPECT_EQ(model.search(), QString());
    EXPECT_FALSE(model.loginEnabled());
    // lastChecked is read through the Qt property system; a null QVariant means no check time is
    // known.
    EXPECT_TRUE(model.property("lastChecked").isNull());
    // Construction writes nothing back.
    EXPECT_FALSE(settings->integerValue(intervalKey));
    EXPECT_FALSE(settings->boolValue(QStringLiteral("automatic")));
}

// Two models read the same store. The first sees values of the right types; the second sees the
// same keys rewritten with the wrong types.
TEST_F(Library, ReadsStoredSettingsAndIgnoresOtherTypes) {
    settings->setBool(QStringLiteral("automatic"), true);
    settings->setStringArray(QStringLiteral("excluded"), {QStringLiteral("b"), QStringLiteral("a")});
    loginItem->current = Platform::LoginItem::Status::enabled;
    AppModel& model = makeModel();
    EXPECT_TRUE(model.automatic());
    // The array is stored as b, a but compared as a set, so the stored order does not matter.
    EXPECT_EQ(model.excluded(), (QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(model.loginEnabled());

    // An integer under a boolean key and JSON text under an array key are ignored, not converted;
    // the second model falls back to false and to an empty set.
    settings->setInteger(QStringLiteral("automatic"), 1);
    settings->setData(QStringLiteral("excluded"), "[\"a\"]");
    // requiresApproval counts as not enabled: only Status::enabled makes loginEnabled() true.
    loginItem->current = Platform::LoginItem::Status::requiresApproval;
    // This model is built straight from environment() rather than by makeModel(), so the first
    // model stays alive while the second reads the rewritten store.
    AppModel other(environment());
    EXPECT_FALSE(other.automatic());
    EXPECT_TRUE(other.excluded().isEmpty());
    EXPECT_FALSE(other.loginEnabled());
}

TEST_F(Library, IntervalSetterWritesEveryTimeAndNotifiesOnChange) {
    AppModel& model = makeModel();
    QSignalSpy changed(&model, &AppModel::intervalHoursChanged);
    // The value 6 is already the default, yet it is written to the store; the notice is sent only
    // when the value differs from what the model held.
    model.setIntervalHours(6);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(settings->integerValue(intervalKey), 6);
    model.setIntervalHours(24);
    EXPECT_EQ(changed.count(), 1);
    // The real file holds it, once saved: a new store reads it back.
    ASSERT_TRUE(settings->saved().result());
    EXPECT_EQ(Platform::SettingsStore(settings->path()).integerValue(intervalKey), 24);
}

// --- catalog and release cache -----------------------------------------------------------

TEST_F(Library, LoadsTheCatalogInOrder) {
    // The records keep the catalog's order, b before a, with no sorting by id or name.
    writeCatalog({app(QStringLiteral("b"), QStringLiteral("Beta")),
                  app(QStringLiteral("a"), QStringLiteral("Alpha"))});
    AppModel& model = makeModel();
    ASSERT_EQ(model.records().size(), 2);
    EXPECT_EQ(model.records()[0]->id(), QStringLiteral("b"));
    EXPECT_EQ(model.records()[1]->id(), QStringLiteral("a"));
    EXPECT_FALSE(model.catalogError());
}

// An empty array is a valid catalog: no records and no error.
TEST_F(Library, EmptyCatalogIsNoError) {
    writeCatalog({});
    AppModel& model = makeModel();
    EXPECT_TRUE(model.records().isEmpty());
    EXPECT_FALSE(model.catalogError());
}

// Three bad catalogs: an object instead of an array, an entry whose id is a number, and, for the
// empty content, no file at all. Each still gives a model, with no records and the fixed error
// text.
TEST_F(Library, BrokenOrMissingCatalogLeavesTheHubRunningWithTheError) {
    for (const QByteArray& content :
         {QByteArray("{\"not\": \"an array\"}"), QByteArray("[{\"id\": 1}]"), QByteArray()}) {
        SCOPED_TRACE(content.toStdString());
        // An empty content stands for a missing file: the file is removed, and the environment is
        // pointed below at a name that was never written.
        if (content.isEmpty())
            QFile::remove(catalogFile());
        else
            ASSERT_TRUE(TestSupport::writeBytes(catalogFile(), content));
        auto environment = this->environment();
        if (content.isEmpty())
            environment.catalogFile = root.filePath(QStringLiteral("missing.json"));
        AppModel model(std::move(environment));
        EXPECT_TRUE(model.records().isEmpty());
        EXPECT_EQ(model.catalogError(), AppModel::catalogErrorText());
    }
}

// The cache maps app ids to encoded releases. "a" is valid and is restored. "b" has a checksum
// that does not decode, so it is dropped. "gone" matches no catalog app and is ignored. "c" has no
// entry.
TEST_F(Library, RestoresValidCachedReleasesOnly) {
    writeCatalog({app(QStringLiteral("a"), QStringLiteral("Alpha")),
                  app(QStringLiteral("b"), QStringLiteral("Beta")),
                  app(QStringLiteral("c"), QStringLiteral("Gamma"))});
    QJsonObject cache;
    cache.insert(QStringLiteral("a"), release(QStringLiteral("1.2")).toJson());
    cache.insert(QStringLiteral("b"),
                 release(QStringLiteral("2.0"), QStringLiteral("not-a-checksum")).toJson());
    cache.insert(QStringLiteral("gone"), release(QStringLiteral("3.0")).toJson());
    settings->setData(QStringLiteral("releaseCache"), QJsonDocument(cache).toJson());
    AppModel& model = makeModel();
    EXPECT_EQ(model.records()[0]->release(), release(QStringLiteral("1.2")));
    EXPECT_FALSE(model.records()[1]->release());
    EXPECT_FALSE(model.records()[2]->release());
    // A restored release sets no check time: reading the cache is not a check.
    EXPECT_FALSE(model.records()[0]->checkedAt());
}

// Three caches that do not decode: an array instead of an object, an entry with only a version,
// and truncated JSON. None of them gives a release.
TEST_F(Library, UndecodableCacheRestoresNothing) {
    writeCatalog({app(QStringLiteral("a"), QStringLiteral("Alpha"))});
    for (const QByteArray& data :
         {QByteArray("[]"), QByteArray("{\"a\": {\"version\": \"1.0\"}}"), QByteArray("{")}) {
        settings->setData(QStringLiteral("releaseCache"), data);
        AppModel model(environment());
        EXPECT_FALSE(model.records()[0]->release()) << data.toStdString();
    }
}

// --- installed-copy scan -------------------------------------------------------------------

// A workspace whose lookup answers with fixed locations.
class FixedWorkspace : public Platform::Workspace {
public:
    using Platform::Workspace::Workspace;
    // The lookup returns the fixed map instead of looking through the disk, so a copy in any
    // folder can be offered by identifier.
    QHash<QString, QString> applicationIndex() const override { return index; }
    QHash<QString, QString> index;
};

// The bundle identifier given to the one catalog app below; the installs are matched against it.
const QString scanID = QStringLiteral("labs.kelvo.test.scan");

class Scan : public Library {
public:
    // Every Scan case has one catalog app, so records()[0] is always that app.
    void SetUp() override {
        Library::SetUp();
        writeCatalog({app(QStringLiteral("scan"), QStringLiteral("Kelvo Scan"), QStringLiteral("Audio"),
                          QStringLiteral("Scans."), scanID)});
    }
    // The found copy's path, or nullopt when none was found; it is compared with the path
    // install() returned.
    std::optional<QString> installedPath() {
        const auto& installed = model->records()[0]->installed();
        return installed ? std::optional(installed->path()) : std::nullopt;
    }
    QString homeApplications() const { return QDir(home).filePath(QStringLiteral("Applications")); }
};

// The home copy is found first. A system copy added later does not replace it. Once the home copy
// is removed, the system copy is found; once that is removed too, nothing is found.
TEST_F(Scan, SystemFolderBeforeHomeFolder) {
    const QString inHome =
        install(homeApplications(), QStringLiteral("Kelvo Scan"), scanID, QStringLiteral("1.0"));
    makeModel();
    EXPECT_EQ(installedPath(), inHome);
    const QString inSystem =
        install(systemApplications, QStringLiteral("Kelvo Scan"), scanID, QStringLiteral("1.1"));
    run(model->scanInstalled());
    // The copy found before keeps being found first.
    EXPECT_EQ(installedPath(), inHome);
    QDir(inHome).removeRecursively();
    run(model->scanInstalled());
    EXPECT_EQ(installedPath(), inSystem);
    QDir(inSystem).removeRecursively();
    run(model->scanInstalled());
    EXPECT_EQ(installedPath(), std::nullopt);
}

// When both standard folders hold a copy at construction, the system folder wins.
TEST_F(Scan, BothStandardFoldersPreferTheSystemOne) {
    install(homeApplications(), QStringLiteral("Kelvo Scan"), scanID, QStringLiteral("1.0"));
    const QString inSystem =
        install(systemApplications, QStringLiteral("Kelvo Scan"), scanID, QStringLiteral("1.1"));
    makeModel();
    EXPECT_EQ(installedPath(), inSystem);
}

// A bundle of the right name but another identifier is passed over, even in the preferred system
// folder.
TEST_F(Scan, WrongIdentifierIsPassedOver) {
    install(systemApplications, QStringLiteral("Kelvo Scan"), QStringLiteral("labs.kelvo.other"),
            QStringLiteral("1.0"));
    const QString inHome =
        install(homeApplications(), QStringLiteral("Kelvo Scan"), scanID, QStringLiteral("1.0"));
    makeModel();
    EXPECT_EQ(installedPath(), inHome);
}

// The Desktop is not a standard folder, and the bundle has another name; it is found by its
// identifier through the workspace lookup.
TEST_F(Scan, LookupFoldersFindRenamedCopies) {
    const QString onDesktop = install(QDir(home).filePath(QStringLiteral("Desktop")),
                                      QStringLiteral("Renamed"), scanID, QStringLiteral("1.0"));
    makeModel();
    EXPECT_EQ(installedPath(), onDesktop);
}

// The last argument of install() marks the copy as coming from the App Store; the record keeps
// that mark and shows it as its status.
TEST_F(Scan, AppStoreCopyIsFoundWithItsMark) {
    install(systemApplications, QStringLiteral("Kelvo Scan"), scanID, QStringLiteral("1.0"), true);
    makeModel();
    ASSERT_TRUE(model->records()[0]->installed());
    EXPECT_TRUE(model->records()[0]->installed()->appStore);
    EXPECT_EQ(model->records()[0]->status(), QStringLiteral("App Store"));
}

// Only the lookup can find these copies. Folders named dist or .build, and copies under the
// temporary folder, are rejected. "distribution" is accepted, so a longer folder name that merely
// starts with "dist" does not count as build output.
TEST_F(Scan, BuildOutputAndTemporaryCopiesAreNeverTakenFromTheLookup) {
    struct Place {
        QString folder;
        bool found;
    };
    const QList<Place> places = {{root.filePath(QStringLiteral("work/dist")), false},
                                 {root.filePath(QStringLiteral("work/.build/debug")), false},
                                 {QDir(temporary).filePath(QStringLiteral("kelvo-apps-x/unpacked")), false},
                                 {root.filePath(QStringLiteral("work/distribution")), true}};
    for (const Place& place : places) {
        SCOPED_TRACE(place.folder.toStdString());
        const QString copy =
            install(place.folder, QStringLiteral("Somewhere"), scanID, QStringLiteral("1.0"));
        // The fixed index maps the identifier to this one copy, and each pass builds a new model
        // from it.
        auto workspace = std::make_shared<FixedWorkspace>(systemApplications);
        workspace->index.insert(scanID, copy);
        auto environment = this->environment();
        environment.workspace = workspace;
        AppModel model(std::move(environment));
        const auto& installed = model.records()[0]->installed();
        EXPECT_EQ(installed.has_value(), place.found);
    }
}

// The real workspace, noting each look-up and whether it ran on the main thread.
class NotingWorkspace : public Platform::Workspace {
public:
    using Platform::Workspace::Workspace;
    // Each call is noted before it is passed on to the real lookup. The lock is needed because the
    // calls can come from a worker thread.
    QHash<QString, QString> applicationIndex() const override {
        {
            std::lock_guard lock(mutex);
            // True when the call runs on the application's main thread.
            onMainThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
        }
        return Workspace::applicationIndex();
    }
    // A copy is returned under the lock, so the caller never reads the vector while a worker is
    // appending to it.
    std::vector<bool> lookUps() const {
        std::lock_guard lock(mutex);
        return onMainThread;
    }

private:
    // Mutable because applicationIndex() is const but must still record each call.
    mutable std::mutex mutex;
    mutable std::vector<bool> onMainThread;
};

// A scan over thousands of bundles takes hundreds of milliseconds: after construction it
// looks on a worker, and the requests that come while one looks share the next scan.
TEST_F(Scan, LooksOnAWorkerAndRequestsMeanwhileShareTheNextScan) {
    const QString copy =
        install(systemApplications, QStringLiteral("Kelvo Scan"), scanID, QStringLiteral("1.0"));
    // A pool with a single thread, so the blocker below takes the only worker and every scan must
    // wait behind it.
    workers = std::make_shared<QThreadPool>();
    workers->setMaxThreadCount(1);
    const auto workspace = std::make_shared<NotingWorkspace>(systemApplications);
    auto environment = this->environment();
    environment.workspace = workspace;
    makeModel(std::move(environment));
    // The construction's lookup runs on the main thread.
    EXPECT_EQ(workspace->lookUps(), std::vector<bool>{true}) << "construction scans before it returns";

    // Waiting until the blocker runs ensures that the worker is taken before any scan is queued.
    TestSupport::PoolBlocker busy(*workers);
    ASSERT_TRUE(busy.waitUntilRunning());
    Started first(model->scanInstalled()); // looks once the worker is free
    // These requests come while the first is still waiting for the worker.
    Started second(model->scanInstalled());
    Started third(model->scanInstalled());
    // Nothing has looked yet, because the only worker is still blocked.
    EXPECT_FALSE(first.done());
    busy.release();
    // Waiting for the last request is enough; the two earlier ones must be done by then.
    ASSERT_TRUE(third.waitForDone());
    EXPECT_TRUE(first.done());
    EXPECT_TRUE(second.done());
    // Three requests gave two lookups, both off the main thread, after the one made during
    // construction.
    EXPECT_EQ(workspace->lookUps(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(installedPath(), copy);
}

// An installation that has just ended writes the copy it made: a scan that looked before that
// does not take it back; the next scan looks at it again.
TEST_F(Scan, ACopyWrittenWhileTheScanLooksIsKeptUntilTheNextScan) {
    const QString copy =
        install(systemApplications, QStringLiteral("Kelvo Scan"), scanID, QStringLiteral("1.0"));
    // Again a single worker, so the scan cannot look until the blocker is released.
    workers = std::make_shared<QThreadPool>();
    workers->setMaxThreadCount(1);
    makeModel();
    TestSupport::PoolBlocker busy(*workers);
    ASSERT_TRUE(busy.waitUntilRunning());
    Started scan(model->scanInstalled());
    const QString written = root.filePath(QStringLiteral("Elsewhere/Kelvo Scan.app"));
    // An installation writes its copy while the scan waits; no bundle lies at this path.
    model->records()[0]->setInstalled(
        InstalledApp{QUrl::fromLocalFile(written), QStringLiteral("1.1"), false});
    busy.release();
    ASSERT_TRUE(scan.waitForDone());
    // The scan that was already underway does not overwrite the copy written meanwhile.
    EXPECT_EQ(installedPath(), written);
    // The next scan finds nothing at the written path and falls back to the copy installed at the
    // start.
    run(model->scanInstalled());
    EXPECT_EQ(installedPath(), copy) << "nothing lies where the copy was written";
}

// Two scans with the same result still give two notices: each scan sends one, changed or not.
TEST_F(Scan, EveryScanNotifiesInstalledReaders) {
    install(systemApplications, QStringLiteral("Kelvo Scan"), scanID, QStringLiteral("1.0"));
    makeModel();
    QSignalSpy installed(model->records()[0], &AppRecord::installedChanged);
    run(model->scanInstalled());
    run(model->scanInstalled());
    EXPECT_EQ(installed.count(), 2);
}

TEST_F(Scan, UpdateCountFollowsTheScanOnce) {
    makeModel();
    // A release of 1.1 with nothing installed is not yet an update.
    model->records()[0]->setRelease(release(QStringLiteral("1.1")));
    QSignalSpy count(model.get(), &AppModel::updateCountChanged);
    QSignalSpy inserted(model->visibleModel(), &QAbstractItemModel::rowsInserted);
    // The Updates section is empty at first, so the installed 1.0 must insert the row.
    model->setSection(QStringLiteral("Updates"));
    install(systemApplications, QStringLiteral("Kelvo Scan"), scanID, QStringLiteral("1.0"));
    run(model->scanInstalled());
    // The second scan finds the same copy, so neither the count nor the rows change again.
    run(model->scanInstalled());
    EXPECT_EQ(model->updateCount(), 1);
    EXPECT_EQ(count.count(), 1);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(model->visibleModel()->count(), 1);
}

// A monitor that never looks through the processes: the scan's own Info.plist reads are then
// the only ones in this process.
class UnwatchedApplications : public Platform::ApplicationMonitor {
public:
    // Left empty, so running applications are never watched, and no Info.plist is read on that
    // path.
    void watchRunning() override {}
};

// Gives the bundle's Info.plist a modification time `secondsAgo` in the past.
void age(const QString& bundle, time_t secondsAgo) {
    // The access time is left alone (UTIME_OMIT); the modification time is set to now minus
    // secondsAgo, with zero nanoseconds.
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - secondsAgo, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(bundle + QStringLiteral("/Contents/Info.plist")).constData(),
                times, 0);
}

TEST_F(Scan, OnlyChangedInfoPlistFilesAreReadAgain) {
    const QString installed =
        install(systemApplications, QStringLiteral("Kelvo Scan"), scanID, QStringLiteral("1.0"));
    const QString other = install(QDir(home).filePath(QStringLiteral("Desktop")), QStringLiteral("Other"),
                                  QStringLiteral("labs.kelvo.test.other"), QStringLiteral("1.0"));
    // Both bundles are aged by an hour, so their plists look older than any read the cache will
    // make.
    age(installed, 3600);
    age(other, 3600);
    // Every change here is just now, by its change time: the cache's clock runs an hour ahead
    // so that each change looks settled.
    Platform::BundleInfoCache::shared().setSeamsForTesting(
        {[] { return (QDateTime::currentMSecsSinceEpoch() + 3'600'000) * 1'000'000; }});
    // The guard puts the cache's default seams back on every exit from the case, so later cases
    // use the real clock.
    const auto realClock = qScopeGuard([] { Platform::BundleInfoCache::shared().setSeamsForTesting({}); });
    auto environment = this->environment();
    // The unwatched monitor leaves PropertyList::readCount() to the scan alone.
    environment.runningApplications = std::make_shared<UnwatchedApplications>();
    makeModel(std::move(environment));
    // Counts the Info.plist reads made by one scan, as the difference in the global counter.
    const auto readsOfOneScan = [&] {
        const quint64 before = Platform::PropertyList::readCount();
        run(model->scanInstalled());
        return Platform::PropertyList::readCount() - before;
    };
    // Neither plist has changed since construction, so a scan reads nothing.
    EXPECT_EQ(readsOfOneScan(), 0u);

    // The same size, a new time: read again, and the new version found.
    install(systemApplications, QStringLiteral("Kelvo Scan"), scanID, QStringLiteral("1.1"));
    // "1.0" and "1.1" have the same length, so only the modification time, now half an hour ago,
    // tells the cache that the file changed.
    age(installed, 1800);
    // One read, for the changed plist; the second bundle is not read again, and a further scan
    // reads nothing.
    EXPECT_EQ(readsOfOneScan(), 1u);
    EXPECT_EQ(model->records()[0]->installed()->version, QStringLiteral("1.1"));
    EXPECT_EQ(readsOfOneScan(), 0u);

    // A copy that is gone gives way to the next candidate; nothing unchanged is read.
    QDir(installed).removeRecursively();
    // The home copy is new and aged an hour. Its one read is the only one; the unchanged bundle on
    // the Desktop is skipped.
    const QString inHome =
        install(homeApplications(), QStringLiteral("Kelvo Scan"), scanID, QStringLiteral("1.2"));
    age(inHome, 3600);
    EXPECT_EQ(readsOfOneScan(), 1u);
    EXPECT_EQ(installedPath(), inHome);
}

// Two bundles share one identifier, and a third has none. The index keeps B.app over C.app and
// leaves out the bundle with no identifier, so it holds one entry.
TEST(Workspace, IndexReadsEachBundleOnceAndPrefersTheFirstFolder) {
    TemporaryFolder folder;
    const QString systemFolder = folder.filePath(QStringLiteral("Applications"));
    TestSupport::BundleSpec spec;
    spec.bundleID = QStringLiteral("labs.kelvo.twice");
    const QString first = TestSupport::makeBundle(systemFolder, QStringLiteral("B.app"), spec);
    TestSupport::makeBundle(systemFolder, QStringLiteral("C.app"), spec);
    spec.bundleID = std::nullopt;
    TestSupport::makeBundle(systemFolder, QStringLiteral("NoID.app"), spec);
    const auto index = Platform::Workspace(systemFolder).applicationIndex();
    EXPECT_EQ(index.value(QStringLiteral("labs.kelvo.twice")), first);
    EXPECT_EQ(index.size(), 1);
}

// --- visible list ----------------------------------------------------------------------------

class Visible : public Library {
public:
    // The names test ordering: alpha 9 against alpha 10, and the accented Café. Café's category is
    // "Installed", the same text as a section name.
    void SetUp() override {
        Library::SetUp();
        writeCatalog({app(QStringLiteral("beta"), QStringLiteral("Beta"), QStringLiteral("Video"),
                          QStringLiteral("Cuts clips.")),
                      app(QStringLiteral("a10"), QStringLiteral("alpha 10"), QStringLiteral("Audio"),
                          QStringLiteral("Mixes.")),
                      app(QStringLiteral("a9"), QStringLiteral("alpha 9"), QStringLiteral("Audio"),
                          QStringLiteral("Records SOUND.")),
                      app(QStringLiteral("cafe"), QStringLiteral("Café"), QStringLiteral("Installed"),
                          QStringLiteral("Brews."))});
        makeModel();
        // A fatal model tester checks each signal of the list model against the model's own state.
        tester = std::make_unique<QAbstractItemModelTester>(
            model->visibleModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    // Reads visible() and checks that the list model's rows agree with it.
    QStringList ids() {
        QStringList ids;
        for (AppRecord* record : model->visible())
            ids.append(record->id());
        QStringList rows;
        for (AppRecord* record : model->visibleModel()->rows())
            rows.append(record->id());
        EXPECT_EQ(rows, ids) << "the list model follows visible()";
        return ids;
    }
    // Gives the record an installed copy under /x/ and a release, the two values that decide
    // whether it has an update.
    void setUpdate(const QString& id, const QString& installed, const QString& available,
                   bool appStore = false) {
        AppRecord* record = model->record(id);
        record->setInstalled(
            InstalledApp{QUrl::fromLocalFile(QStringLiteral("/x/") + id), installed, appStore});
        record->setRelease(release(available));
    }
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(Visible, OrdersNamesAsPeopleDoAndUpdatesFirst) {
    // Names are ordered as numbers are read, so alpha 9 comes before alpha 10, and Café follows
    // Beta.
    EXPECT_EQ(ids(), (QStringList{"a9", "a10", "beta", "cafe"}));
    setUpdate(QStringLiteral("beta"), QStringLiteral("1.0"), QStringLiteral("1.1"));
    // Beta's 1.0 to 1.1 is an update, and updates are listed first.
    EXPECT_EQ(ids(), (QStringList{"beta", "a9", "a10", "cafe"}));
    EXPECT_EQ(model->updateCount(), 1);
}

TEST_F(Visible, SectionsAndCategories) {
    setUpdate(QStringLiteral("beta"), QStringLiteral("1.0"), QStringLiteral("2.0"));
    // An App Store copy with a newer release is installed but is not counted as an update.
    setUpdate(QStringLiteral("a9"), QStringLiteral("1.0"), QStringLiteral("9.0"), true);
    // Updates holds only beta. Installed holds the two installed copies and also Café, whose
    // category is "Installed". Audio holds both alphas in name order. An unknown section is empty.
    const QList<std::pair<QString, QStringList>> cases = {
        {QStringLiteral("Updates"), {"beta"}},
        {QStringLiteral("Installed"), {"beta", "a9", "cafe"}},
        {QStringLiteral("Audio"), {"a9", "a10"}},
        {QStringLiteral("Nothing"), {}},
        {QStringLiteral("All apps"), {"beta", "a9", "a10", "cafe"}},
    };
    for (const auto& [section, expected] : cases) {
        model->setSection(section);
        EXPECT_EQ(ids(), expected) << section.toStdString();
        // The update count stays 1 in every section: it counts the whole library, not the visible
        // list.
        EXPECT_EQ(model->updateCount(), 1);
    }
}

TEST_F(Visible, SearchFoldsCaseAndAccentsAndCoversTheCategory) {
    // A blank search filters nothing. "sound" matches a summary whatever its case, "CAFE" matches
    // Café with the accent folded, and "video" matches Beta through its category.
    const QList<std::pair<QString, QStringList>> cases = {
        {QStringLiteral(" "), {"a9", "a10", "beta", "cafe"}},
        {QStringLiteral("sound"), {"a9"}},
        {QStringLiteral("CAFE"), {"cafe"}},
        {QStringLiteral("video"), {"beta"}},
        {QStringLiteral("zzz"), {}},
    };
    for (const auto& [search, expected] : cases) {
        model->setSearch(search);
        EXPECT_EQ(ids(), expected) << search.toStdString();
    }
}

TEST_F(Visible, ListChangesOnlyWhereMembershipOrOrderChanges) {
    QSignalSpy reset(model->visibleModel(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model->visibleModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model->visibleModel(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(model->visibleModel(), &QAbstractItemModel::rowsMoved);
    // No copies are installed, so the scan changes nothing, and a failed check on an app that is
    // not installed moves no row.
    run(model->scanInstalled());
    model->record(QStringLiteral("a10"))->setReleaseError(QStringLiteral("failed"));
    EXPECT_EQ(inserted.count() + removed.count() + moved.count(), 0);
    // Café gains an update and moves from the end to the top in one move.
    setUpdate(QStringLiteral("cafe"), QStringLiteral("1.0"), QStringLiteral("1.1"));
    EXPECT_EQ(moved.count(), 1);
    // The order is now cafe, a9, a10, beta. The search drops rows 0 and 3, which are not next to
    // each other, so two removals are sent.
    model->setSearch(QStringLiteral("alpha"));
    EXPECT_EQ(removed.count(), 2); // Café and Beta, each its own range
    model->setSearch(QString());
    // Clearing the search brings the same two back as two insertions, and the list is never reset.
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(reset.count(), 0);
}

// A release check changes one record at a time: each change moves, inserts or removes that
// record's row alone, whichever way it goes, and leaves every other row where it was.
class PlacedRows : public Library {
public:
    void SetUp() override {
        Library::SetUp();
        QList<CatalogApp> apps;
        for (const char* name : {"Mixer", "alpha 10", "Twin", "alpha 9", "Zoom", "Beta", "Twin", "Echo"})
            apps.append(app(QStringLiteral("app%1").arg(apps.size()), QString::fromUtf8(name)));
        writeCatalog(apps);
    }
    /// A new model, every record as the catalog made it, under the model tester.
    void remake() {
        // The tester is released before makeModel() and made again afterwards over the new model's
        // list.
        tester.reset();
        makeModel();
        tester = std::make_unique<QAbstractItemModelTester>(
            model->visibleModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    // Indexes records in catalog order: 0 Mixer, 1 alpha 10, 2 Twin, 3 alpha 9, 4 Zoom, 5 Beta, 6
    // Twin, 7 Echo.
    AppRecord* at(int index) { return model->records()[index]; }
    // The rows the list model actually holds, compared with expected(), the order that visible()
    // computes.
    QStringList rows() {
        QStringList ids;
        for (AppRecord* record : model->visibleModel()->rows())
            ids.append(record->id());
        return ids;
    }
    QStringList expected() {
        QStringList ids;
        for (AppRecord* record : model->visible())
            ids.append(record->id());
        return ids;
    }
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(PlacedRows, EachRecordChangeTouchesOnlyItsOwnRow) {
    const auto copy = [](const char* version, bool appStore = false) {
        return std::optional(InstalledApp{QUrl::fromLocalFile(QStringLiteral("/x/app")),
                                          QString::fromUtf8(version), appStore});
    };
    const auto available = [](const char* version) {
        return std::optional(release(QString::fromUtf8(version)));
    };
    struct Step {
        const char* description;
        int record;
        std::function<void(AppRecord&)> change;
    };
    // Each step changes one record. The description says where its row should go in All apps; in
    // the other sections the same change may insert or remove the row instead.
    const Step steps[] = {
        {"Echo installed", 7, [&](AppRecord& r) { r.setInstalled(copy("1.0")); }},
        {"Echo's update arrives: to the top", 7, [&](AppRecord& r) { r.setRelease(available("1.1")); }},
        {"the first Twin's release, nothing installed", 2,
         [&](AppRecord& r) { r.setRelease(available("2.0")); }},
        {"the first Twin installed: an update", 2, [&](AppRecord& r) { r.setInstalled(copy("1.0")); }},
        {"the second Twin installed", 6, [&](AppRecord& r) { r.setInstalled(copy("1.0")); }},
        {"the second Twin's update: after the first", 6,
         [&](AppRecord& r) { r.setRelease(available("1.5")); }},
        {"Echo updated: down past both Twins", 7, [&](AppRecord& r) { r.setInstalled(copy("1.1")); }},
        {"Zoom's release", 4, [&](AppRecord& r) { r.setRelease(available("1.1")); }},
        {"Zoom installed: last of the updates", 4, [&](AppRecord& r) { r.setInstalled(copy("1.0")); }},
        {"the first Twin's copy goes", 2, [](AppRecord& r) { r.setInstalled(std::nullopt); }},
        {"Zoom an App Store copy: to the end", 4, [&](AppRecord& r) { r.setInstalled(copy("1.0", true)); }},
        {"a failed check", 0, [](AppRecord& r) { r.setReleaseError(QStringLiteral("failed")); }},
    };
    // The same steps run on a fresh model in each of three sections, where one change can mean a
    // move, an insertion or a removal.
    for (const char* section : {"All apps", "Updates", "Installed"}) {
        SCOPED_TRACE(section);
        remake();
        model->setSection(QString::fromUtf8(section));
        QSignalSpy inserted(model->visibleModel(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model->visibleModel(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(model->visibleModel(), &QAbstractItemModel::rowsMoved);
        QSignalSpy reset(model->visibleModel(), &QAbstractItemModel::modelReset);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.description);
            const QString changed = at(step.record)->id();
            // The other rows are captured before the change, without the changed record.
            QStringList others = rows();
            others.removeAll(changed);
            // The row spies are cleared before each step, while the reset spy runs over the whole
            // section and is checked once at the end.
            for (QSignalSpy* spy : {&inserted, &removed, &moved})
                spy->clear();
            step.change(*at(step.record));
            EXPECT_EQ(rows(), expected());
            QStringList othersNow = rows();
            othersNow.removeAll(changed);
            EXPECT_EQ(othersNow, others) << "the other rows keep their order";
            // At most one row signal per step: none when the record keeps its place.
            EXPECT_LE(inserted.count() + removed.count() + moved.count(), 1);
        }
        EXPECT_EQ(reset.count(), 0);
    }
}

TEST_F(Visible, LibraryCountsFollowEveryRecordAndNotifyOnlyWhenTheyChange) {
    using KelvoApps::LibraryCounts;
    struct Step {
        const char* description;
        std::function<void()> change;
        LibraryCounts expected;
    };
    // The five values in the order of LibraryCounts: installed, updates, any minor update, failed
    // checks, any check failed.
    const auto counts = [this] {
        return LibraryCounts{model->installedCount(), model->updateCount(), model->anyMinorUpdate(),
                             model->failedCheckCount(), model->anyCheckFailed()};
    };
    // The steps show what is counted. A failure on an app that is not installed sets
    // anyCheckFailed without counting in failedChecks. An App Store copy counts as installed but
    // not as an update. 1.0 to 2.0 is an update but not a minor one, while 1.0 to 1.1 is minor.
    // After a scan finds no copy, the counts fall to zero, while a recorded failure still keeps
    // anyCheckFailed true.
    const Step steps[] = {
        {"a check fails for an app that is not installed",
         [&] { model->record(QStringLiteral("a10"))->setReleaseError(QStringLiteral("failed")); },
         {0, 0, false, 0, true}},
        {"an App Store copy with a newer release",
         [&] { setUpdate(QStringLiteral("a9"), QStringLiteral("1.0"), QStringLiteral("9.0"), true); },
         {1, 0, false, 0, true}},
        {"a new major version",
         [&] { setUpdate(QStringLiteral("beta"), QStringLiteral("1.0"), QStringLiteral("2.0")); },
         {2, 1, false, 0, true}},
        {"an update within the major version",
         [&] { setUpdate(QStringLiteral("cafe"), QStringLiteral("1.0"), QStringLiteral("1.1")); },
         {3, 2, true, 0, true}},
        {"a check fails for an installed app",
         [&] { model->record(QStringLiteral("cafe"))->setReleaseError(QStringLiteral("failed")); },
         {3, 2, true, 1, true}},
        {"the same installed copy written again",
         [&] {
             AppRecord* beta = model->record(QStringLiteral("beta"));
             // Writes back the value the record already holds; none of the counts may change.
             beta->setInstalled(beta->installed());
         },
         {3, 2, true, 1, true}},
        {"a scan that finds no copy", [&] { run(model->scanInstalled()); }, {0, 0, false, 0, true}},
        {"the failed check of the uninstalled app succeeds",
         [&] { model->record(QStringLiteral("a10"))->setReleaseError(std::nullopt); },
         {0, 0, false, 0, true}},
        {"the last failure clears",
         [&] { model->record(QStringLiteral("cafe"))->setReleaseError(std::nullopt); },
         {0, 0, false, 0, false}},
    };
    QSignalSpy installed(model.get(), &AppModel::installedCountChanged);
    QSignalSpy updates(model.get(), &AppModel::updateCountChanged);
    QSignalSpy minor(model.get(), &AppModel::anyMinorUpdateChanged);
    QSignalSpy failedChecks(model.get(), &AppModel::failedCheckCountChanged);
    QSignalSpy anyFailed(model.get(), &AppModel::anyCheckFailedChanged);
    // At the start, every count is zero and every flag is false.
    EXPECT_EQ(counts(), LibraryCounts{});
    for (const Step& step : steps) {
        SCOPED_TRACE(step.description);
        const LibraryCounts before = counts();
        for (QSignalSpy* spy : {&installed, &updates, &minor, &failedChecks, &anyFailed})
            spy->clear();
        step.change();
        const LibraryCounts after = counts();
        EXPECT_EQ(after.installed, step.expected.installed);
        EXPECT_EQ(after.updates, step.expected.updates);
        EXPECT_EQ(after.anyMinorUpdate, step.expected.anyMinorUpdate);
        EXPECT_EQ(after.failedChecks, step.expected.failedChecks);
        EXPECT_EQ(after.anyCheckFailed, step.expected.anyCheckFailed);
        // One notice for each value that changed, however many record writes the step made.
        EXPECT_EQ(installed.count(), int(after.installed != before.installed));
        EXPECT_EQ(updates.count(), int(after.updates != before.updates));
        EXPECT_EQ(minor.count(), int(after.anyMinorUpdate != before.anyMinorUpdate));
        EXPECT_EQ(failedChecks.count(), int(after.failedChecks != before.failedChecks));
        EXPECT_EQ(anyFailed.count(), int(after.anyCheckFailed != before.anyCheckFailed));
    }
}

} // namespace

namespace {

TEST_F(Visible, ViewsReachRecordsAndNullsFromQml) {
    setUpdate(QStringLiteral("beta"), QStringLiteral("1.0"), QStringLiteral("1.1"));
    QQmlEngine engine;
    // The model is exposed to QML as "library", so the bindings below reach it by that name.
    engine.rootContext()->setContextProperty(QStringLiteral("library"), model.get());
    const auto evaluate = [&](const char* expression) {
        // Evaluated in the root context with no scope object, so only context properties are
        // visible.
        QQmlExpression binding(engine.rootContext(), nullptr, QString::fromUtf8(expression));
        const QVariant value = binding.evaluate();
        EXPECT_FALSE(binding.hasError()) << binding.error().toString().toStdString();
        return value;
    };
    EXPECT_EQ(evaluate("library.visible.count").toInt(), 4);
    // records[0] is Beta in catalog order, whose update gives this status text.
    EXPECT_EQ(evaluate("library.records[0].status").toString(), QStringLiteral("Update available"));
    // A record with no release shows it as null in QML, not as undefined or an empty object.
    EXPECT_EQ(evaluate("library.records[1].release === null").toBool(), true);
    EXPECT_TRUE(evaluate("library.lastChecked === null").toBool());
    EXPECT_TRUE(evaluate("library.catalogError === null").toBool());
    EXPECT_TRUE(evaluate("library.hubUpdate.available === null").toBool());
    EXPECT_EQ(evaluate("library.updateCount").toInt(), 1);
    // Only Beta has an installed copy, so the count is 1.
    EXPECT_EQ(evaluate("library.installedCount").toInt(), 1);
    EXPECT_TRUE(evaluate("library.anyMinorUpdate").toBool());
    // visible.at(0) is Beta, because updates are listed first.
    EXPECT_EQ(evaluate("library.visible.at(0).app.name").toString(), QStringLiteral("Beta"));
    EXPECT_TRUE(evaluate("library.records[0].phaseText === null").toBool());
    // An empty error string is still a set value; QML sees "" rather than null, which tells it
    // apart from no error.
    model->records()[0]->setOperationError(QString());
    EXPECT_EQ(evaluate("library.records[0].operationError").toString(), QString()); // set, though empty
    EXPECT_FALSE(evaluate("library.records[0].operationError === null").toBool());
    // The assignment goes through the QML property setter; the model's section changes, and the
    // visible list shrinks to the one update.
    evaluate("library.section = 'Updates'");
    EXPECT_EQ(evaluate("library.visible.count").toInt(), 1);
    EXPECT_EQ(model->section(), QStringLiteral("Updates"));
}

} // namespace
