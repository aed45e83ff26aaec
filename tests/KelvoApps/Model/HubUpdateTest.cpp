// The hub's self-update model against its feed and real signed hub archives served on
// loopback, with the running hub played by a bundle in a temporary folder.
#include "KelvoApps/Model/HubUpdate.h"

#include "KelvoBuildConfig.h"
#include "Platform/CodeSignature.h"
#include "Platform/MainBundle.h"
#include "Platform/SettingsStore.h"
#include "support/FileHelpers.h"
#include "support/HttpsTestServer.h"
#include "support/PoolBlocker.h"
#include "support/SignedBundles.h"
#include "support/TemporaryFolder.h"
#include "support/ZipWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace {

using namespace TestSupport;

// Every bundle built here, the running hub and the published archives alike, carries this bundle
// ID.
const QString hubID = QStringLiteral("labs.kelvo.apps");
const QString upToDate = QStringLiteral("Kelvo Hub is up to date.");

// The expected status texts are built here in the exact wording the model is expected to show.
QString available(const char* version) {
    return QStringLiteral("Kelvo Hub %1 is available.").arg(QLatin1String(version));
}

QString ready(const char* version) {
    return QStringLiteral("Version %1 is ready. Choose Restart to Update whenever you\u2019re ready.")
        .arg(QLatin1String(version));
}

/// A hub whose executable records in `marker` which copy ran, when a marker is given.
BundleSpec hubSpec(const QString& version, const QString& marker = {}) {
    BundleSpec spec;
    spec.bundleID = hubID;
    spec.version = version;
    spec.executableName = QStringLiteral("Kelvo Hub");
    // With a marker, the executable becomes a shell script. It writes its version to marker.part
    // and then renames that file to the marker, so a reader never sees a half-written file.
    // Without a marker, BundleSpec's default executable content is kept.
    if (!marker.isEmpty())
        spec.executableContent =
            QStringLiteral("#!/bin/sh\nprintf '%s\\n' %1 > '%2.part' && mv '%2.part' '%2'\n")
                .arg(version, marker)
                .toUtf8();
    return spec;
}

/// The maker's web host serving the hub's feed and the download host serving its archives,
/// counting the requests each gets. An archive can be held back until release() is called.
class HubServer {
public:
    HubServer() {
        // Both routes run on the server's own threads. That is why the counters and hold flags are
        // atomics and the feed and archives sit behind the mutex.
        server.server().Get("/kelvo-hub/latest.json",
                            [this](const httplib::Request&, httplib::Response& res) {
                                // The request is counted before the hold, so a test can see that
                                // the fetch arrived while it is still stalled.
                                ++feedRequests;
                                // The handler polls every 5 ms. isStopping lets a server that is
                                // shutting down end the loop instead of waiting forever on a flag
                                // nobody clears.
                                while (feedHeld && !server.isStopping())
                                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                std::lock_guard lock(mutex);
                                // An empty feed, as left by announceNothing, answers 404. The
                                // failure test expects the model to report that as a download
                                // error.
                                if (feed.empty())
                                    res.status = 404;
                                else
                                    res.set_content(feed, "application/json");
                            });
        // The pattern captures the text between "hub-" and ".zip", for example "/hub-2.0.zip"
        // gives "2.0", which is the key publish stored the archive under.
        server.server().Get(R"(/hub-(.+)\.zip)", [this](const httplib::Request& req, httplib::Response& res) {
            ++downloads;
            std::lock_guard lock(mutex);
            const auto found = archives.find(req.matches[1].str());
            if (found == archives.end()) {
                res.status = 404;
                return;
            }
            // The provider captures its own QByteArray by value. A later publish that replaces the
            // map entry therefore does not change a download already under way.
            const QByteArray bytes = found->second;
            res.set_chunked_content_provider(
                "application/zip", [this, bytes](size_t offset, httplib::DataSink& sink) {
                    // Each chunk waits while held is set. The request has already been counted, so
                    // a test can watch downloads reach 1 while no body has arrived.
                    while (held && !server.isStopping())
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    // All remaining bytes are written from the offset in one call. The next call,
                    // with the offset at the end, closes the sink; an empty archive closes it at
                    // once.
                    if (offset < size_t(bytes.size()))
                        sink.write(bytes.constData() + offset, size_t(bytes.size()) - offset);
                    else
                        sink.done();
                    return true;
                });
        });
    }

    /// Publishes `archive` as version `version` and announces it in the feed, with
    /// `sha256` instead of the archive's own digest when given.
    void publish(const QString& version, const QByteArray& archive, const QString& sha256 = {}) {
        // The archive URL names the configured download host, while the feed itself is served from
        // the web host path. The model therefore has to follow the published URL.
        const QString url = HttpsTestServer::url(QString::fromLatin1(KelvoBuildConfig::downloadHost),
                                                 QStringLiteral("/hub-%1.zip").arg(version))
                                .toString();
        // A non-empty sha256 argument replaces the real digest. This lets a test announce a
        // checksum the archive cannot match.
        const QJsonObject release{{"version", version},
                                  {"url", url},
                                  {"notes", "Notes"},
                                  {"sha256", sha256.isEmpty() ? hexDigest(archive) : sha256}};
        std::lock_guard lock(mutex);
        // Older archives stay downloadable, but the feed is overwritten, so only the last
        // published version is announced.
        archives[version.toStdString()] = archive;
        feed = QJsonDocument(release).toJson().toStdString();
    }
    void announceNothing() {
        std::lock_guard lock(mutex);
        feed.clear();
    }

    HttpsTestServer server;
    std::atomic<int> feedRequests{0};
    std::atomic<int> downloads{0};
    std::atomic<bool> held{false};
    /// The feed answers only once this is cleared.
    std::atomic<bool> feedHeld{false};

private:
    std::mutex mutex;
    std::string feed;
    std::map<std::string, QByteArray> archives;
};

/// Runs `task` to its end in a nested event loop and answers its exception, if any. (QCoro's own
/// waitFor never returns from a task that throws.)
std::exception_ptr finish(QCoro::Task<> task) {
    // done and error are captured by reference. Calling run() starts the coroutine, which may
    // finish at once or suspend. qWaitFor then spins the event loop for up to 60 s until it ends.
    bool done = false;
    std::exception_ptr error;
    const auto run = [&]() -> QCoro::Task<> {
        try {
            co_await task;
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    run();
    if (!QTest::qWaitFor([&] { return done; }, 60000))
        ADD_FAILURE() << "the task never ended";
    return error;
}

/// The running hub "Kelvo Hub.app" in Apps/, a private temporary folder, and the settings file.
class HubUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tmp folder is made first and TMPDIR is then pointed at it. Work folders and swap
        // scripts therefore land where temporaryEntries can count them, and the old value is
        // restored in TearDown.
        ASSERT_TRUE(QDir().mkpath(temporary()));
        oldTmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temporary()));
        // The model is meant to treat this 1.5 bundle in Apps/ as the running hub, through the
        // MainBundle path override. Tests that need another version rebuild it in place.
        runningHub = makeBundle(folder.filePath("Apps"), "Kelvo Hub.app", hubSpec("1.5"));
        Platform::MainBundle::setPathForTesting(runningHub);
    }
    void TearDown() override {
        Platform::MainBundle::setPathForTesting(std::nullopt);
        qputenv("TMPDIR", oldTmpdir);
    }

    QString temporary() const { return folder.filePath("tmp"); }
    QStringList temporaryEntries() const { return entriesOf(temporary()); }

    /// A signed hub of `version`, zipped as the maker publishes it.
    QByteArray hubArchive(const QString& version, const QString& marker = {}) {
        // Each archive gets a numbered source folder from made. Two archives of the same version,
        // as in the failure test, therefore never overwrite each other.
        const QString source = folder.filePath(QStringLiteral("source-%1").arg(++made));
        const QString app = makeSignedBundle(source, "Kelvo Hub.app", hubSpec(version, marker));
        ZipWriter zip(source + ".zip");
        zip.addTree(app, "Kelvo Hub.app");
        zip.finish();
        return readBytes(source + ".zip");
    }

    std::unique_ptr<HubUpdate> makeModel(std::shared_ptr<QThreadPool> workers = nullptr) {
        HubUpdate::Environment environment;
        environment.settings = settings;
        // The network configuration comes from the test server so the model's requests reach it.
        // workers stays null unless a test supplies its own pool.
        environment.network = hub.server.sessionConfiguration();
        environment.workers = std::move(workers);
        return std::make_unique<HubUpdate>(std::move(environment));
    }

    /// Runs one check to its end.
    static void checkAndWait(HubUpdate& model, bool manual = false, bool download = false) {
        // The assertion that checking() turns true at once makes a check the model ignored fail
        // here. Because the helper returns void, a failed assertion ends only the helper, not the
        // calling test.
        model.check(manual, download);
        ASSERT_TRUE(model.checking());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.checking(); }, 60000));
    }

    TemporaryFolder folder;
    QByteArray oldTmpdir;
    QString runningHub;
    HubServer hub;
    std::shared_ptr<Platform::SettingsStore> settings =
        std::make_shared<Platform::SettingsStore>(folder.filePath("settings.json"));
    int made = 0;
};

struct CheckCase {
    const char* name;
    const char* runningVersion; ///< nullptr: the bundle states none
    const char* feedVersion;
    bool automatic;
    bool download;
    QString status;
    const char* available; ///< nullptr: none
    int downloads;
};

// Parameterised test output names each case by its name field instead of dumping its bytes.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class HubUpdateCheck : public HubUpdateTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(HubUpdateCheck, ReportsTheFeedAndPreparesOnlyWhenAsked) {
    const CheckCase c = GetParam();
    // The 1.5 bundle from SetUp is replaced by one whose version comes from the case. A null
    // runningVersion leaves the version out, and the model is expected to show "Unknown".
    ASSERT_TRUE(QDir(runningHub).removeRecursively());
    BundleSpec running = hubSpec("1.0");
    running.version = c.runningVersion ? std::optional(QString::fromLatin1(c.runningVersion)) : std::nullopt;
    makeBundle(folder.filePath("Apps"), "Kelvo Hub.app", running);
    settings->setBool("automaticHubUpdates", c.automatic);
    hub.publish(c.feedVersion, hubArchive(c.feedVersion));
    const auto model = makeModel();
    EXPECT_EQ(model->version(), c.runningVersion ? QString::fromLatin1(c.runningVersion) : "Unknown");
    EXPECT_EQ(model->automatic(), c.automatic);

    // The case's download flag is passed as both the manual and the download argument of check.
    checkAndWait(*model, c.download, c.download);

    EXPECT_EQ(model->status(), c.status);
    EXPECT_EQ(model->availableVariant(),
              c.available ? QVariant(QString::fromLatin1(c.available)) : QVariant::fromValue(nullptr));
    EXPECT_EQ(model->availableRelease().has_value(), c.available != nullptr);
    EXPECT_EQ(hub.downloads, c.downloads);
    EXPECT_EQ(model->hasPreparedUpdate(), c.downloads == 1);
    // A prepared copy lives in a temporary folder whose name starts with "kelvo-apps-". The count
    // must therefore equal the number of downloads, 0 or 1.
    const QStringList workFolders = temporaryEntries().filter(QRegularExpression("^kelvo-apps-"));
    EXPECT_EQ(workFolders.size(), c.downloads) << "only a prepared copy keeps its work folder";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HubUpdateCheck,
    ::testing::Values(CheckCase{"lower", "1.5", "1.4", true, false, upToDate, nullptr, 0},
                      CheckCase{"equal", "1.5", "1.5.0", true, false, upToDate, nullptr, 0},
                      CheckCase{"unknownRunningVersion", nullptr, "9.0", true, false, upToDate, nullptr, 0},
                      CheckCase{"newerAutomatic", "1.5", "2.0", true, false, ready("2.0"), "2.0", 1},
                      CheckCase{"newerNotAutomatic", "1.5", "2.0", false, false, available("2.0"), "2.0", 0},
                      CheckCase{"newerDownloadAsked", "1.5", "2.0", false, true, ready("2.0"), "2.0", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HubUpdateTest, APreparedVersionIsNotDownloadedAgainAndLeavesWhenTheFeedMovesOn) {
    hub.publish("2.0", hubArchive("2.0"));
    const auto model = makeModel();
    checkAndWait(*model);
    ASSERT_TRUE(model->hasPreparedUpdate());
    const QStringList firstCopy = temporaryEntries();

    // A manual check that asks to download the version already prepared reuses that copy. The
    // download count and the temporary entries stay as they were.
    checkAndWait(*model, true, true);
    EXPECT_EQ(hub.downloads, 1);
    EXPECT_EQ(model->status(), ready("2.0"));
    EXPECT_EQ(temporaryEntries(), firstCopy);

    // Moving the feed to 2.1 downloads again and leaves exactly one entry: the 2.0 copy is
    // replaced, not kept alongside.
    hub.publish("2.1", hubArchive("2.1"));
    checkAndWait(*model);
    EXPECT_EQ(hub.downloads, 2);
    EXPECT_EQ(model->status(), ready("2.1"));
    EXPECT_EQ(model->availableVariant(), QVariant("2.1"));
    EXPECT_EQ(temporaryEntries().size(), 1);
    EXPECT_NE(temporaryEntries(), firstCopy) << "the copy of 2.0 was deleted";

    // A feed offering 1.0, older than the running 1.5, removes the prepared copy and clears the
    // available version.
    hub.publish("1.0", hubArchive("1.0"));
    checkAndWait(*model);
    EXPECT_EQ(model->status(), upToDate);
    EXPECT_FALSE(model->hasPreparedUpdate());
    EXPECT_EQ(model->availableVariant(), QVariant::fromValue(nullptr));
    EXPECT_TRUE(temporaryEntries().isEmpty());
}

TEST_F(HubUpdateTest, FailuresReportTheErrorUnlessSomethingIsPrepared) {
    const auto model = makeModel();
    hub.announceNothing();
    // The 404 from an empty feed surfaces as this error text because nothing is prepared yet.
    checkAndWait(*model);
    EXPECT_EQ(model->status(),
              "Couldn\u2019t check or download the update. The update could not be downloaded.");

    const QByteArray archive = hubArchive("2.0");
    // The digest of the archive with "x" appended cannot be the archive's own digest. The release
    // is still reported as available, but the download is thrown away along with its work folder.
    hub.publish("2.0", archive, hexDigest(archive + "x"));
    checkAndWait(*model);
    EXPECT_EQ(model->status(),
              "Couldn\u2019t check or download the update. The downloaded update did not match its "
              "published checksum.");
    EXPECT_EQ(model->availableVariant(), QVariant("2.0")) << "the release was found";
    EXPECT_FALSE(model->hasPreparedUpdate());
    EXPECT_TRUE(temporaryEntries().isEmpty());

    hub.publish("2.0", archive);
    checkAndWait(*model);
    ASSERT_TRUE(model->hasPreparedUpdate());
    // With 2.0 prepared, a failing check keeps the ready text instead of showing the error.
    hub.announceNothing();
    checkAndWait(*model);
    EXPECT_EQ(model->status(), ready("2.0"));
    EXPECT_TRUE(model->hasPreparedUpdate());
}

TEST_F(HubUpdateTest, ACheckWhileOneRunsChangesNothing) {
    settings->setBool("automaticHubUpdates", false);
    hub.publish("2.0", hubArchive("2.0"));
    const auto model = makeModel();
    QSignalSpy statuses(model.get(), &HubUpdate::statusChanged);
    // The first call starts a check. The second arrives while it runs and is dropped whole, its
    // manual and download flags included. The status stays empty because the ignored call sets no
    // checking text.
    model->check(false, false);
    model->check(true, true);
    EXPECT_EQ(model->status(), QString()) << "no checking text for the ignored request";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->checking(); }, 60000));
    EXPECT_EQ(model->status(), available("2.0"));
    // statusChanged fires only once, for the result. With automatic updates off and the download
    // wish dropped, nothing is fetched beyond the single feed request.
    EXPECT_EQ(statuses.count(), 1);
    EXPECT_EQ(hub.feedRequests, 1);
    EXPECT_EQ(hub.downloads, 0) << "the download wish was not remembered";
}

TEST_F(HubUpdateTest, SwitchingAutomaticOffDuringTheDownloadDeletesIt) {
    hub.publish("2.0", hubArchive("2.0"));
    const auto model = makeModel();
    // Holding the archive stalls the download after its request is counted, so the status can be
    // read mid-download.
    hub.held = true;
    model->check(false, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.downloads == 1; }, 60000));
    EXPECT_EQ(model->status(), "Downloading Kelvo Hub 2.0\u2026");
    // Turning automatic updates off during the download stores false at once. When the download is
    // later let through, its copy is deleted and only the availability text remains.
    model->setAutomatic(false);
    EXPECT_EQ(settings->boolValue("automaticHubUpdates"), false);
    hub.held = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->checking(); }, 60000));
    EXPECT_EQ(model->status(), available("2.0"));
    EXPECT_FALSE(model->hasPreparedUpdate());
    EXPECT_TRUE(temporaryEntries().isEmpty());
}

TEST_F(HubUpdateTest, EveryAssignmentOfAutomaticStoresItShowsTheReadyTextAndChecks) {
    hub.publish("2.0", hubArchive("2.0"));
    const auto model = makeModel();
    checkAndWait(*model);
    ASSERT_TRUE(model->hasPreparedUpdate());
    // Removing the stored value, then running a failing check with 2.0 prepared, leaves the ready
    // text on screen before automatic is assigned.
    settings->remove("automaticHubUpdates");
    hub.announceNothing();
    checkAndWait(*model);
    ASSERT_EQ(model->status(), ready("2.0"));

    QSignalSpy changes(model.get(), &HubUpdate::automaticChanged);
    model->setAutomatic(true);
    // No automaticChanged is emitted because the value stays true. The assignment still writes it
    // to the store and starts a check.
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(settings->boolValue("automaticHubUpdates"), true);
    EXPECT_TRUE(model->checking()) << "switching on starts a check";
    hub.publish("2.0", hubArchive("2.0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->checking(); }, 60000));
    EXPECT_EQ(model->status(), ready("2.0"));
    // Republishing the same version while the check runs does not fetch it again: the prepared
    // copy is kept.
    EXPECT_EQ(hub.downloads, 1) << "the prepared version is kept";

    model->setAutomatic(false);
    // Turning it off changes the value, so the signal fires once. Unlike switching on, it starts
    // no check.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(model->checking());
    EXPECT_EQ(makeModel()->automatic(), false) << "read back from the store";
}

TEST_F(HubUpdateTest, FinishForQuitWithNothingPreparedDoesNothing) {
    const auto model = makeModel();
    // finish answers a null exception pointer, so EXPECT_FALSE checks that the quit completed
    // without throwing.
    EXPECT_FALSE(finish(model->finishForQuit()));
    EXPECT_TRUE(temporaryEntries().isEmpty());
    // Once the quit has begun, check() is refused outright: checking stays false and no status
    // text is set.
    model->check(true, true);
    EXPECT_FALSE(model->checking()) << "no check starts once the quit has begun";
    EXPECT_EQ(model->status(), QString());
}

TEST_F(HubUpdateTest, FinishForQuitDeletesTheCopyWhenNeitherAutomaticNorRestart) {
    // Automatic updates are off and no restart is requested, so the quit deletes the copy and
    // writes no script.
    settings->setBool("automaticHubUpdates", false);
    hub.publish("2.0", hubArchive("2.0"));
    const auto model = makeModel();
    checkAndWait(*model, true, true);
    ASSERT_TRUE(model->hasPreparedUpdate());
    EXPECT_FALSE(finish(model->finishForQuit()));
    EXPECT_FALSE(model->hasPreparedUpdate());
    EXPECT_TRUE(temporaryEntries().isEmpty()) << "no copy and no swap script";
    EXPECT_EQ(model->status(), ready("2.0")) << "the status line is left as it was";
}

TEST_F(HubUpdateTest, FinishForQuitHandsTheCopyToTheSwapScript) {
    hub.publish("2.0", hubArchive("2.0"));
    const auto model = makeModel();
    checkAndWait(*model);
    ASSERT_TRUE(model->hasPreparedUpdate());
    const QString workFolder = temporaryEntries().constFirst();
    EXPECT_FALSE(finish(model->finishForQuit()));
    EXPECT_FALSE(model->hasPreparedUpdate());
    // The script is named after its work folder plus this process's id, for example "kelvo-apps-x"
    // with pid 42 gives "kelvo-apps-x-42.sh".
    EXPECT_EQ(temporaryEntries(),
              (QStringList{workFolder, QStringLiteral("%1-%2.sh").arg(workFolder).arg(::getpid())}))
        << "the copy now belongs to the script, which waits for this process to end";
}

TEST_F(HubUpdateTest, FinishForQuitThrowsAndKeepsTheCopyWhenABackupIsInTheWay) {
    hub.publish("2.0", hubArchive("2.0"));
    const auto model = makeModel();
    checkAndWait(*model);
    // A folder at the hub's path plus ".bak" is expected to make finishForQuit fail with
    // readOnlyLocation before any script is written.
    ASSERT_TRUE(QDir().mkpath(runningHub + ".bak"));
    model->setRestartRequested(true);
    EXPECT_TRUE(Kelvo::isError(finish(model->finishForQuit()), KelvoSelfUpdaterError::readOnlyLocation));
    EXPECT_TRUE(model->hasPreparedUpdate());
    EXPECT_EQ(temporaryEntries().size(), 1) << "the copy stays, and no script was written";
    EXPECT_TRUE(model->restartRequested());
}

// The quit arrives while a check deletes a copy the feed no longer offers: it waits for the
// deletion and then finds nothing to hand to the swap script.
TEST_F(HubUpdateTest, FinishForQuitDuringTheDeletionOfAnOutdatedCopyWaitsForIt) {
    // With a single worker thread, queued tasks run strictly one after another. The blocker can
    // therefore hold back the deletion that queues behind it.
    const auto workers = std::make_shared<QThreadPool>();
    workers->setMaxThreadCount(1);
    hub.publish("2.0", hubArchive("2.0"));
    const auto model = makeModel(workers);
    checkAndWait(*model);
    ASSERT_TRUE(model->hasPreparedUpdate());
    const QString copy = QDir(temporary()).filePath(temporaryEntries().constFirst());

    hub.publish("1.0", hubArchive("1.0"));
    // The second check's feed request stalls on the server while it occupies the only worker, so
    // the blocker queues behind it.
    hub.feedHeld = true;
    model->check(false, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.feedRequests == 2; }, 60000));
    // The feed's fetch holds the one worker; the deletion will queue behind the blocker.
    TestSupport::PoolBlocker blocker(*workers);
    hub.feedHeld = false;
    // The blocker runs only after the feed fetch has finished, and the check's deletion of the
    // outdated copy is queued behind it.
    ASSERT_TRUE(blocker.waitUntilRunning());
    // A few event-loop rounds let the check reach the point where it waits for the deletion.
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    EXPECT_TRUE(model->hasPreparedUpdate()) << "the copy is listed until its folder is gone";
    EXPECT_TRUE(QFileInfo::exists(copy));

    bool quitDone = false;
    std::exception_ptr quitError;
    // Written out inline instead of with finish(), so the test can look at quitDone before
    // anything is released.
    const auto quit = [&]() -> QCoro::Task<> {
        try {
            co_await model->finishForQuit();
        } catch (...) {
            quitError = std::current_exception();
        }
        quitDone = true;
    };
    quit();
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    EXPECT_FALSE(quitDone) << "the quit waits for the check, which waits for the deletion";

    // Releasing the blocker lets the deletion run. The check then ends with the up-to-date text,
    // and only after that does the quit go on.
    blocker.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return quitDone; }, 60000));
    EXPECT_FALSE(quitError);
    EXPECT_FALSE(model->hasPreparedUpdate());
    EXPECT_FALSE(model->checking());
    EXPECT_TRUE(temporaryEntries().isEmpty()) << "no copy and no swap script";
    EXPECT_EQ(model->status(), upToDate);
}

TEST_F(HubUpdateTest, FinishForQuitCancelsARunningDownloadSilently) {
    hub.publish("2.0", hubArchive("2.0"));
    const auto model = makeModel();
    hub.held = true;
    model->check(false, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.downloads == 1; }, 60000));
    // The quit returns while the server is still holding the archive, so it does not wait for the
    // download to finish. The held flag is cleared only afterwards.
    EXPECT_FALSE(finish(model->finishForQuit()));
    hub.held = false;
    EXPECT_FALSE(model->checking());
    EXPECT_FALSE(model->hasPreparedUpdate());
    // The cancelled check sets no result, so the status still shows the downloading text.
    EXPECT_EQ(model->status(), "Downloading Kelvo Hub 2.0\u2026") << "a cancelled check reports nothing";
    EXPECT_TRUE(temporaryEntries().isEmpty());
}

// The whole path in a child process that quits as the hub does: check, prepare, and, when
// asked, restart to update. The swap script then replaces the bundle after the child has
// ended, and reopens it only after a restart to update.
TEST(HubUpdateChild, PreparesAndQuits) {
    // The child's setup arrives as four newline-separated fields: the running bundle path, the
    // trust-anchor PEM path, the archive path, and "restart" or "quit".
    const QByteArray settings = qgetenv("KELVO_HUB_UPDATE_CHILD");
    if (settings.isEmpty())
        GTEST_SKIP() << "runs only as the child of HubUpdateTest's quit tests";
    const QStringList fields = QString::fromUtf8(settings).split('\n');
    ASSERT_EQ(fields.size(), 4);
    Platform::MainBundle::setPathForTesting(fields[0]);
    QFile anchors(fields[1]);
    ASSERT_TRUE(anchors.open(QIODevice::ReadOnly));
    // The test root is installed as the trust anchor so the test-signed 2.0 archive passes
    // signature checks in the child.
    Platform::CodeSignature::setTrustAnchorsForTesting(anchors.readAll());
    HubServer hub;
    QFile archive(fields[2]);
    ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
    hub.publish("2.0", archive.readAll());
    HubUpdate::Environment environment;
    // A fresh settings file sits next to the anchors, and the assertion below requires automatic
    // updates to be on with it.
    environment.settings = std::make_shared<Platform::SettingsStore>(fields[1] + ".settings.json");
    environment.network = hub.server.sessionConfiguration();
    HubUpdate model(std::move(environment));
    ASSERT_TRUE(model.automatic());
    model.check(false, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.checking(); }, 60000));
    ASSERT_TRUE(model.hasPreparedUpdate()) << model.status().toStdString();
    if (fields[3] == "restart")
        model.setRestartRequested(true);
    // This quit writes the swap script. The script is expected to wait for the child's process to
    // end before it replaces the bundle.
    EXPECT_FALSE(finish(model.finishForQuit()));
}

class HubUpdateQuit : public HubUpdateTest {
protected:
    /// Runs a hub process that prepares 2.0 and quits, restarting to update when `restart`,
    /// and waits until its swap script has replaced this hub and removed itself.
    void quitWithPreparedUpdate(bool restart) {
        const QString archive = folder.filePath("hub-2.0.zip");
        ASSERT_TRUE(writeBytes(archive, hubArchive("2.0", marker())));
        const QString anchors = folder.filePath("anchors.pem");
        ASSERT_TRUE(writeBytes(anchors, testRootPem()));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // TMPDIR is passed to the child so its work folder and script land in this test's
        // temporary folder, where the leftover check can see them.
        environment.insert("TMPDIR", temporary());
        environment.insert(
            "KELVO_HUB_UPDATE_CHILD",
            QStringList{runningHub, anchors, archive, restart ? "restart" : "quit"}.join('\n'));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.setProcessEnvironment(environment);
        // The child is this same test binary filtered to HubUpdateChild. Its forwarded channels
        // put the child's test output into this run's log.
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=HubUpdateChild.*"});
        ASSERT_TRUE(child.waitForFinished(120000));
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(child.exitCode(), 0);

        // The script removes its copy and itself after swapping. An empty listing therefore means
        // the swap has finished, and only then are the version and the Apps listing checked.
        const auto leftovers = [&] { return temporaryEntries().filter(QRegularExpression("^kelvo-apps-")); };
        ASSERT_TRUE(QTest::qWaitFor([&] { return leftovers().isEmpty(); }, 30000))
            << "the script removes the copy and itself: " << leftovers().join(' ').toStdString();
        EXPECT_EQ(Platform::MainBundle::shortVersion(), "2.0");
        // Apps must hold only the bundle, so no backup of the old hub is left beside it.
        EXPECT_EQ(entriesOf(folder.filePath("Apps")), QStringList{"Kelvo Hub.app"});
    }
    /// Where a started copy of the new hub writes its version.
    QString marker() const { return folder.filePath("reopened"); }
};

TEST_F(HubUpdateQuit, RestartToUpdateReplacesAndReopensTheHub) {
    quitWithPreparedUpdate(true);
    // The marker appears only if the new executable was started. Its printf writes the version
    // followed by a newline.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker()); }, 30000));
    EXPECT_EQ(readBytes(marker()), "2.0\n") << "the new copy was reopened";
}

/// Whether a process runs the script `executable` (named in its arguments, as a script
/// started by its path is).
bool anyProcessRuns(const QString& executable) {
    // Scans /proc, where each cmdline holds NUL-separated arguments. An argument counts when it
    // ends in the hub's executable path and resolves to the same canonical file; unreadable
    // entries are skipped.
    const QString wanted = QFileInfo(executable).canonicalFilePath();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!commandLine.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& argument : commandLine.readAll().split('\0')) {
            if (argument.endsWith("/Contents/MacOS/Kelvo Hub") &&
                QFileInfo(QFile::decodeName(argument)).canonicalFilePath() == wanted)
                return true;
        }
    }
    return false;
}

TEST_F(HubUpdateQuit, AnAutomaticUpdateIsSwappedInAtQuitWithoutReopeningTheHub) {
    quitWithPreparedUpdate(false);
    // The script reopens before it removes itself, and the launcher returns only once the new
    // hub runs: a reopened hub either runs now or has written its marker and ended.
    const QString executable = folder.filePath("Apps/Kelvo Hub.app/Contents/MacOS/Kelvo Hub");
    // The loop waits until no process runs the swapped-in executable. A reopened hub would by then
    // have written its marker, so a missing marker shows no reopen happened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !anyProcessRuns(executable); }, 30000));
    EXPECT_FALSE(QFile::exists(marker())) << "the hub was reopened";
}

} // namespace
