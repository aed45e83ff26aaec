// The hub update banner driven by the real hub update model: nothing, available, downloading,
// failed, and prepared with and without an installation running.
#include "HubFixture.h"

using namespace ViewTesting;

namespace {

// Fixture for the banner alone: each test starts from a catalog with one app and a model that has
// found no hub release yet, so the banner begins collapsed.
class Banner : public HubViews {
public:
    void SetUp() override {
        HubViews::SetUp();
        // Automatic hub updates are off, so every download in these tests is started from the
        // banner's own button.
        settings->setBool(QStringLiteral("automaticHubUpdates"), false);
        writeCatalog({app(QStringLiteral("beat"), QStringLiteral("Kelvo Beat"))});
        // The model has to exist before load(), which hands model.get() to the view as its "model"
        // property.
        makeModel();
        load(QStringLiteral("HubUpdateBanner"), {{"model", QVariant::fromValue(model.get())}});
    }

    // Visibility alone isn't enough, because the banner may stay visible yet take no space; it
    // counts as shown only when it is visible and its implicit height is above zero.
    bool bannerShown() { return view->isVisible() && view->implicitHeight() > 0; }
};

TEST_F(Banner, TakesNoSpaceWhileNoNewerVersionIsKnown) {
    EXPECT_FALSE(bannerShown());
    publishHub(QStringLiteral("1.5"));
    checkHub(true, false);
    EXPECT_EQ(hub().status(), QStringLiteral("Kelvo Hub is up to date."));
    EXPECT_FALSE(bannerShown());
}

TEST_F(Banner, OffersTheDownloadThenShowsItsProgressThenTheRestart) {
    publishHub(QStringLiteral("2.0"));
    checkHub(false, false);
    ASSERT_TRUE(bannerShown());
    EXPECT_EQ(text("titleLabel"), QStringLiteral("Kelvo Hub 2.0 is available"));
    EXPECT_EQ(text("detailLabel"), QStringLiteral("Kelvo Hub 2.0 is available."));
    EXPECT_TRUE(isShown("downloadButton"));
    EXPECT_FALSE(isShown("downloadSpinner"));
    EXPECT_FALSE(isShown("restartButton"));

    // Holding the download keeps the model in its "Downloading" state long enough to check the
    // spinner and the detail text, and to take a snapshot; it is released further down.
    holdHubDownload = true;
    snapshot(QStringLiteral("Available"));
    click(QStringLiteral("downloadButton"));
    ASSERT_TRUE(
        ModelTesting::waitUntil([&] { return hub().status().startsWith(QStringLiteral("Downloading")); }));
    settle();
    EXPECT_TRUE(isShown("downloadSpinner"));
    EXPECT_EQ(accessibleName("downloadSpinner"), QStringLiteral("Downloading Kelvo Hub update"));
    EXPECT_FALSE(isShown("downloadButton"));
    EXPECT_EQ(text("detailLabel"), QStringLiteral("Downloading Kelvo Hub 2.0…"));
    snapshot(QStringLiteral("Downloading"));

    holdHubDownload = false;
    // Downloading and preparing the update keep the model checking, so checking() turning false
    // marks the end of the whole flow; the wait is up to 60 seconds.
    ASSERT_TRUE(ModelTesting::waitUntil([&] { return !hub().checking(); }, std::chrono::seconds(60)));
    settle();
    ASSERT_TRUE(hub().hasPreparedUpdate()) << hub().status().toStdString();
    EXPECT_EQ(text("titleLabel"), QStringLiteral("Kelvo Hub 2.0 is ready to install"));
    EXPECT_FALSE(isShown("detailLabel"));
    EXPECT_TRUE(isShown("restartButton"));
    EXPECT_TRUE(read("restartButton", "enabled").toBool());
    EXPECT_FALSE(isShown("downloadSpinner"));

    snapshot(QStringLiteral("Prepared"));

    // While an app installs, the restart waits.
    model->record(QStringLiteral("beat"))->setRelease(release(QStringLiteral("1.0")));
    // Holding the feeds keeps the app's installation running, so activeID() stays set while the
    // prepared banner is checked.
    holdFeeds = true;
    model->requestInstall(model->record(QStringLiteral("beat")));
    ASSERT_TRUE(ModelTesting::waitUntil([&] { return model->activeID().has_value(); }));
    settle();
    EXPECT_EQ(text("detailLabel"),
              QStringLiteral("You can restart after the current installation finishes."));
    EXPECT_FALSE(read("restartButton", "enabled").toBool());
    snapshot(QStringLiteral("PreparedWhileInstalling"));
    // The spy starts before the click, so a count of 0 shows that the disabled restart button
    // emitted no quit request.
    QSignalSpy quits(model.get(), &AppModel::quitRequested);
    click(QStringLiteral("restartButton"));
    EXPECT_EQ(quits.count(), 0);

    // The app is cancelled before the feeds are released, so the installation ends without
    // finishing, and activeID() is cleared before the restart is tried again.
    model->cancel(model->record(QStringLiteral("beat")));
    holdFeeds = false;
    ASSERT_TRUE(ModelTesting::waitUntil([&] { return !model->activeID().has_value(); }));
    settle();
    EXPECT_FALSE(isShown("detailLabel"));
    click(QStringLiteral("restartButton"));
    EXPECT_EQ(quits.count(), 1);
    EXPECT_TRUE(hub().restartRequested());
}

TEST_F(Banner, AFailedDownloadShowsTheModelsTextAndOffersItAgain) {
    // Passing true as the second argument makes this flow end with the model's failure text, which
    // the assertions below check.
    publishHub(QStringLiteral("2.0"), true);
    checkHub(false, false);
    click(QStringLiteral("downloadButton"));
    ASSERT_TRUE(ModelTesting::waitUntil([&] { return !hub().checking(); }, std::chrono::seconds(60)));
    settle();
    EXPECT_TRUE(text("detailLabel").startsWith(QStringLiteral("Couldn’t check or download the update. ")));
    // The banner shows the model's status text word for word rather than writing its own.
    EXPECT_EQ(text("detailLabel"), hub().status());
    EXPECT_TRUE(isShown("downloadButton"));
    EXPECT_FALSE(isShown("restartButton"));
}

} // namespace
