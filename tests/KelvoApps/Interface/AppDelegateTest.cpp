// The quit policy on the real library model, with alerts answered by a script and the
// account's session in a private keyring.
#include "KelvoApps/Interface/AppDelegate.h"
#include "Account/SessionStore.h"
#include "HubReleaseFixture.h"
#include "KelvoApps/Model/ModelFixture.h"
#include "KelvoSelfUpdater/KelvoSelfUpdaterError.h"
#include "Platform/MainBundle.h"
#include "support/FileHelpers.h"
#include "support/PoolBlocker.h"
#include "support/PrivateKeyring.h"

#include <QSignalSpy>

// Runs PrivateKeyring::use() during static initialisation, before any test, so sessions saved here
// go to the private keyring.
static const bool privateKeyring = PrivateKeyring::use();

namespace {

using namespace std::chrono_literals;
using KelvoApps::AppDelegate;
using ModelTesting::waitUntil;

// The confirmation alert's message and informative text, which are compared word for word.
const QString confirmationMessage = QStringLiteral("Quit while an installation is in progress?");
const QString confirmationText = QStringLiteral("Downloads will be cancelled. If an app is being replaced, "
                                                "Kelvo Hub will finish that safe step before quitting.");

// Builds on the library model with one app, "slow", published at 2.0; startHeldInstallation
// installs that app.
class AppDelegateTest : public ModelTesting::Library {
protected:
    void SetUp() override {
        Library::SetUp();
        writeCatalog({app(QStringLiteral("slow"), QStringLiteral("Kelvo Slow"))});
        publish(QStringLiteral("slow"), release(QStringLiteral("2.0")));
    }
    void TearDown() override {
        // Clearing holdFeeds first lets held requests be answered, so inFlight can fall to zero.
        holdFeeds = false;
        // A held feed request must be answered before the fixture's feeds go away.
        EXPECT_TRUE(waitUntil([&] { return inFlight == 0; }));
        Library::TearDown();
    }

    /// The delegate, with the model when `withModel`; each termination is recorded with the
    /// model's state at that moment.
    AppDelegate& makeDelegate(bool withModel = true) {
        // The termination callback counts each call and records whether the model still had an
        // active installation at that moment. With no model it records false.
        delegate = std::make_unique<AppDelegate>(*alerts, [this] {
            ++terminations;
            installingAtTermination = model && model->activeID().has_value();
        });
        // The delegate gets a model only when withModel is set. Without a model, requestQuit
        // replies terminateNow, as the first test shows.
        if (withModel)
            delegate->setModel(&makeModel());
        return *delegate;
    }

    /// Starts installing the app whose feed is held, so the installation stays running.
    void startHeldInstallation() {
        // With holdFeeds set, the feed request gets no answer and the installation stays active.
        // The wait needs both an active ID and a request in flight, so the hold has really taken
        // effect.
        holdFeeds = true;
        model->requestInstall(model->record(QStringLiteral("slow")));
        ASSERT_TRUE(waitUntil([&] { return model->activeID().has_value() && inFlight > 0; }));
    }

    std::unique_ptr<AppDelegate> delegate;
    int terminations = 0;
    bool installingAtTermination = false;
};

TEST_F(AppDelegateTest, WithoutAModelAQuitEndsAtOnceWithoutAsking) {
    AppDelegate& quitPolicy = makeDelegate(false);
    // With no model the reply is terminateNow, and the callback has already run once by the time
    // requestQuit returns.
    EXPECT_EQ(quitPolicy.requestQuit(), AppDelegate::Reply::terminateNow);
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(alerts->asked.empty());
}

TEST_F(AppDelegateTest, AnIdleHubStopsTheModelAndEndsWithoutAsking) {
    AppDelegate& quitPolicy = makeDelegate();
    // An idle model still gives terminateLater. The delegate is then finishing, and the callback
    // comes later without any alert.
    EXPECT_EQ(quitPolicy.requestQuit(), AppDelegate::Reply::terminateLater);
    EXPECT_TRUE(quitPolicy.finishing());
    ASSERT_TRUE(waitUntil([&] { return terminations == 1; }));
    EXPECT_TRUE(alerts->asked.empty());

    // Once the quit has ended, any further request is ignored. The model stopped by the quit marks
    // a new install as queued but never starts it.
    EXPECT_EQ(quitPolicy.requestQuit(), AppDelegate::Reply::ignored);
    AppRecord* slow = model->record(QStringLiteral("slow"));
    model->requestInstall(slow);
    // The queue's walk marks the app queued once it has decided, and a stopped model then
    // starts nothing.
    ASSERT_TRUE(waitUntil([&] { return slow->phase() == InstallPhase::queued; }));
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(model->activeID()) << "the stopped model starts no installation";
}

TEST_F(AppDelegateTest, KeepRunningCancelsTheQuitAndWithdrawsARestartRequest) {
    AppDelegate& quitPolicy = makeDelegate();
    startHeldInstallation();
    model->hubUpdate()->setRestartRequested(true);
    // Collects each reply the delegate sends once the user has answered the alert.
    QSignalSpy replies(&quitPolicy, &AppDelegate::replied);

    EXPECT_EQ(quitPolicy.requestQuit(), AppDelegate::Reply::terminateLater);
    ASSERT_TRUE(waitUntil([&] { return alerts->isOpen(); }));
    ASSERT_EQ(alerts->asked.size(), 1u);
    EXPECT_EQ(alerts->asked[0].message, confirmationMessage);
    EXPECT_EQ(alerts->asked[0].informativeText, confirmationText);
    EXPECT_EQ(alerts->asked[0].buttons, (QStringList{"Keep Running", "Quit"}));

    // While the alert is open, both a user quit and a system quit are ignored, so no second alert
    // opens.
    EXPECT_EQ(quitPolicy.requestQuit(), AppDelegate::Reply::ignored) << "a second request while asking";
    EXPECT_EQ(quitPolicy.requestQuit(AppDelegate::Origin::system), AppDelegate::Reply::ignored);
    // Answer 0 is the first button, "Keep Running". The reply is cancel, the restart request made
    // just before is withdrawn, and the installation goes on.
    alerts->answer(0);
    ASSERT_TRUE(waitUntil([&] { return replies.size() == 1; }));
    EXPECT_EQ(replies[0][0].value<AppDelegate::Reply>(), AppDelegate::Reply::cancel);
    EXPECT_FALSE(model->hubUpdate()->restartRequested());
    EXPECT_FALSE(quitPolicy.finishing());
    EXPECT_EQ(model->activeID(), std::optional<QString>("slow")) << "the installation goes on";
    EXPECT_EQ(alerts->asked.size(), 1u);
    EXPECT_EQ(terminations, 0);

    quitPolicy.requestQuit();
    ASSERT_TRUE(waitUntil([&] { return alerts->isOpen(); }));
    EXPECT_EQ(alerts->asked.size(), 2u) << "a later quit asks again";
    alerts->answer(0);
    ASSERT_TRUE(waitUntil([&] { return replies.size() == 2; }));
}

TEST_F(AppDelegateTest, QuitEndsTheProcessOnlyOnceTheInstallationHasStopped) {
    AppDelegate& quitPolicy = makeDelegate();
    startHeldInstallation();
    // Answer 1 picks "Quit". The callback must come only after the installation has stopped, with
    // no error on the record and no "kelvo-apps-" entries left in the temporary directory.
    alerts->answers = {1};
    quitPolicy.requestQuit();
    ASSERT_TRUE(waitUntil([&] { return terminations == 1; }));
    EXPECT_FALSE(installingAtTermination);
    EXPECT_EQ(alerts->asked.size(), 1u) << "no alert beyond the confirmation";
    EXPECT_EQ(model->record(QStringLiteral("slow"))->operationError(), std::nullopt)
        << "the cancelled installation reports nothing";
    EXPECT_TRUE(TestSupport::entriesOf(temporary).filter(QStringLiteral("kelvo-apps-")).isEmpty());
}

TEST_F(AppDelegateTest, ASystemQuitDuringAnInstallationAsksNothingAndWaitsForIt) {
    AppDelegate& quitPolicy = makeDelegate();
    startHeldInstallation();
    // A system quit replies terminateLater without an alert, and a repeat is ignored. The callback
    // then waits until the installation has stopped.
    EXPECT_EQ(quitPolicy.requestQuit(AppDelegate::Origin::system), AppDelegate::Reply::terminateLater);
    EXPECT_EQ(quitPolicy.requestQuit(AppDelegate::Origin::system), AppDelegate::Reply::ignored);
    ASSERT_TRUE(waitUntil([&] { return terminations == 1; }));
    EXPECT_FALSE(installingAtTermination);
    EXPECT_TRUE(alerts->asked.empty());
}

// Restores the stored session and waits up to a minute for the model's store calls, then sets
// *done so a test can wait on that flag.
QCoro::Task<> restoreAndFinish(AccountLicenses* account, bool* done) {
    account->restore();
    co_await account->finishStoreCalls(1min);
    *done = true;
}

TEST_F(AppDelegateTest, TheProcessEndsOnlyOnceTheKeyringHasDeletedASignedOutSession) {
    Account::SessionStore::save(
        {.token = "t", .exp = 1e10, .refresh = "r", .subject = "s", .email = "a@example.com"});
    std::optional<bool> signingOutAtTermination;
    delegate = std::make_unique<AppDelegate>(*alerts, [&] {
        ++terminations;
        signingOutAtTermination = model->account()->signingOut();
    });
    delegate->setModel(&makeModel());
    AccountLicenses* account = model->account();
    bool restored = false;
    auto restoring = restoreAndFinish(account, &restored);
    ASSERT_TRUE(waitUntil([&] { return restored; }));
    ASSERT_EQ(account->email(), QStringLiteral("a@example.com"));

    // The keyring is paused while signOut() and the system quit are both requested, then resumed.
    // A callback that sees signingOut false shows the quit waited for the deletion to finish.
    PrivateKeyring::Pause slowKeyring;
    ASSERT_TRUE(slowKeyring.stopped());
    account->signOut();
    delegate->requestQuit(AppDelegate::Origin::system);
    slowKeyring.resume();
    ASSERT_TRUE(waitUntil([&] { return terminations == 1; }));
    EXPECT_EQ(signingOutAtTermination, std::optional<bool>(false)) << "the sign-out was still in flight";

    // A fresh model restoring from the same keyring must find no session. That shows the deletion
    // reached the keyring before the process ended.
    model.reset();
    AccountLicenses relaunched(AccountLicenses::Environment{.network = server.sessionConfiguration()});
    bool relaunchRestored = false;
    auto relaunchRestoring = restoreAndFinish(&relaunched, &relaunchRestored);
    ASSERT_TRUE(waitUntil([&] { return relaunchRestored; }));
    EXPECT_TRUE(relaunched.email().isNull());
}

/// The quit of a hub whose settings are saved on a thread the test holds.
class AppDelegateSavingTest : public AppDelegateTest {
protected:
    void SetUp() override {
        AppDelegateTest::SetUp();
        // Replaces the fixture's settings with a store at the same path that saves on `saver`, so
        // a PoolBlocker on that pool can hold a save. The callback reads intervalHours back from
        // the disk with a new store.
        settings =
            std::make_shared<Platform::SettingsStore>(settings->path(), Platform::writeSystemLog, saver);
        delegate = std::make_unique<AppDelegate>(*alerts, [this] {
            ++terminations;
            intervalOnDiskAtTermination =
                Platform::SettingsStore(settings->path()).integerValue("intervalHours");
        });
        delegate->setModel(&makeModel());
    }

    /// Changes a setting while its save is held, then asks to quit; true once the quit waits
    /// for the save on the model's clock, or has ended.
    bool quitWhileSaving(TestSupport::PoolBlocker& blocker) {
        // Gives up when the blocker never gets hold of the pool's thread.
        if (!blocker.waitUntilRunning())
            return false;
        model->setIntervalHours(24);
        // Counting the clock's sleep requests before the quit lets the wait notice when the
        // delegate starts sleeping on the model's clock.
        const size_t sleepsBefore = clock->requested().size();
        delegate->requestQuit(AppDelegate::Origin::system);
        return waitUntil([&] { return terminations > 0 || clock->requested().size() > sleepsBefore; });
    }

    std::shared_ptr<QThreadPool> saver = std::make_shared<QThreadPool>();
    std::optional<qint64> intervalOnDiskAtTermination;
};

TEST_F(AppDelegateSavingTest, TheProcessEndsOnlyOnceTheSettingsAreOnTheDisk) {
    TestSupport::PoolBlocker blocker(*saver);
    ASSERT_TRUE(quitWhileSaving(blocker));
    // The save is still held, so no termination may have happened yet.
    EXPECT_EQ(terminations, 0) << "ended before the settings were saved";
    blocker.release();
    ASSERT_TRUE(waitUntil([&] { return terminations == 1; }));
    EXPECT_EQ(intervalOnDiskAtTermination, 24);
}

TEST_F(AppDelegateSavingTest, ASaveThatHangsPastTheDeadlineDoesNotHoldTheQuit) {
    TestSupport::PoolBlocker blocker(*saver);
    ASSERT_TRUE(quitWhileSaving(blocker));
    // The model's clock is moved on until the callback runs while the save is still held, so the
    // deadline alone ends the quit and the disk never gets 24.
    ASSERT_TRUE(ModelTesting::advanceUntil(*clock, 1s, [&] { return terminations == 1; }));
    EXPECT_NE(intervalOnDiskAtTermination, 24) << "the save was held";
}

/// A newer hub prepared for the quit, with a leftover backup beside the running hub so that
/// its swap cannot be scheduled.
class AppDelegateHubUpdateTest : public AppDelegateTest {
protected:
    // Sets up a newer hub release on the test server next to the running hub. It then makes the
    // delegate with the model and checks for a hub update, waiting up to 60s for it to be
    // prepared.
    void prepareHubUpdate() {
        hubRelease = std::make_unique<InterfaceTest::HubRelease>(root.path(), server);
        makeDelegate();
        model->hubUpdate()->check(false, true);
        ASSERT_TRUE(waitUntil([&] { return model->hubUpdate()->hasPreparedUpdate(); }, 60s));
    }
    void prepareBlockedHubUpdate() {
        prepareHubUpdate();
        // The leftover ".bak" directory next to the running hub is what blocks the swap.
        ASSERT_TRUE(QDir().mkpath(hubRelease->runningHub + ".bak"));
    }
    void TearDown() override {
        AppDelegateTest::TearDown();
        hubRelease.reset();
    }

    std::unique_ptr<InterfaceTest::HubRelease> hubRelease;
};

TEST_F(AppDelegateHubUpdateTest, TheProcessEndsOnlyOnceThePreparedUpdateIsHandedToTheSwap) {
    prepareHubUpdate();
    std::optional<bool> preparedAtTermination;
    std::optional<int> entriesAtTermination;
    // Replaces the delegate made by prepareHubUpdate with one whose callback records two things:
    // whether the update is still prepared, and how many ".sh" entries are in the temporary
    // directory.
    delegate = std::make_unique<AppDelegate>(*alerts, [&] {
        ++terminations;
        preparedAtTermination = model->hubUpdate()->hasPreparedUpdate();
        entriesAtTermination = int(TestSupport::entriesOf(temporary).filter(QStringLiteral(".sh")).size());
    });
    delegate->setModel(model.get());
    delegate->requestQuit();
    ASSERT_TRUE(waitUntil([&] { return terminations == 1; }, 60s));
    EXPECT_EQ(preparedAtTermination, std::optional<bool>(false)) << "finishForQuit ran before the reply";
    EXPECT_EQ(entriesAtTermination, std::optional<int>(1)) << "the swap script waits for this process";
    EXPECT_TRUE(alerts->asked.empty());
}

TEST_F(AppDelegateHubUpdateTest, AFailedHubUpdateShowsOneAlertAndTheProcessStillEnds) {
    prepareBlockedHubUpdate();
    // Answer 0 dismisses the single failure alert, whose only button is "OK". Its text describes
    // readOnlyLocation, and the prepared copy is kept.
    alerts->answers = {0};
    delegate->requestQuit();
    ASSERT_TRUE(waitUntil([&] { return terminations == 1; }, 60s));
    ASSERT_EQ(alerts->asked.size(), 1u);
    EXPECT_EQ(alerts->asked[0].message, QString::fromUtf16(u"Kelvo Hub couldn\u2019t install its update."));
    EXPECT_EQ(alerts->asked[0].informativeText,
              QString::fromUtf8(describe(KelvoSelfUpdaterError::readOnlyLocation)));
    EXPECT_EQ(alerts->asked[0].buttons, QStringList{"OK"});
    EXPECT_TRUE(model->hubUpdate()->hasPreparedUpdate()) << "the prepared copy stays";
}

TEST_F(AppDelegateHubUpdateTest, ASystemQuitEndsWithoutWaitingForAnyoneToReadTheFailure) {
    prepareBlockedHubUpdate();
    // A system quit shows no alert for the failed update, yet the process still ends.
    delegate->requestQuit(AppDelegate::Origin::system);
    ASSERT_TRUE(waitUntil([&] { return terminations == 1; }, 60s));
    EXPECT_TRUE(alerts->asked.empty());
}

} // namespace
