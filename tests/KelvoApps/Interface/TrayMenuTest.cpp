// The tray icon's menu, read from the real Menu objects (no tray host needed): its texts,
// which items show and which are enabled, for the model states that change them.
#include "HubReleaseFixture.h"
#include "ShellFixture.h"

#include <QQmlListReference>
#include <QTest>

namespace {

using namespace std::chrono_literals;
using ModelTesting::waitUntil;

// Reads the tray's menu items, found by object name below the tray object, through their QML
// properties.
class TrayMenuTest : public InterfaceTest::Shell {
protected:
    // A missing item records a failure that names it and yields null.
    QObject* menuItem(const char* name) {
        QObject* found = application->tray()->findChild<QObject*>(name);
        EXPECT_TRUE(found) << name;
        return found;
    }
    QString text(const char* name) { return menuItem(name)->property("text").toString(); }
    bool shown(const char* name) { return menuItem(name)->property("visible").toBool(); }
    bool enabled(const char* name) { return menuItem(name)->property("enabled").toBool(); }
    /// Chooses the item as the user does.
    void choose(const char* name) { ASSERT_TRUE(QMetaObject::invokeMethod(menuItem(name), "activate")); }

    // The shell goes down first, so the application is gone before the hub release it may have
    // used is destroyed.
    void TearDown() override {
        Shell::TearDown();
        hubRelease.reset();
    }

    std::unique_ptr<InterfaceTest::HubRelease> hubRelease;
};

TEST_F(TrayMenuTest, TheItemsInTheirOrder) {
    start();
    QObject* menu = application->tray()->property("menu").value<QObject*>();
    ASSERT_TRUE(menu);
    QStringList titles;
    QQmlListReference items(menu, "items");
    // Separators have no text, so each one is recorded as "-", which keeps the expected list
    // readable.
    for (qsizetype index = 0; index < items.count(); ++index) {
        QObject* item = items.at(index);
        titles.append(item->property("separator").toBool() ? QStringLiteral("-")
                                                           : item->property("text").toString());
    }
    // The list also holds items that are hidden, so the restart and queue lines appear here even
    // though they are not shown.
    EXPECT_EQ(titles, (QStringList{"Open Kelvo Hub", "-", QString::fromUtf16(u"0 installed \u00b7 0 updates"),
                                   "Check for Updates", "Restart Kelvo Hub to Update", "Automatic Updates",
                                   "0 installations queued", "-", "Quit Kelvo Hub"}));
    EXPECT_EQ(application->tray()->property("tooltip").toString(), "Kelvo Hub");
    EXPECT_EQ(menuItem("quitItem")->property("shortcut").toString(), "Ctrl+Q");
    EXPECT_FALSE(enabled("summaryItem")) << "a line of text";
    EXPECT_FALSE(shown("queueItem"));
    EXPECT_FALSE(shown("restartItem")) << "no hub update is prepared";
}

TEST_F(TrayMenuTest, TheSummaryAndQueueLinesAndTheCheckItemFollowTheModel) {
    publishCatalog({"audio", "image", "video", "pdf"}, QStringLiteral("1.5"));
    install(systemApplications, "Kelvo audio", bundleID("audio"), "1.0");
    install(systemApplications, "Kelvo image", bundleID("image"), "1.0", true);
    start();
    ASSERT_TRUE(checkEnded());
    // The first wait can pass before the check has begun, so the test waits for one feed request
    // per catalog app (four) and then for the check to end again.
    ASSERT_TRUE(waitUntil([&] { return totalFeedRequests() == 4; }));
    ASSERT_TRUE(checkEnded());
    // Audio 1.0 against its 1.5 feed is the one update; image counts as installed without one,
    // giving "2 installed · 1 updates".
    EXPECT_EQ(text("summaryItem"), QString::fromUtf16(u"2 installed \u00b7 1 updates"))
        << "the App Store copy counts as installed and has no update";
    EXPECT_FALSE(shown("queueItem"));
    EXPECT_TRUE(enabled("checkItem"));

    // Holding the feed requests keeps the installations from finishing, so the queue line stays up
    // while it is read.
    holdFeeds = true;
    for (const char* id : {"video", "pdf", "audio"})
        shellModel().requestInstall(shellModel().record(id));
    ASSERT_TRUE(waitUntil([&] { return shellModel().activeID().has_value(); }));
    EXPECT_TRUE(shown("queueItem"));
    // Three installations were requested, and the line reads 3 while one of them is active.
    EXPECT_EQ(text("queueItem"), "3 installations queued");

    // While the check cannot finish with feeds held, checking stays true and the item must stay
    // disabled.
    choose("checkItem");
    ASSERT_TRUE(waitUntil([&] { return shellModel().checking(); }));
    EXPECT_FALSE(enabled("checkItem"));
    // Releasing the feeds lets both the check and the queued installations end; the installations
    // get up to 60s.
    holdFeeds = false;
    ASSERT_TRUE(checkEnded());
    EXPECT_TRUE(enabled("checkItem"));
    ASSERT_TRUE(waitUntil([&] { return !shellModel().activeID() && shellModel().queue().isEmpty(); }, 60s));
    EXPECT_FALSE(shown("queueItem"));
}

TEST_F(TrayMenuTest, AutomaticUpdatesWritesTheSettingEachTimeAndFollowsTheModel) {
    start();
    EXPECT_FALSE(menuItem("automaticItem")->property("checked").toBool());
    choose("automaticItem");
    EXPECT_TRUE(shellModel().automatic());
    // Each toggle writes the setting, true and then false, not just the model's state.
    EXPECT_EQ(settings->boolValue("automatic"), std::optional<bool>(true));
    EXPECT_TRUE(menuItem("automaticItem")->property("checked").toBool());
    choose("automaticItem");
    EXPECT_FALSE(shellModel().automatic());
    EXPECT_EQ(settings->boolValue("automatic"), std::optional<bool>(false));

    // Setting the model directly after the user toggled must still move the check mark, so
    // choosing the item has not cut its binding to the model.
    shellModel().setAutomatic(true);
    EXPECT_TRUE(menuItem("automaticItem")->property("checked").toBool()) << "still bound after a toggle";
}

TEST_F(TrayMenuTest, OpenBringsTheWindowBackAndQuitGoesThroughTheDelegate) {
    start();
    window()->close();
    choose("openItem");
    EXPECT_TRUE(window()->isVisible());

    choose("quitItem");
    // Quitting marks the delegate finishing at once; the termination itself arrives later through
    // the fixture's terminate callback, counted once.
    EXPECT_TRUE(application->delegate().finishing());
    ASSERT_TRUE(waitUntil([&] { return terminations == 1; }));
}

TEST_F(TrayMenuTest, RestartToUpdateShowsWithAPreparedUpdateWaitsForInstallationsAndQuits) {
    publishCatalog({"audio"}, QStringLiteral("2.0"));
    hubRelease = std::make_unique<InterfaceTest::HubRelease>(root.path(), server);
    start();
    ASSERT_TRUE(checkEnded());
    shellModel().hubUpdate()->check(false, true);
    ASSERT_TRUE(waitUntil([&] { return shellModel().hubUpdate()->hasPreparedUpdate(); }, 60s));
    // Once an update is prepared, the restart item is shown and enabled.
    EXPECT_TRUE(shown("restartItem"));
    EXPECT_TRUE(enabled("restartItem"));

    holdFeeds = true;
    shellModel().requestInstall(shellModel().record("audio"));
    ASSERT_TRUE(waitUntil([&] { return shellModel().activeID().has_value(); }));
    EXPECT_TRUE(shown("restartItem"));
    // A running installation keeps the item shown but disabled until it is cancelled and the feeds
    // are released.
    EXPECT_FALSE(enabled("restartItem")) << "an installation runs";
    shellModel().cancel(shellModel().record("audio"));
    holdFeeds = false;
    ASSERT_TRUE(waitUntil([&] { return !shellModel().activeID(); }));
    EXPECT_TRUE(enabled("restartItem"));

    choose("restartItem");
    EXPECT_TRUE(shellModel().hubUpdate()->restartRequested());
    EXPECT_TRUE(application->delegate().finishing());
    ASSERT_TRUE(waitUntil([&] { return terminations == 1; }, 60s));
    // With the installation cancelled, the restart goes through without asking the scripted alerts
    // anything.
    EXPECT_TRUE(alerts->asked.empty());
    EXPECT_FALSE(shellModel().hubUpdate()->hasPreparedUpdate()) << "handed to the swap script";
}

} // namespace
