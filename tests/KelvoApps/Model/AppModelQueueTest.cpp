// The install queue, installing one app end to end, quit-to-update and stopping at quit.
#include "ModelFixture.h"
#include "support/CaseNames.h"
#include "support/PoolBlocker.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <mutex>

using namespace ModelTesting;

namespace {

// Adds helpers to the three-app fixture for reading installed versions, expected paths and whether
// the queue is idle, and records every phase change.
class Queue : public ThreeAppLibrary {
public:
    // An empty string when no copy is installed, so comparisons with a version simply fail.
    QString installedVersion(const CatalogApp& app) {
        const auto& installed = record(app)->installed();
        return installed ? installed->version : QString();
    }
    // The path a fresh install is expected to reach in the system Applications folder: the app's
    // name plus ".app".
    QString systemCopy(const CatalogApp& app) const {
        return QDir(systemApplications).filePath(app.name + QStringLiteral(".app"));
    }
    // Idle means no installation runs and nothing is queued.
    bool idle() { return !model->activeID() && model->queue().isEmpty(); }

    /// Every phase each record went through, in order.
    void recordPhases() {
        // Connects only to the records that exist now, so it must be called after makeModel.
        for (AppRecord* r : model->records()) {
            QObject::connect(r, &AppRecord::phaseChanged, model.get(), [this, r] {
                // Each change appends the record's status text, or "-" once its phase is cleared.
                // For example, a fresh install yields Queued, Checking release…, Downloading &
                // verifying…, Installing…, -.
                phases[r->id()].append(r->phase() ? statusText(*r->phase()) : QStringLiteral("-"));
                // Counts the records that are actively working (checking, downloading or
                // installing) at the moment of each change. Waiting or queued records are not
                // counted.
                int busy = 0;
                for (AppRecord* other : model->records()) {
                    const auto phase = other->phase();
                    busy += phase == InstallPhase::checking || phase == InstallPhase::downloading ||
                            phase == InstallPhase::installing;
                }
                // The highest count seen. 1 proves that two installations never ran at the same
                // time.
                peakBusy = std::max(peakBusy, busy);
            });
        }
    }

    QHash<QString, QStringList> phases;
    int peakBusy = 0;
};

// A fresh install goes through every phase to the system folder, and a later update replaces it in
// place and leaves no work folder.
TEST_F(Queue, FreshInstallThenUpdateEndToEnd) {
    publishSigned(notes, QStringLiteral("1.0"));
    makeModel();
    recordPhases();
    model->requestInstall(record(notes));
    ASSERT_TRUE(waitUntil([&] { return idle() && !record(notes)->phase(); }));
    EXPECT_EQ(installedVersion(notes), QStringLiteral("1.0"));
    EXPECT_EQ(record(notes)->installed()->path(), systemCopy(notes));
    EXPECT_EQ(phases[notes.id],
              (QStringList{"Queued", "Checking release…", "Downloading & verifying…", "Installing…", "-"}));
    EXPECT_FALSE(record(notes)->operationError());
    // A fresh install within no major change asks the user nothing.
    EXPECT_TRUE(alerts->asked.empty());

    // Publishing 1.1 makes the next request an update of the 1.0 copy.
    publishSigned(notes, QStringLiteral("1.1"));
    model->requestInstall(record(notes));
    ASSERT_TRUE(waitUntil([&] { return idle() && installedVersion(notes) == QStringLiteral("1.1"); }));
    EXPECT_EQ(record(notes)->installed()->path(), systemCopy(notes));
    EXPECT_EQ(record(notes)->release()->version, QStringLiteral("1.1"));
    // After both runs, every work folder has been deleted.
    EXPECT_TRUE(workFolders().isEmpty());
}

TEST_F(Queue, FreshInstallGoesToTheHomeFolderWhenTheSystemOneIsNotWritable) {
    // A regular file named "file" is created, so an Applications folder beneath it can never be
    // made.
    ASSERT_TRUE(TestSupport::writeBytes(root.filePath(QStringLiteral("file")), "x"));
    auto environment = this->environment();
    // Points the system folder below that file, so writing there fails and the install falls back
    // to the home folder.
    environment.systemApplicationsFolder = root.filePath(QStringLiteral("file/Applications"));
    publishSigned(notes, QStringLiteral("1.0"));
    makeModel(std::move(environment));
    model->requestInstall(record(notes));
    ASSERT_TRUE(waitUntil([&] { return idle() && !record(notes)->phase(); }));
    // On failure, the message is printed so that the cause is visible.
    EXPECT_FALSE(record(notes)->operationError()) << record(notes)->operationError()->toStdString();
    EXPECT_EQ(record(notes)->installed()->path(),
              QDir(home).filePath(QStringLiteral("Applications/Kelvo Notes.app")));
}

// When the fetched release equals the installed version, no archive is requested and the record
// just takes the release.
TEST_F(Queue, SameVersionDownloadsNothing) {
    install(systemApplications, notes.name, notes.bundleID, QStringLiteral("1.0"));
    const Release current = publishSigned(notes, QStringLiteral("1.0"));
    makeModel();
    model->requestInstall(record(notes));
    ASSERT_TRUE(waitUntil([&] { return idle() && !record(notes)->phase(); }));
    // No archive was fetched at all.
    EXPECT_EQ(archiveRequests(), 0);
    EXPECT_EQ(record(notes)->release(), current);
    EXPECT_FALSE(record(notes)->operationError());
}

// A major version the user has not approved, found by the installation's own fetch: 1.5 is
// installed and the feed now offers 2.1.
struct GateCase {
    // Printed as the case's name and in failure output.
    const char* description;
    /// The release the record knew when the install was requested.
    const char* known;
};

// Lets googletest print a case by its description instead of raw bytes.
void PrintTo(const GateCase& c, std::ostream* os) {
    *os << c.description;
}

class MajorVersionGate : public Queue, public ::testing::WithParamInterface<GateCase> {};

// 1.5 is installed while the feed offers 2.1. Whichever release the record knew, the
// installation's own fetch finds an unapproved major version and stops before downloading.
TEST_P(MajorVersionGate, RefusesAndShowsTheVersionToReview) {
    install(systemApplications, notes.name, notes.bundleID, QStringLiteral("1.5"));
    publishSigned(notes, QStringLiteral("2.1"));
    makeModel();
    record(notes)->setRelease(release(QString::fromUtf8(GetParam().known)));
    // Answers the first button, Upgrade, if an alert opens. For the "1.6" row none opens, since
    // 1.6 lies within the major version; for "2.0" the user approves 2.0.
    alerts->answers = {0};
    model->requestInstall(record(notes));
    ASSERT_TRUE(waitUntil([&] { return idle() && !record(notes)->phase(); }));
    EXPECT_EQ(record(notes)->operationError(),
              QStringLiteral("A new major version was published. Review it and choose Upgrade again."));
    EXPECT_EQ(installedVersion(notes), QStringLiteral("1.5"));
    // Refused before any download.
    EXPECT_EQ(archiveRequests(), 0);
    // The row shows "→ 2.1", and the next request asks about 2.1.
    ASSERT_TRUE(record(notes)->release());
    EXPECT_EQ(record(notes)->release()->version, QStringLiteral("2.1"));
    EXPECT_TRUE(record(notes)->hasUpdate());
    EXPECT_TRUE(record(notes)->majorUpdate());
    // The next alert is answered with Cancel, so nothing is queued, but the question itself is
    // still recorded.
    alerts->answers = {1};
    const auto asked = alerts->asked.size();
    model->requestInstall(record(notes));
    // A new request opens exactly one alert, which now names 2.1, the release the failed attempt
    // stored.
    ASSERT_EQ(alerts->asked.size(), asked + 1);
    EXPECT_EQ(alerts->asked.back().message, QStringLiteral("Upgrade to 2.1?"));
}

// The two ways of reaching the gate: a request queued on a minor release, and approval given for
// an older major release.
INSTANTIATE_TEST_SUITE_P(
    Table, MajorVersionGate,
    ::testing::Values(GateCase{"queued while only an update within the major version was known", "1.6"},
                      GateCase{"2.0 approved while 2.1 was published", "2.0"}),
    CaseNames::ByDescription());

// Approval covers only the version the alert named. A release that lands while the alert is open
// is refused, and approving the new one installs it.
TEST_F(Queue, ApprovalIsForTheVersionTheAlertShowed) {
    install(systemApplications, notes.name, notes.bundleID, QStringLiteral("1.5"));
    makeModel();
    record(notes)->setRelease(release(QStringLiteral("2.0")));
    model->requestInstall(record(notes));
    // No answer has been queued, so the alert stays open until the test answers it.
    ASSERT_TRUE(alerts->isOpen());
    EXPECT_EQ(alerts->asked.back().message, QStringLiteral("Upgrade to 2.0?"));
    EXPECT_EQ(alerts->asked.back().informativeText,
              QStringLiteral("This is a new major version of Kelvo Notes."));
    EXPECT_EQ(alerts->asked.back().buttons, (QStringList{"Upgrade", "Cancel"}));
    // A check lands while the alert is open.
    publishSigned(notes, QStringLiteral("3.0"));
    // The record learns of 3.0 while the alert still shows 2.0.
    record(notes)->setRelease(release(QStringLiteral("3.0")));
    // Approves 2.0, which is no longer what the record offers, so the installation refuses with an
    // error and the copy stays at 1.5.
    alerts->answer(0);
    ASSERT_TRUE(waitUntil([&] { return idle() && record(notes)->operationError().has_value(); }));
    EXPECT_EQ(installedVersion(notes), QStringLiteral("1.5"));

    // Approving what is now shown installs it.
    alerts->answers = {0};
    // The new alert names 3.0, and approving it carries through to the installed version.
    model->requestInstall(record(notes));
    EXPECT_EQ(alerts->asked.back().message, QStringLiteral("Upgrade to 3.0?"));
    ASSERT_TRUE(waitUntil([&] { return idle() && installedVersion(notes) == QStringLiteral("3.0"); }));
}

// Cancel on the major-upgrade alert leaves the model idle at once, with no phase set.
TEST_F(Queue, DeclinedMajorUpgradeQueuesNothing) {
    install(systemApplications, notes.name, notes.bundleID, QStringLiteral("1.5"));
    makeModel();
    record(notes)->setRelease(release(QStringLiteral("2.0")));
    alerts->answers = {1};
    model->requestInstall(record(notes));
    EXPECT_TRUE(idle());
    EXPECT_FALSE(record(notes)->phase());
}

// An app that starts while its update downloads sends the job back to wait in the queue. Its work
// folder is deleted without an error, and the update completes once the app quits.
TEST_F(Queue, AppStartedDuringTheDownloadGoesBackToWait) {
    const QString bundle = install(systemApplications, notes.name, notes.bundleID, QStringLiteral("1.0"));
    publishSigned(notes, QStringLiteral("1.1"));
    makeModel();
    holdDownloads = true;
    model->requestInstall(record(notes));
    ASSERT_TRUE(waitUntil([&] { return downloadsWaiting == 1; }));
    // Started while the download is held, so the check after the download finds it running.
    RunningChild child(bundle);
    holdDownloads = false;
    ASSERT_TRUE(waitUntil(
        [&] { return !model->activeID() && record(notes)->phase() == InstallPhase::waitingForQuit; }));
    EXPECT_EQ(model->queue(), QStringList{notes.id});
    EXPECT_TRUE(workFolders().isEmpty());
    EXPECT_FALSE(record(notes)->operationError());

    // The re-poll finds it still running, then gone.
    ASSERT_TRUE(waitUntil([&] { return clock->sleeping() == 1; }));
    // After one second the re-poll finds the app still running and goes back to sleep.
    clock->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return clock->sleeping() == 1; }));
    EXPECT_EQ(record(notes)->phase(), InstallPhase::waitingForQuit);
    child.stop();
    // advanceUntil keeps moving the clock a second at a time until the install has finished once
    // the app is gone.
    ASSERT_TRUE(
        advanceUntil(*clock, 1s, [&] { return idle() && installedVersion(notes) == QStringLiteral("1.1"); }));
}

// Running applications as the system lists them, noting whether each question came from the
// main thread.
class ThreadNotingApplications : public Platform::ApplicationMonitor {
public:
    // Each query is logged under the mutex because queries arrive from worker threads as well as
    // the main thread.
    std::vector<Platform::RunningApplication> withBundleIdentifier(const QString& bundleID) const override {
        {
            std::lock_guard lock(mutex);
            askedOnMainThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
        }
        // Answers as the system does. Only the thread is noted.
        return ApplicationMonitor::withBundleIdentifier(bundleID);
    }
    QHash<QString, std::vector<Platform::RunningApplication>>
    withBundleIdentifiers(const QSet<QString>& bundleIDs) const override {
        {
            std::lock_guard lock(mutex);
            askedOnMainThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
        }
        return ApplicationMonitor::withBundleIdentifiers(bundleIDs);
    }
    // A copy taken under the lock, so the test reads a consistent list.
    std::vector<bool> asked() const {
        std::lock_guard lock(mutex);
        return askedOnMainThread;
    }
    void clear() {
        std::lock_guard lock(mutex);
        askedOnMainThread.clear();
    }

private:
    mutable std::mutex mutex;
    mutable std::vector<bool> askedOnMainThread;
};

// The one-second re-poll of a waiting app queries the running applications once, on a worker
// thread.
TEST_F(Queue, TheRePollEverySecondAsksOnAWorkerThread) {
    const QString bundle = install(systemApplications, notes.name, notes.bundleID, QStringLiteral("1.0"));
    publishSigned(notes, QStringLiteral("1.1"));
    const auto applications = std::make_shared<ThreadNotingApplications>();
    auto environment = this->environment();
    environment.runningApplications = applications;
    makeModel(std::move(environment));
    RunningChild child(bundle);
    model->requestInstall(record(notes));
    ASSERT_TRUE(waitUntil([&] { return record(notes)->phase() == InstallPhase::waitingForQuit; }));

    ASSERT_TRUE(waitUntil([&] { return clock->sleeping() == 1; }));
    // Clears earlier queries so that only the re-poll's query is counted.
    applications->clear();
    clock->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return clock->sleeping() == 1; })) << "the next re-poll waits";
    EXPECT_EQ(record(notes)->phase(), InstallPhase::waitingForQuit);
    // Exactly one query, made off the main thread.
    EXPECT_EQ(applications->asked(), std::vector<bool>{false});

    child.stop();
    ASSERT_TRUE(
        advanceUntil(*clock, 1s, [&] { return idle() && installedVersion(notes) == QStringLiteral("1.1"); }));
}

// A waiting app stays in the queue while another queued app, which is free to install, is
// installed.
TEST_F(Queue, WaitingAppDoesNotHoldUpTheNextOne) {
    const QString bundle = install(systemApplications, notes.name, notes.bundleID, QStringLiteral("1.0"));
    publishSigned(clips, QStringLiteral("1.0"));
    makeModel();
    RunningChild child(bundle);
    model->requestInstall(record(notes));
    ASSERT_TRUE(waitUntil([&] { return record(notes)->phase() == InstallPhase::waitingForQuit; }));
    model->requestInstall(record(clips));
    ASSERT_TRUE(
        waitUntil([&] { return installedVersion(clips) == QStringLiteral("1.0") && !model->activeID(); }));
    // Notes is still queued and waiting after clips has finished.
    EXPECT_EQ(model->queue(), QStringList{notes.id});
    EXPECT_EQ(record(notes)->phase(), InstallPhase::waitingForQuit);
}

// Cancelling during the download ends the job silently. Nothing is installed, the work folder is
// deleted, and the next queued app starts.
TEST_F(Queue, CancelDuringTheDownloadIsSilentAndTheNextStarts) {
    publishSigned(notes, QStringLiteral("1.0"));
    publishSigned(clips, QStringLiteral("1.0"));
    makeModel();
    recordPhases();
    holdDownloads = true;
    model->requestInstall(record(notes));
    model->requestInstall(record(clips));
    ASSERT_TRUE(waitUntil([&] { return downloadsWaiting == 1; }));
    // Clips waits its turn while notes downloads.
    EXPECT_EQ(record(clips)->phase(), InstallPhase::queued);
    // Progress reaches the record while it downloads: half the archive has arrived.
    ASSERT_TRUE(waitUntil([&] { return record(notes)->downloadProgress().value_or(0) > 0.3; }));
    EXPECT_LT(*record(notes)->downloadProgress(), 1.0);
    model->cancel(record(notes));
    holdDownloads = false;
    ASSERT_TRUE(waitUntil([&] { return idle() && installedVersion(clips) == QStringLiteral("1.0"); }));
    EXPECT_FALSE(record(notes)->phase());
    // Progress is cleared together with the phase.
    EXPECT_FALSE(record(notes)->downloadProgress());
    EXPECT_FALSE(record(notes)->operationError());
    EXPECT_FALSE(record(notes)->installed());
    EXPECT_TRUE(workFolders().isEmpty());
    // At no change did two records work at the same time.
    EXPECT_EQ(peakBusy, 1);
}

// Cancelling an app that waits for quit removes it at once. The test checks this without waiting.
TEST_F(Queue, CancelOfAWaitingAppClearsIt) {
    const QString bundle = install(systemApplications, notes.name, notes.bundleID, QStringLiteral("1.0"));
    makeModel();
    RunningChild child(bundle);
    model->requestInstall(record(notes));
    ASSERT_TRUE(waitUntil([&] { return record(notes)->phase() == InstallPhase::waitingForQuit; }));
    model->cancel(record(notes));
    EXPECT_TRUE(idle());
    EXPECT_FALSE(record(notes)->phase());
}

// Running apps the model cannot see, so that only the installer's own test finds the app:
// it then refuses the swap as it does for an app started at the last moment.
class HiddenApplications : public Platform::ApplicationMonitor {
public:
    // Reports nothing as running, so the queue walk always considers the app free.
    std::vector<Platform::RunningApplication> withBundleIdentifier(const QString&) const override {
        return {};
    }
    QHash<QString, std::vector<Platform::RunningApplication>>
    withBundleIdentifiers(const QSet<QString>&) const override {
        return {};
    }
};

// The model cannot see the running app, so the swap itself finds it. A refused swap puts the app
// back in the queue unless the user cancelled.
TEST_F(Queue, AppFoundRunningByTheSwapWaitsUnlessTheUserCancelled) {
    const QString bundle = install(systemApplications, notes.name, notes.bundleID, QStringLiteral("1.0"));
    publishSigned(notes, QStringLiteral("1.1"));
    auto environment = this->environment();
    environment.runningApplications = std::make_shared<HiddenApplications>();
    makeModel(std::move(environment));
    RunningChild child(bundle);
    recordPhases();

    // The refused swap puts the app back in the queue, where the next walk finds it again.
    model->requestInstall(record(notes));
    // "Quit the app to continue" appearing among the phases shows that the swap's refusal sent it
    // back to wait.
    ASSERT_TRUE(
        waitUntil([&] { return phases[notes.id].contains(QStringLiteral("Quit the app to continue")); }));
    EXPECT_FALSE(record(notes)->operationError());
    // The user ends the waiting job, and the queue becomes idle.
    model->cancel(record(notes));
    ASSERT_TRUE(waitUntil([&] { return idle(); }));

    // Cancelled once the swap has begun: the swap's refusal does not put it back.
    model->cancel(record(notes));
    // Cancels just as the swap starts, so the refusal meets a job the user has withdrawn.
    QObject::connect(record(notes), &AppRecord::phaseChanged, model.get(), [this] {
        if (record(notes)->phase() == InstallPhase::installing)
            model->cancel(record(notes));
    });
    QSignalSpy run(model.get(), &AppModel::activeIDChanged);
    model->requestInstall(record(notes));
    // Two changes of the active job: it started and then ended. After that the app is not queued
    // again and its copy stays at 1.0.
    ASSERT_TRUE(waitUntil([&] { return run.count() == 2 && !model->activeID(); })) << "started and ended";
    EXPECT_TRUE(model->queue().isEmpty());
    EXPECT_FALSE(record(notes)->phase());
    EXPECT_FALSE(record(notes)->operationError());
    EXPECT_EQ(installedVersion(notes), QStringLiteral("1.0"));
    EXPECT_TRUE(workFolders().isEmpty());
}

// Quit & Update asks once, quits the running app, and installs once the re-poll sees it gone.
TEST_F(Queue, QuitAndUpdateInstallsOnceTheAppHasQuit) {
    const QString bundle = install(systemApplications, notes.name, notes.bundleID, QStringLiteral("1.0"));
    publishSigned(notes, QStringLiteral("1.1"));
    makeModel();
    RunningChild child(bundle);
    model->requestInstall(record(notes));
    ASSERT_TRUE(waitUntil([&] { return record(notes)->phase() == InstallPhase::waitingForQuit; }));
    // Answers Quit & Update, the first button.
    alerts->answers = {0};
    model->quitAndUpdate(record(notes));
    ASSERT_TRUE(waitUntil([&] { return !alerts->asked.empty(); }));
    ASSERT_EQ(alerts->asked.size(), 1u);
    EXPECT_EQ(alerts->asked[0].message, QStringLiteral("Quit Kelvo Notes and update?"));
    EXPECT_EQ(alerts->asked[0].buttons, (QStringList{"Quit & Update", "Cancel"}));
    // The running child stops on SIGTERM, which cuts short its sleep.
    EXPECT_TRUE(child.waitForEnd()); // SIGTERM ends sleep(1)
    ASSERT_TRUE(
        advanceUntil(*clock, 1s, [&] { return idle() && installedVersion(notes) == QStringLiteral("1.1"); }));
    EXPECT_FALSE(record(notes)->operationError());
}

// The child is started with true and is expected to keep running after the quit request. The model
// waits ten seconds in quitting and then returns to waiting with an error.
TEST_F(Queue, AppThatIgnoresTheQuitRequestPassesItsDeadline) {
    const QString bundle = install(systemApplications, notes.name, notes.bundleID, QStringLiteral("1.0"));
    makeModel();
    RunningChild child(bundle, true);
    model->requestInstall(record(notes));
    ASSERT_TRUE(waitUntil([&] { return record(notes)->phase() == InstallPhase::waitingForQuit; }));
    alerts->answers = {0};
    model->quitAndUpdate(record(notes));
    ASSERT_TRUE(waitUntil([&] { return record(notes)->phase() == InstallPhase::quitting; }));
    ASSERT_TRUE(waitUntil([&] { return clock->sleeping() == 1; }));
    // At nine seconds the deadline has not passed and the phase stays quitting.
    clock->advance(9s);
    ASSERT_TRUE(waitUntil([&] { return clock->sleeping() == 1; }));
    EXPECT_EQ(record(notes)->phase(), InstallPhase::quitting);
    // The tenth second reaches the deadline, and the phase falls back to waitingForQuit.
    clock->advance(1s);
    ASSERT_TRUE(waitUntil([&] { return record(notes)->phase() == InstallPhase::waitingForQuit; }));
    EXPECT_EQ(record(notes)->operationError(),
              QStringLiteral("The app is still open. Finish any work or respond to its quit prompt."));
    // The deadline is cleared along with the return to waiting.
    EXPECT_FALSE(record(notes)->quitDeadline());
    EXPECT_TRUE(child.running());
}

// The running applications as they are, except that every quit request is refused.
class RefusingApplications : public Platform::ApplicationMonitor {
public:
    // Counts each quit request and refuses it. Mutable because the override is const.
    bool terminate(const Platform::RunningApplication&) const override {
        ++requests;
        return false;
    }
    mutable int requests = 0;
};

// When the quit request is refused outright, the model reports that the app couldn't be quit and
// keeps waiting without starting a deadline.
TEST_F(Queue, AppThatRefusesTheQuitRequestKeepsWaitingWithoutADeadline) {
    const QString bundle = install(systemApplications, notes.name, notes.bundleID, QStringLiteral("1.0"));
    auto environment = this->environment();
    const auto applications = std::make_shared<RefusingApplications>();
    environment.runningApplications = applications;
    makeModel(std::move(environment));
    RunningChild child(bundle);
    model->requestInstall(record(notes));
    ASSERT_TRUE(waitUntil([&] { return record(notes)->phase() == InstallPhase::waitingForQuit; }));
    alerts->answers = {0};
    model->quitAndUpdate(record(notes));
    // The text uses a typographic apostrophe, U+2019.
    const QString couldNotQuit = QStringLiteral("Couldn\u2019t quit the app. Quit it manually to continue.");
    ASSERT_TRUE(waitUntil([&] { return record(notes)->operationError() == couldNotQuit; }));
    // Only one quit request is made.
    EXPECT_EQ(applications->requests, 1);
    EXPECT_EQ(record(notes)->operationError(), couldNotQuit);
    EXPECT_FALSE(record(notes)->quitDeadline());
    EXPECT_EQ(record(notes)->phase(), InstallPhase::waitingForQuit);
    // Later re-polls keep the refusal's text: no deadline runs out.
    ASSERT_TRUE(waitUntil([&] { return clock->sleeping() == 1; }));
    // Eleven seconds is longer than the ten-second deadline of the previous test, yet the
    // refusal's text survives the re-polls.
    clock->advance(11s);
    ASSERT_TRUE(waitUntil([&] { return clock->sleeping() == 1; }));
    EXPECT_EQ(record(notes)->operationError(), couldNotQuit);
    EXPECT_EQ(record(notes)->phase(), InstallPhase::waitingForQuit);
    EXPECT_EQ(model->queue(), QStringList{notes.id});
    EXPECT_TRUE(child.running());
}

// When the running copy lies elsewhere, Quit & Update asks nothing, quits nothing, and names the
// other copy.
TEST_F(Queue, QuitAndUpdateRefusesAnotherCopy) {
    install(systemApplications, notes.name, notes.bundleID, QStringLiteral("1.0"));
    // A second copy of notes with the same bundle id, outside the system folder, is the one that
    // runs.
    const QString other = install(root.filePath(QStringLiteral("elsewhere")), notes.name, notes.bundleID,
                                  QStringLiteral("1.0"));
    makeModel();
    RunningChild child(other);
    model->requestInstall(record(notes));
    ASSERT_TRUE(waitUntil([&] { return record(notes)->phase() == InstallPhase::waitingForQuit; }));
    model->quitAndUpdate(record(notes));
    ASSERT_TRUE(waitUntil([&] { return record(notes)->operationError().has_value(); }));
    EXPECT_TRUE(alerts->asked.empty());
    EXPECT_EQ(record(notes)->operationError(), QStringLiteral("Another copy is open. Quit it to continue."));
    EXPECT_TRUE(child.running());
}

// Update All queues every update within the major version. Clips' 2.0 is a major upgrade and is
// left out. Tunes is in the excluded setting yet is still queued behind notes.
TEST_F(Queue, UpdateAllQueuesUpdatesWithinTheMajorVersion) {
    settings->setStringArray(QStringLiteral("excluded"), {tunes.id});
    install(systemApplications, notes.name, notes.bundleID, QStringLiteral("1.0"));
    install(systemApplications, clips.name, clips.bundleID, QStringLiteral("1.0"));
    install(systemApplications, tunes.name, tunes.bundleID, QStringLiteral("1.0"));
    makeModel();
    record(notes)->setRelease(release(QStringLiteral("1.1")));
    record(clips)->setRelease(release(QStringLiteral("2.0")));
    record(tunes)->setRelease(release(QStringLiteral("1.2")));
    holdFeeds = true;
    // Feeds are held so that the first job stays active and the rest of the queue can be read.
    model->updateAll();
    ASSERT_TRUE(waitUntil([&] { return model->activeID().has_value(); }));
    EXPECT_EQ(model->activeID(), notes.id);
    EXPECT_EQ(model->queue(), QStringList{tunes.id});
    holdFeeds = false;
}

// A request for an App Store copy is ignored. Nothing is queued, and the record's earlier error is
// left in place.
TEST_F(Queue, EnqueueIgnoresAppStoreCopiesAndAppsAlreadyWaiting) {
    install(systemApplications, notes.name, notes.bundleID, QStringLiteral("1.0"), true);
    makeModel();
    record(notes)->setOperationError(QStringLiteral("earlier"));
    model->requestInstall(record(notes));
    EXPECT_TRUE(idle());
    EXPECT_EQ(record(notes)->operationError(), QStringLiteral("earlier"));
}

// Stopping for quit cancels the download, empties the queue and cleans up. Afterwards a new
// request is queued but nothing starts.
TEST_F(Queue, StopAndWaitCancelsTheDownloadAndCleansUp) {
    publishSigned(notes, QStringLiteral("1.0"));
    const QString bundle = install(systemApplications, clips.name, clips.bundleID, QStringLiteral("1.0"));
    makeModel();
    // Clips runs, so it waits while notes downloads.
    RunningChild child(bundle);
    holdDownloads = true;
    model->requestInstall(record(clips));
    model->requestInstall(record(notes));
    ASSERT_TRUE(waitUntil([&] { return downloadsWaiting == 1; }));
    run(model->stopAndWait());
    EXPECT_FALSE(model->activeID());
    EXPECT_TRUE(model->queue().isEmpty());
    EXPECT_FALSE(record(notes)->phase());
    EXPECT_FALSE(record(notes)->operationError());
    EXPECT_TRUE(workFolders().isEmpty());
    holdDownloads = false;
    // Nothing starts afterwards: the walk finds the app free and still starts nothing, and no
    // re-poll or tick is left to wake.
    model->requestInstall(record(notes));
    // The request still sets the queued phase.
    ASSERT_TRUE(waitUntil([&] { return record(notes)->phase().has_value(); }));
    EXPECT_EQ(record(notes)->phase(), InstallPhase::queued);
    EXPECT_FALSE(model->activeID());
    // No re-poll or tick is left to wake after the stop.
    EXPECT_EQ(clock->sleeping(), 0);
    // Moving the clock does not start anything either.
    clock->advance(1s);
    EXPECT_FALSE(model->activeID());
}

// The quit arrives while the work folder of an app that went back to wait is being deleted:
// it returns only once the folder is gone, and the app is no longer queued.
TEST_F(Queue, StopAndWaitDuringTheWorkFolderDeletionWaitsForIt) {
    const QString bundle = install(systemApplications, notes.name, notes.bundleID, QStringLiteral("1.0"));
    publishSigned(notes, QStringLiteral("1.1"));
    auto environment = this->environment();
    const auto workers = std::make_shared<QThreadPool>();
    workers->setMaxThreadCount(1);
    environment.workers = workers;
    makeModel(std::move(environment));
    holdDownloads = true;
    model->requestInstall(record(notes));
    ASSERT_TRUE(waitUntil([&] { return downloadsWaiting == 1; }));
    RunningChild child(bundle);
    // The download holds the one worker. The first blocker runs once it has ended, the
    // running-app check queues behind it, the second blocker behind that, and the deletion of
    // the work folder behind the second.
    TestSupport::PoolBlocker afterDownload(*workers);
    holdDownloads = false;
    ASSERT_TRUE(afterDownload.waitUntilRunning());
    // Lets the main thread dispatch the task that follows the download, so that it is queued
    // behind the blocker.
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    TestSupport::PoolBlocker beforeDeletion(*workers);
    afterDownload.release();
    ASSERT_TRUE(beforeDeletion.waitUntilRunning());
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    // The app went back to wait, and its work folder still exists.
    ASSERT_EQ(model->queue(), QStringList{notes.id}) << "the app went back to wait";
    EXPECT_EQ(workFolders().size(), 1);

    Started stop(model->stopAndWait());
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    // The stop stays pending while the installation waits for the folder deletion.
    EXPECT_FALSE(stop.done()) << "the quit waits for the installation, which waits for the deletion";
    EXPECT_EQ(model->activeID(), notes.id);

    // Freeing the worker lets the deletion run, and the stop then completes with the folder gone.
    beforeDeletion.release();
    ASSERT_TRUE(stop.waitForDone());
    EXPECT_TRUE(workFolders().isEmpty());
    EXPECT_FALSE(model->activeID());
    EXPECT_TRUE(model->queue().isEmpty());
    EXPECT_FALSE(record(notes)->phase());
    // The running app's copy stays at 1.0.
    EXPECT_EQ(installedVersion(notes), QStringLiteral("1.0"));
}

// With no installation running, stopAndWait completes before it returns.
TEST_F(Queue, StopAndWaitWithoutInstallationReturnsAtOnce) {
    makeModel();
    model->start();
    Started stop(model->stopAndWait());
    EXPECT_TRUE(stop.done());
}

// --- the walk's rules ---------------------------------------------------------------------

// Says that every app asked about runs, from a bundle that is not the installed copy. A pass
// waits inside while the gate is closed, so that requests can arrive while it runs.
class GatedApplications : public Platform::ApplicationMonitor {
public:
    std::vector<Platform::RunningApplication> withBundleIdentifier(const QString& bundleID) const override {
        // The single query goes through the gated pass, so it blocks as well.
        return withBundleIdentifiers({bundleID}).value(bundleID);
    }
    QHash<QString, std::vector<Platform::RunningApplication>>
    withBundleIdentifiers(const QSet<QString>& bundleIDs) const override {
        std::unique_lock lock(mutex);
        // Counted before blocking, so the test can see a pass waiting at the gate.
        ++entered;
        opened.wait(lock, [this] { return open; });
        QHash<QString, std::vector<Platform::RunningApplication>> running;
        for (const QString& bundleID : bundleIDs)
            running.insert(bundleID, {{1, QStringLiteral("/elsewhere/App.app"), {}, bundleID}});
        return running;
    }
    void close() {
        std::lock_guard lock(mutex);
        open = false;
    }
    // The flag is set under the lock and the waiters are woken after it is released.
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
    int passesEntered() const {
        std::lock_guard lock(mutex);
        return entered;
    }

private:
    mutable std::mutex mutex;
    mutable std::condition_variable opened;
    bool open = true;
    mutable int entered = 0;
};

class WalkRules : public Queue {
public:
    /// A model over `applications` (null: the system's running applications, among which
    /// none of the catalog's apps runs).
    void makeModelWith(std::shared_ptr<Platform::ApplicationMonitor> applications = nullptr) {
        // A null monitor is passed on as is and stands for the system's running applications.
        auto environment = this->environment();
        environment.runningApplications = std::move(applications);
        makeModel(std::move(environment));
        // Only non-empty active ids are recorded, so each start appears once and ends are skipped.
        QObject::connect(model.get(), &AppModel::activeIDChanged, model.get(), [this] {
            if (model->activeID())
                started.append(*model->activeID());
        });
    }

    /// Every app whose installation started, in order.
    QStringList started;
};

// Nothing else asks for a walk here: the re-poll sleeps on a clock that never moves. The app
// queued during the pass was not asked about, so it is neither taken for "not running" nor
// left unwalked: the walk runs again for it.
TEST_F(WalkRules, AnAppQueuedDuringThePassIsAskedAboutInAWalkOfItsOwn) {
    const auto applications = std::make_shared<GatedApplications>();
    // Reopens the gate when the test leaves, so no pass is left blocked on a worker.
    const auto opened = qScopeGuard([&] { applications->release(); });
    makeModelWith(applications);
    applications->close();
    model->requestInstall(record(notes));
    // The first pass is waiting inside the gate for notes.
    ASSERT_TRUE(waitUntil([&] { return applications->passesEntered() == 1; }));
    // Clips is requested during that pass, which did not ask about it.
    model->requestInstall(record(clips));
    applications->release();
    ASSERT_TRUE(waitUntil(
        [&] { return record(clips)->phase() == InstallPhase::waitingForQuit || !started.isEmpty(); }));
    // Nothing may start, because the gated monitor reports every app as running.
    EXPECT_EQ(started, QStringList()) << "an app still running was installed";
    EXPECT_EQ(record(notes)->phase(), InstallPhase::waitingForQuit);
    EXPECT_EQ(record(clips)->phase(), InstallPhase::waitingForQuit);
    EXPECT_EQ(model->queue(), (QStringList{notes.id, clips.id}));
}

// A candidate cancelled as its phase is set to queued is skipped. The walk starts the next app
// instead and makes no feed request for the cancelled one.
TEST_F(WalkRules, ACandidateCancelledWhileTheWalkSetsPhasesIsNotStarted) {
    makeModelWith();
    QObject::connect(record(notes), &AppRecord::phaseChanged, model.get(), [this] {
        // Cancels at the exact moment the walk marks notes as queued.
        if (record(notes)->phase() == InstallPhase::queued)
            model->cancel(record(notes));
    });
    holdFeeds = true; // the installation that starts stays in its first step
    model->requestInstall(record(notes));
    model->requestInstall(record(clips));
    ASSERT_TRUE(waitUntil([&] { return !started.isEmpty(); }));
    EXPECT_EQ(started, QStringList{clips.id});
    EXPECT_FALSE(record(notes)->phase());
    // The cancelled app never reached the release fetch.
    EXPECT_EQ(feedRequests(notes.id), 0);
    holdFeeds = false;
}

// While one installation runs, a second app that is ready stays queued rather than starting beside
// it.
TEST_F(WalkRules, OneInstallationAtATimeWhileAnotherQueuedAppIsReady) {
    makeModelWith();
    holdFeeds = true;
    model->requestInstall(record(notes));
    ASSERT_TRUE(waitUntil([&] { return model->activeID() == notes.id; }));
    // A walk of its own, while the first installation runs.
    model->requestInstall(record(clips));
    ASSERT_TRUE(waitUntil([&] { return record(clips)->phase().has_value(); }));
    EXPECT_EQ(started, QStringList{notes.id});
    EXPECT_EQ(model->queue(), QStringList{clips.id});
    EXPECT_EQ(record(clips)->phase(), InstallPhase::queued);
    holdFeeds = false;
}

// Every question is one pass over the processes. Says that every app asked about runs, from a
// bundle that is not the installed copy, and notes the thread of each pass.
class CountingApplications : public Platform::ApplicationMonitor {
public:
    std::vector<Platform::RunningApplication> withBundleIdentifier(const QString& bundleID) const override {
        // The single query is one pass as well.
        return withBundleIdentifiers({bundleID}).value(bundleID);
    }
    QHash<QString, std::vector<Platform::RunningApplication>>
    withBundleIdentifiers(const QSet<QString>& bundleIDs) const override {
        std::lock_guard lock(mutex);
        ++passes;
        // Adds one to the count whenever a pass runs on the application's main thread.
        onGuiThread += QThread::currentThread() == QCoreApplication::instance()->thread();
        QHash<QString, std::vector<Platform::RunningApplication>> running;
        for (const QString& bundleID : bundleIDs)
            running.insert(bundleID, {{1, QStringLiteral("/elsewhere/App.app"), {}, bundleID}});
        return running;
    }
    int passCount() const {
        std::lock_guard lock(mutex);
        return passes;
    }
    int passesOnGuiThread() const {
        std::lock_guard lock(mutex);
        return onGuiThread;
    }

private:
    mutable std::mutex mutex;
    mutable int passes = 0;
    mutable int onGuiThread = 0;
};

class QueuePasses : public Library, public ::testing::WithParamInterface<int> {};

// "Update all" with K running apps: the walks, the re-poll and a quit confirmation ask on
// workers, and the passes grow with K, not with K².
TEST_P(QueuePasses, GrowLinearlyAndStayOffTheGuiThread) {
    // K, the number of catalog apps, each installed at 1.0 and offered 1.1.
    const int count = GetParam();
    QList<CatalogApp> apps;
    for (int i = 0; i < count; ++i) {
        apps.append(app(QStringLiteral("app%1").arg(i), QStringLiteral("App %1").arg(i)));
        install(systemApplications, apps.back().name, apps.back().bundleID, QStringLiteral("1.0"));
    }
    writeCatalog(apps);
    const auto applications = std::make_shared<CountingApplications>();
    auto environment = this->environment();
    environment.runningApplications = applications;
    makeModel(std::move(environment));
    for (const CatalogApp& each : apps)
        model->record(each.id)->setRelease(release(QStringLiteral("1.1")));
    const auto allWaiting = [&] {
        return std::all_of(apps.begin(), apps.end(), [&](const CatalogApp& each) {
            return model->record(each.id)->phase() == InstallPhase::waitingForQuit;
        });
    };

    model->updateAll();
    ASSERT_TRUE(waitUntil([&] { return allWaiting() && clock->sleeping() == 1; }));
    EXPECT_EQ(model->queue().size(), count);
    // Queuing K apps takes at most K passes. For example, with 10 apps at most 10 passes are made,
    // not one pass per app per walk, which could come to 100.
    EXPECT_LE(applications->passCount(), count) << "queueing " << count << " apps";

    // One re-poll asks about every waiting app at once.
    const int beforeRePoll = applications->passCount();
    clock->advance(1s);
    ASSERT_TRUE(
        waitUntil([&] { return applications->passCount() > beforeRePoll && clock->sleeping() == 1; }));
    // A single re-poll asks about every waiting app in one pass.
    EXPECT_EQ(applications->passCount(), beforeRePoll + 1);

    AppRecord* first = model->record(apps.front().id);
    // The running copy lies elsewhere, so the confirmation ends in the other-copy error and not in
    // a quit.
    model->quitAndUpdate(first);
    ASSERT_TRUE(waitUntil([&] { return first->operationError().has_value(); }));
    EXPECT_EQ(first->operationError(), QStringLiteral("Another copy is open. Quit it to continue."));
    // Not one pass, whether from the walks, the re-poll or the confirmation, ran on the GUI
    // thread.
    EXPECT_EQ(applications->passesOnGuiThread(), 0);
}

// K takes the values 1, 5 and 10.
INSTANTIATE_TEST_SUITE_P(QueuedApps, QueuePasses, ::testing::Values(1, 5, 10));

} // namespace
