// The automatic update policy, opening apps, the login item and the restart request.
#include "ModelFixture.h"
#include "support/PoolBlocker.h"

#include "Platform/MainBundle.h"
#include "support/CaseNames.h"

#include <QScopeGuard>

#include <QSignalSpy>

using namespace ModelTesting;

namespace {

class Policy : public ThreeAppLibrary {
public:
    // True while the app is the installation that runs or stands anywhere in the queue. An
    // automatic pass may start a job at once instead of leaving it queued, so the tests check both
    // places.
    bool waiting(const CatalogApp& app) {
        return model->activeID() == app.id || model->queue().contains(app.id);
    }
    /// Gives `app` 1.0 installed and `available` as its release.
    void offer(const CatalogApp& app, const QString& available, bool appStore = false) {
        // The installed copy's path under /nowhere/ is never created on disk. Only its version 1.0
        // and the App Store flag feed the update decision, and no scan runs to replace this
        // hand-made state.
        record(app)->setInstalled(InstalledApp{QUrl::fromLocalFile(QStringLiteral("/nowhere/") + app.id),
                                               QStringLiteral("1.0"), appStore});
        // Set after the installed copy so the record compares 1.0 against `available`. For
        // example, "1.1" gives an update within the major version, and "2.0" gives a major
        // upgrade.
        record(app)->setRelease(release(available));
    }
};

// One row of the automatic-pass table. `available` is set against an installed 1.0, and each flag
// adds a condition that keeps the update out of the queue. `queued` holds the expected outcome and
// defaults to false, so only the plain minor-update row expects a job.
struct PolicyCase {
    const char* description;
    QString available;
    bool appStore = false;
    bool excluded = false;
    bool releaseError = false;
    bool operationError = false;
    bool queued = false;
};

class AutomaticPass : public Policy, public ::testing::WithParamInterface<PolicyCase> {};

// Each row is set up by hand on a model whose feeds are held. A job that does get queued therefore
// stays in its first step, and `waiting` still sees it when the check runs.
TEST_P(AutomaticPass, QueuesOnlyUpdatesWithinTheMajorVersion) {
    const PolicyCase& c = GetParam();
    makeModel();
    // Held before `offer`, so that an installation started by the pass cannot finish and leave the
    // queue before `waiting` is asked.
    holdFeeds = true;
    offer(notes, c.available, c.appStore);
    if (c.excluded)
        model->setAppExcluded(notes.id, true);
    if (c.releaseError)
        record(notes)->setReleaseError(QStringLiteral("failed"));
    if (c.operationError)
        record(notes)->setOperationError(QStringLiteral("failed"));
    // The expectation on the next line does not wait, so switching automatic updates on must run
    // its pass before this call returns.
    model->setAutomatic(true);
    EXPECT_EQ(waiting(notes), c.queued);
    // Released at the end so that a held release fetch can finish and does not block the fixture's
    // teardown.
    holdFeeds = false;
}

// Each instance is named after its description through CaseNames::ByDescription. Only "minor
// update" (1.0 to 1.1, nothing else set) expects a queued job, and every other row expects none.
INSTANTIATE_TEST_SUITE_P(
    Policy, AutomaticPass,
    ::testing::Values(PolicyCase{"minor update", QStringLiteral("1.1"), .queued = true},
                      PolicyCase{"major upgrade", QStringLiteral("2.0")},
                      PolicyCase{"same version", QStringLiteral("1.0")},
                      PolicyCase{"app store copy", QStringLiteral("1.1"), .appStore = true},
                      PolicyCase{"excluded", QStringLiteral("1.1"), .excluded = true},
                      PolicyCase{"failed check", QStringLiteral("1.1"), .releaseError = true},
                      PolicyCase{"failed install", QStringLiteral("1.1"), .operationError = true}),
    CaseNames::ByDescription());

// An update that was tried since the last check is not queued again by later ticks. Switching
// automatic updates on clears that memory.
TEST_F(Policy, EachReleaseIsQueuedOncePerCheck) {
    install(systemApplications, notes.name, notes.bundleID, QStringLiteral("1.0"));
    publishSigned(notes, QStringLiteral("1.1"));
    // Written to the settings before the model exists, so the model starts with automatic updates
    // on and its first check's pass queues notes.
    settings->setBool(QStringLiteral("automatic"), true);
    makeModel();
    // Downloads are held so the queued job is still running, and can be cancelled, when the test
    // acts.
    holdDownloads = true;
    model->start();
    // The first check ends with a pass that queues the update.
    ASSERT_TRUE(waitUntil([&] { return model->lastChecked().has_value() && waiting(notes); }));
    // The cancel counts as the attempt for this check. The next line expects it to leave no
    // operation error behind.
    model->cancel(record(notes));
    // The monitor's single sleep marks the end of the first check's work.
    ASSERT_TRUE(waitUntil([&] { return !waiting(notes) && clock->sleeping() == 1; }));
    EXPECT_FALSE(record(notes)->operationError());
    // The tick's pass leaves it alone: it was tried since the last check. The monitor sleeps
    // again only once its tick has made that pass.
    clock->advance(60s);
    // Once the monitor sleeps again, the 60 s tick's pass is known to have run. Its not queuing
    // notes is therefore a decision, not a pass still to come.
    ASSERT_TRUE(waitUntil([&] { return clock->sleeping() == 1; }));
    EXPECT_FALSE(waiting(notes));
    // Switching automatic updates on again forgets the attempts.
    model->setAutomatic(true);
    EXPECT_TRUE(waiting(notes));
    holdDownloads = false;
}

// Jobs queued by the automatic pass are withdrawn when it is switched off. The user's own running
// installation and the stored setting follow the user.
TEST_F(Policy, SwitchingOffWithdrawsAutomaticWorkAndKeepsTheUsers) {
    makeModel();
    holdFeeds = true;
    offer(notes, QStringLiteral("1.1"));
    offer(clips, QStringLiteral("1.1"));
    // The user's request comes first, so tunes starts and the automatic jobs for notes and clips
    // queue behind it in that order.
    model->requestInstall(record(tunes));
    model->setAutomatic(true);
    ASSERT_TRUE(waitUntil([&] { return model->activeID().has_value(); }));
    EXPECT_EQ(model->activeID(), tunes.id);
    EXPECT_EQ(model->queue(), (QStringList{notes.id, clips.id}));
    // The switch writes its value to the settings immediately.
    EXPECT_EQ(settings->boolValue(QStringLiteral("automatic")), true);

    model->setAutomatic(false);
    EXPECT_EQ(settings->boolValue(QStringLiteral("automatic")), false);
    EXPECT_EQ(model->activeID(), tunes.id);
    // Both automatic jobs leave the queue, and their records lose their phase (checked for notes
    // on the next line).
    EXPECT_TRUE(model->queue().isEmpty());
    EXPECT_FALSE(record(notes)->phase());
    holdFeeds = false;
}

// Clips is requested by the user after the pass has queued notes. Switching off must then take
// notes out and leave clips, which the user still wants.
TEST_F(Policy, SwitchingOffKeepsAUserJobThatStillWaits) {
    makeModel();
    holdFeeds = true;
    model->requestInstall(record(tunes));
    offer(notes, QStringLiteral("1.1"));
    model->setAutomatic(true);
    model->requestInstall(record(clips));
    ASSERT_TRUE(waitUntil([&] { return model->activeID().has_value(); }));
    ASSERT_EQ(model->activeID(), tunes.id);
    // The queue keeps request order: notes from the pass, then clips from the user.
    ASSERT_EQ(model->queue(), (QStringList{notes.id, clips.id}));

    model->setAutomatic(false);
    EXPECT_EQ(model->activeID(), tunes.id);
    // Only the user's job stays, still in the queued phase.
    EXPECT_EQ(model->queue(), QStringList{clips.id});
    EXPECT_EQ(record(clips)->phase(), InstallPhase::queued);
    EXPECT_FALSE(record(notes)->phase());
    holdFeeds = false;
}

// With the setting left off, neither the first check's pass nor a later tick's pass may queue or
// start anything, though an update is there.
TEST_F(Policy, WithAutomaticUpdatesOffNoPassQueuesAnything) {
    install(systemApplications, notes.name, notes.bundleID, QStringLiteral("1.0"));
    publish(notes.id, release(QStringLiteral("1.1")));
    makeModel();
    // Spies on the queue and on the active job. Either one firing would mean a pass acted.
    QSignalSpy queued(model.get(), &AppModel::queueChanged);
    QSignalSpy started(model.get(), &AppModel::activeIDChanged);
    // The first check's pass, then a tick's.
    model->start();
    ASSERT_TRUE(waitUntil([&] { return model->lastChecked().has_value() && clock->sleeping() == 1; }));
    // A precondition: an update within the major version exists. Only the setting being off keeps
    // it out.
    ASSERT_TRUE(record(notes)->hasUpdate() && !record(notes)->majorUpdate());
    // The monitor sleeps again only once its tick has made its pass.
    clock->advance(60s);
    ASSERT_TRUE(waitUntil([&] { return clock->sleeping() == 1; }));
    EXPECT_EQ(queued.count(), 0);
    EXPECT_EQ(started.count(), 0);
    EXPECT_FALSE(record(notes)->phase());
}

// Switching automatic updates off while its own job downloads cancels that job without leaving an
// error, a phase or a work folder.
TEST_F(Policy, CancellingTheActiveAutomaticJobIsSilent) {
    publishSigned(notes, QStringLiteral("1.1"));
    makeModel();
    holdDownloads = true;
    offer(notes, QStringLiteral("1.1"));
    model->setAutomatic(true);
    // One held download means the automatic job has reached the download step.
    ASSERT_TRUE(waitUntil([&] { return downloadsWaiting == 1; }));
    model->setAutomatic(false);
    // The held download is let go so that the cancelled job can unwind and delete its work folder.
    holdDownloads = false;
    ASSERT_TRUE(waitUntil([&] { return !model->activeID(); }));
    EXPECT_FALSE(record(notes)->operationError());
    EXPECT_FALSE(record(notes)->phase());
    // The cancelled job's work folder must be gone.
    EXPECT_TRUE(workFolders().isEmpty());
}

// Excluding an app withdraws only a job the automatic pass queued. A job the user asked for stays
// queued.
TEST_F(Policy, ExcludingWithdrawsOnlyAutomaticWork) {
    makeModel();
    holdFeeds = true;
    model->requestInstall(record(tunes));
    offer(notes, QStringLiteral("1.1"));
    model->setAutomatic(true);
    model->requestInstall(record(clips));
    ASSERT_TRUE(waitUntil([&] { return model->activeID().has_value(); }));
    ASSERT_EQ(model->activeID(), tunes.id);
    ASSERT_EQ(model->queue(), (QStringList{notes.id, clips.id}));
    QSignalSpy excluded(model.get(), &AppModel::excludedChanged);
    // Clips was queued by the user, so excluding it leaves the queue as it was.
    model->setAppExcluded(clips.id, true);
    EXPECT_EQ(model->queue(), (QStringList{notes.id, clips.id}));
    model->setAppExcluded(notes.id, true);
    // Notes was queued by the pass, so excluding it removes it.
    EXPECT_EQ(model->queue(), QStringList{clips.id});
    // Each of the two exclusions signals once.
    EXPECT_EQ(excluded.count(), 2);
    model->setExcludedList({notes.id, clips.id});
    // The list already holds both ids, so setting it again emits nothing.
    EXPECT_EQ(excluded.count(), 2); // same set: no notice
    QStringList stored = settings->stringArrayValue(QStringLiteral("excluded")).value_or(QStringList());
    // Sorted because the stored order is not part of the rule.
    stored.sort();
    EXPECT_EQ(stored, (QStringList{clips.id, notes.id}));
    holdFeeds = false;
}

// --- actions -----------------------------------------------------------------------------

TEST_F(Policy, OpenStartsTheAppOrReportsWhyNot) {
    // The marker file proves that the app really ran. Its executable is a shell script that only
    // creates the marker.
    const QString marker = root.filePath(QStringLiteral("opened"));
    TestSupport::BundleSpec spec;
    spec.bundleID = notes.bundleID;
    spec.executableContent = "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n";
    TestSupport::makeBundle(systemApplications, notes.name + QStringLiteral(".app"), spec);
    // A second bundle loses its executable after install, so opening it has to fail and report
    // why.
    const QString broken = install(systemApplications, clips.name, clips.bundleID, QStringLiteral("1.0"));
    QFile::remove(broken + QStringLiteral("/Contents/MacOS/Sample"));
    makeModel();
    // Tunes has no installed copy. Opening it neither launches anything nor sets an error, as the
    // check below confirms.
    model->open(record(tunes)); // nothing installed: nothing happens
    model->open(record(clips));
    ASSERT_TRUE(waitUntil([&] { return record(clips)->operationError().has_value(); }));
    // The error text names the bundle that could not be opened.
    EXPECT_TRUE(record(clips)->operationError()->contains(QStringLiteral("Kelvo Clips.app")));
    EXPECT_FALSE(record(tunes)->operationError());

    model->open(record(notes));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(marker); }));
    EXPECT_FALSE(record(notes)->operationError());
}

// Sees none of the machine's running apps, so that only the app the model opens is watched.
class NoOtherApplications : public Platform::ApplicationMonitor {
public:
    // Left empty so that the monitor never watches the machine's other processes. The only quit it
    // can notice is the one of the app the model opens.
    void watchRunning() override {}
};

// Opening an app makes the model watch that process, and its quit brings a scan even when the
// clock never ticks.
TEST_F(Policy, AnAppOpenedAfterTheLastScanBringsAScanWhenItQuits) {
    const QString started = root.filePath(QStringLiteral("started"));
    TestSupport::BundleSpec spec;
    spec.bundleID = notes.bundleID;
    // The script writes its own process id to a file and then runs until it is killed.
    spec.executableContent =
        "#!/bin/sh\necho $$ > '" + QFile::encodeName(started) + "'\nwhile :; do sleep 1; done\n";
    const QString bundle =
        TestSupport::makeBundle(systemApplications, notes.name + QStringLiteral(".app"), spec);
    auto environment = this->environment();
    environment.runningApplications = std::make_shared<NoOtherApplications>();
    makeModel(std::move(environment));
    model->start();
    // The monitor sleeping shows that the first check, with its scan, has ended.
    ASSERT_TRUE(waitUntil([&] { return clock->sleeping() > 0; })); // the first check is over
    ASSERT_TRUE(record(notes)->installed());

    model->open(record(notes));
    ASSERT_TRUE(waitUntil([&] { return !TestSupport::readBytes(started).trimmed().isEmpty(); }));
    // The process id the script wrote, read back so that the test can end exactly that process.
    const auto process = static_cast<pid_t>(TestSupport::readBytes(started).trimmed().toLongLong());
    // The copy goes away while the app runs: only a scan can tell.
    ASSERT_TRUE(QDir(bundle).removeRecursively());
    ASSERT_EQ(::kill(process, SIGTERM), 0);
    // The clock never moves: no tick scans.
    EXPECT_TRUE(waitUntil([&] { return !record(notes)->installed(); }));
}

// When registration leaves the login item awaiting approval, the switch stays off and the settings
// error tells the user where to allow it.
TEST_F(Policy, LoginItemNeedingApprovalShowsTheHint) {
    loginItem->afterRegister = Platform::LoginItem::Status::requiresApproval;
    makeModel();
    run(model->changeLogin(true));
    EXPECT_FALSE(model->loginEnabled());
    EXPECT_EQ(model->settingsError(),
              QStringLiteral("Allow Kelvo Hub in System Settings → General → Login Items."));
}

// A failed registration's error text is kept after a later success. A repeated request with the
// same value emits the change signal only once.
TEST_F(Policy, LoginItemFailureTextStaysAfterALaterSuccess) {
    makeModel();
    // The fake login item fails with this errno until it is reset.
    loginItem->failure = EACCES;
    run(model->changeLogin(true));
    EXPECT_FALSE(model->loginEnabled());
    ASSERT_TRUE(model->settingsError());
    const QString failure = *model->settingsError();
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Cannot write the autostart entry")));
    // From here on, registration succeeds.
    loginItem->failure.reset();
    QSignalSpy enabled(model.get(), &AppModel::loginEnabledChanged);
    run(model->changeLogin(true));
    // A second request for the state already reached changes nothing, so the spy counts one
    // change.
    run(model->changeLogin(true));
    EXPECT_TRUE(model->loginEnabled());
    EXPECT_EQ(enabled.count(), 1);
    // Success does not clear the earlier failure's text.
    EXPECT_EQ(model->settingsError(), failure);
    run(model->changeLogin(false));
    EXPECT_FALSE(model->loginEnabled());
}

// Registering writes files and syncs them: the switch's changes reach the login item on a
// worker, in the order the user made them, each only once the one before has been applied.
TEST_F(Policy, LoginChangesRunOffTheMainThreadOneAfterAnother) {
    // A pool with a single thread lets one blocker show whether a change is handed over before the
    // one before it has finished.
    workers = std::make_shared<QThreadPool>();
    workers->setMaxThreadCount(1);
    makeModel();
    // Three changes in quick succession, on, off and on again, each applied in that order.
    model->setLogin(true);
    model->setLogin(false);
    model->setLogin(true);
    // Queued behind the first change: changes made at once would all be queued before it.
    TestSupport::PoolBlocker behind(*workers);
    ASSERT_TRUE(behind.waitUntilRunning());
    // While the blocker occupies the only thread, only the first change has reached the login
    // item. The second is handed to the pool only after the first completes.
    EXPECT_EQ(loginItem->calls().size(), 1u) << "a change waits for the one before";
    behind.release();
    // After release, all three calls arrive and the final state is on.
    ASSERT_TRUE(waitUntil([&] { return loginItem->calls().size() == 3 && model->loginEnabled(); }));
    // Every call is off the main thread, and the calls alternate as the user made them.
    EXPECT_EQ(loginItem->calls(),
              (std::vector<MemoryLoginItem::Call>{{true, false}, {false, false}, {true, false}}))
        << "each call: registering, and whether it ran on the main thread";
}

// Restarting for a hub update needs a prepared update and no installation running. In any other
// case nothing asks to quit.
TEST_F(Policy, RestartForUpdateAsksTheDelegateToQuitOnlyWithAPreparedUpdateAndNoInstallation) {
    const QString hubID = QStringLiteral("labs.kelvo.apps");
    TestSupport::BundleSpec running;
    running.bundleID = hubID;
    running.version = QStringLiteral("1.5");
    // The running hub is made to look like a bundle with version 1.5, so a published 2.0 counts as
    // a newer hub.
    Platform::MainBundle::setPathForTesting(TestSupport::makeBundle(
        root.filePath(QStringLiteral("Hub")), QStringLiteral("Kelvo Hub.app"), running));
    // Restores the real main bundle path when the test ends, whether it passes or fails.
    const auto restore = qScopeGuard([] { Platform::MainBundle::setPathForTesting(std::nullopt); });
    const Release hub = publishSigned(app(QStringLiteral("hub"), QStringLiteral("Kelvo Hub"),
                                          QStringLiteral("Hub"), QStringLiteral("The hub."), hubID),
                                      QStringLiteral("2.0"));
    const std::string feed = QJsonDocument(hub.toJson()).toJson().toStdString();
    // Serves the hub's own feed at the path the model asks for, with the signed 2.0 release.
    server.server().Get("/kelvo-hub/latest.json",
                        [feed](const httplib::Request&, httplib::Response& response) {
                            response.set_content(feed, "application/json");
                        });
    makeModel();
    QSignalSpy quit(model.get(), &AppModel::quitRequested);
    // No update is prepared yet, so the request does nothing.
    model->restartForUpdate();
    EXPECT_EQ(quit.count(), 0);

    // Each release check also checks the hub's own feed; automatic hub updates prepare it.
    run(model->refresh());
    // Preparing takes place after the check, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return model->hubUpdate()->hasPreparedUpdate(); }));

    // Held feeds keep the notes installation in its first step, so that it is still running when
    // restart is requested.
    holdFeeds = true;
    model->requestInstall(record(notes));
    ASSERT_TRUE(waitUntil([&] { return model->activeID() == notes.id; }));
    // Refused while an installation runs, and no restart is remembered for later.
    model->restartForUpdate();
    EXPECT_EQ(quit.count(), 0);
    EXPECT_FALSE(model->hubUpdate()->restartRequested());
    // Cancelling and releasing the feeds lets the installation end, so the next request meets the
    // idle state.
    model->cancel(record(notes));
    holdFeeds = false;
    ASSERT_TRUE(waitUntil([&] { return !model->activeID(); }));

    // Both conditions now hold: one quit request and a recorded restart.
    model->restartForUpdate();
    EXPECT_EQ(quit.count(), 1);
    EXPECT_TRUE(model->hubUpdate()->restartRequested());
}

} // namespace
