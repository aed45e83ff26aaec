// The library screen's content and footer on a real model: which view or empty state each
// model state shows, the footer's texts, and rows that survive a rescan.
#include "ViewFixture.h"

#include "KelvoApps/Interface/LibraryText.h"
#include "support/CaseNames.h"

#include <QPointer>

using namespace ViewTesting;

namespace {

// Makes an installed copy with the given version at a path where no bundle exists, so an app
// counts as installed without anything on disk.
InstalledApp copy(const QString& version) {
    return InstalledApp{QUrl::fromLocalFile(QStringLiteral("/nonexistent/App.app")), version, false};
}

// Fixture for the library content: three catalog apps, two in "Audio" and one in "Video", which
// gives two collections and one app for a section that holds a single row.
class Content : public Views {
public:
    void SetUp() override {
        Views::SetUp();
        writeCatalog({app("beat", "Kelvo Beat", "Audio"), app("echo", "Kelvo Echo", "Audio"),
                      app("frame", "Kelvo Frame", "Video")});
    }

    // A model is made only when none exists yet, so a test that set up the model's state first
    // keeps it; the view is loaded at 1000 by 700.
    void loadScreen() {
        if (!model)
            makeModel();
        load(QStringLiteral("LibraryContent"), {{"model", QVariant::fromValue(model.get())}}, 1000, 700);
    }

    // The body's "shown" string names what it displays, one of "list", "grid", "empty" or
    // "catalogError".
    QString shownContent() { return read("libraryBody", "shown").toString(); }
    // Gives an empty string when no empty state exists.
    QString emptyTitle() {
        QObject* state = named("emptyState");
        return state ? find(state, "titleLabel")->property("text").toString() : QString();
    }
    QObject* emptyButton() { return find(named("emptyState"), "actionButton"); }
};

// One parameter case: `state` changes the model before the screen loads, and `emptyTitle`,
// `button` and `buttonEnabled` are only checked when `shown` is "empty". No case turns
// `buttonEnabled` off, so every case expects an enabled button.
struct StateCase {
    std::string description;
    std::function<void(AppModel&)> state;
    QString shown;
    QString emptyTitle;
    QString button;
    bool buttonEnabled = true;
};

class States : public Content, public testing::WithParamInterface<StateCase> {};

// The model is made and changed before loadScreen(), which then reuses it instead of making a new
// one.
TEST_P(States, ChooseTheViewOrEmptyState) {
    makeModel();
    GetParam().state(*model);
    loadScreen();
    EXPECT_EQ(shownContent(), GetParam().shown);
    // The list and grid cases end here; they have no empty state to check.
    if (GetParam().shown != QStringLiteral("empty"))
        return;
    EXPECT_TRUE(isShown("emptyState"));
    EXPECT_EQ(emptyTitle(), GetParam().emptyTitle);
    EXPECT_EQ(emptyButton()->property("text").toString(), GetParam().button);
    EXPECT_EQ(emptyButton()->property("enabled").toBool(), GetParam().buttonEnabled);
}

// Each case is named after its description through CaseNames::ByDescription.
INSTANTIATE_TEST_SUITE_P(
    Model, States,
    testing::Values(StateCase{"list", [](AppModel&) {}, "list", "", ""},
                    StateCase{"grid", [](AppModel& m) { m.setGrid(true); }, "grid", "", ""},
                    StateCase{"no match", [](AppModel& m) { m.setSearch("zzz"); }, "empty",
                              "No matching apps", "Clear search"},
                    StateCase{"updates without match",
                              [](AppModel& m) {
                                  // In Updates with no apps installed, a search that matches
                                  // nothing still gives "No matching apps" instead of "You’re all
                                  // set", so the search outranks the section's own empty state.
                                  m.setSection("Updates");
                                  m.setSearch(" x");
                              },
                              "empty", "No matching apps", "Clear search"},
                    StateCase{"all set", [](AppModel& m) { m.setSection("Updates"); }, "empty",
                              "You’re all set", "Check again"},
                    StateCase{"failure of an app not installed",
                              [](AppModel& m) {
                                  // A failed check on an app that isn't installed doesn't count:
                                  // the Updates section still says "You’re all set".
                                  m.setSection("Updates");
                                  m.record("beat")->setReleaseError(QStringLiteral("offline"));
                              },
                              "empty", "You’re all set", "Check again"},
                    StateCase{"failure of an installed app",
                              [](AppModel& m) {
                                  // The same failure on an app marked installed (version 1.0)
                                  // turns the title into "Some apps couldn’t be checked".
                                  m.setSection("Updates");
                                  m.record("beat")->setInstalled(copy("1.0"));
                                  m.record("beat")->setReleaseError(QStringLiteral("offline"));
                              },
                              "empty", "Some apps couldn’t be checked", "Check again"},
                    StateCase{"nothing installed", [](AppModel& m) { m.setSection("Installed"); }, "empty",
                              "Nothing here yet", "Explore all apps"},
                    StateCase{"empty collection", [](AppModel& m) { m.setSection("Markdown"); }, "empty",
                              "Nothing here yet", "Explore all apps"}),
    CaseNames::ByDescription{});

// The catalog file points to a missing file. Even with a search and the Updates section set, the
// body shows only the catalog error, with no action button and no empty state.
TEST_F(Content, CatalogFailureTakesThePlaceOfEverything) {
    auto environment = this->environment();
    environment.catalogFile = root.filePath(QStringLiteral("missing.json"));
    makeModel(std::move(environment));
    model->setSearch(QStringLiteral("anything"));
    model->setSection(QStringLiteral("Updates"));
    loadScreen();
    EXPECT_EQ(shownContent(), QStringLiteral("catalogError"));
    QObject* view = named("catalogUnavailable");
    EXPECT_TRUE(shown(view));
    EXPECT_EQ(find(view, "titleLabel")->property("text").toString(), QStringLiteral("Catalog unavailable"));
    EXPECT_EQ(find(view, "descriptionLabel")->property("text").toString(), AppModel::catalogErrorText());
    EXPECT_FALSE(shown(find(view, "actionButton")));
    EXPECT_FALSE(isShown("emptyState"));
}

// The first button is "Clear search": it empties the search and brings back Video's one row. The
// button in the empty Installed section then goes back to "All apps".
TEST_F(Content, EmptyStateButtonsDoTheirOneThing) {
    makeModel();
    model->setSection(QStringLiteral("Video"));
    model->setSearch(QStringLiteral("zzz"));
    loadScreen();
    click(QStringLiteral("actionButton"));
    EXPECT_EQ(model->search(), QString());
    EXPECT_EQ(shownContent(), QStringLiteral("list"));

    model->setSection(QStringLiteral("Installed"));
    settle();
    EXPECT_EQ(emptyTitle(), QStringLiteral("Nothing here yet"));
    click(QStringLiteral("actionButton"));
    EXPECT_EQ(model->section(), QStringLiteral("All apps"));
}

TEST_F(Content, CheckAgainRunsACheckAndTheFooterFollowsIt) {
    // catalog.at(1) is "echo", the second app written in SetUp, so Kelvo Echo 1.0 is installed
    // before the model scans.
    install(systemApplications, QStringLiteral("Kelvo Echo"), catalog.at(1).bundleID, QStringLiteral("1.0"));
    makeModel();
    model->setSection(QStringLiteral("Updates"));
    ASSERT_TRUE(model->record("echo")->installed());
    model->record("echo")->setReleaseError(QStringLiteral("offline"));
    loadScreen();
    EXPECT_EQ(text("statusText"), QStringLiteral("Ready to check for updates"));
    EXPECT_EQ(emptyTitle(), QStringLiteral("Some apps couldn’t be checked"));

    // With the feeds held, the check stays running, so the disabled button and the "Checking"
    // footer can be seen.
    holdFeeds = true;
    click(QStringLiteral("actionButton"));
    ASSERT_TRUE(ModelTesting::waitUntil([&] { return model->checking(); }));
    settle();
    EXPECT_EQ(emptyTitle(), QStringLiteral("Some apps couldn’t be checked"));
    EXPECT_FALSE(emptyButton()->property("enabled").toBool());
    EXPECT_EQ(text("statusText"), QStringLiteral("Checking the Kelvo collection…"));
    snapshot(QStringLiteral("Checking"));

    // Publishing echo 1.4 over the installed 1.0 gives Updates a row, so once the check ends the
    // body switches from the empty state to the list.
    publish(QStringLiteral("echo"), release(QStringLiteral("1.4")));
    holdFeeds = false;
    ASSERT_TRUE(ModelTesting::waitUntil([&] { return !model->checking(); }));
    settle();
    ASSERT_TRUE(model->lastChecked());
    EXPECT_EQ(text("statusText"),
              "Last checked " + KelvoApps::LibraryText::shortTime(*model->lastChecked(), QLocale()));
    EXPECT_EQ(shownContent(), QStringLiteral("list"));
}

// "frame" isn't installed, yet its failed check alone still turns the dot from the accent colour
// to the warning colour.
TEST_F(Content, FooterDotTurnsWarningOnAnyFailedCheck) {
    makeModel();
    loadScreen();
    EXPECT_EQ(read("statusDot", "color").value<QColor>(), resolved(KelvoApps::BrandPalette::accent));
    model->record("frame")->setReleaseError(QStringLiteral("offline"));
    settle();
    EXPECT_EQ(read("statusDot", "color").value<QColor>(), resolved(KelvoApps::BrandPalette::warning));
}

// The footer counts the active installation together with the queued ones: "beat" running alone
// gives "1 in queue", and adding "echo" and "frame" gives 3. The queued ones are cancelled before
// the active one, and holdFeeds is released last so that it can end.
TEST_F(Content, FooterCountsTheQueueAndTheActiveInstallation) {
    makeModel();
    for (const char* id : {"beat", "echo", "frame"})
        model->record(QString::fromLatin1(id))->setRelease(release(QStringLiteral("1.0")));
    loadScreen();
    EXPECT_FALSE(isShown("queueText"));

    holdFeeds = true;
    model->requestInstall(model->record(QStringLiteral("beat")));
    ASSERT_TRUE(ModelTesting::waitUntil([&] { return model->activeID().has_value(); }));
    settle();
    EXPECT_EQ(text("queueText"), QStringLiteral("· 1 in queue"));
    model->requestInstall(model->record(QStringLiteral("echo")));
    model->requestInstall(model->record(QStringLiteral("frame")));
    settle();
    EXPECT_TRUE(isShown("queueText"));
    EXPECT_EQ(text("queueText"), QStringLiteral("· 3 in queue"));
    snapshot(QStringLiteral("Queue"));

    model->cancel(model->record(QStringLiteral("echo")));
    model->cancel(model->record(QStringLiteral("frame")));
    model->cancel(model->record(QStringLiteral("beat")));
    holdFeeds = false;
    ASSERT_TRUE(ModelTesting::waitUntil([&] { return !model->activeID().has_value(); }));
    settle();
    EXPECT_FALSE(isShown("queueText"));
}

// Rows are compared by object identity after two scans that find nothing new, and the QPointers
// would turn null if any row were destroyed. The open actions menu must stay visible too.
TEST_F(Content, RescanThatChangesNothingKeepsEveryRowAndAnOpenMenu) {
    makeModel();
    loadScreen();
    const auto rows = findAll(view.get(), QStringLiteral("appAction"));
    ASSERT_EQ(rows.size(), 3);
    QList<QPointer<QObject>> kept(rows.begin(), rows.end());
    auto* menuButton = named("actionsMenu");
    ASSERT_TRUE(menuButton);
    click(QStringLiteral("actionsMenu"));
    QObject* menu = menuButton->property("menu").value<QObject*>();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->property("opened").toBool() || menu->property("visible").toBool());

    ModelTesting::run(model->scanInstalled());
    ModelTesting::run(model->scanInstalled());
    settle();
    EXPECT_EQ(findAll(view.get(), QStringLiteral("appAction")), rows);
    for (const auto& row : kept)
        EXPECT_TRUE(row);
    EXPECT_TRUE(menu->property("visible").toBool());
}

TEST_F(Content, GridCardsShowTheDisplayNameAndTheFullNameToAssistiveTechnology) {
    makeModel();
    model->setGrid(true);
    model->setSection(QStringLiteral("Video"));
    loadScreen();
    // The card drops the "Kelvo " prefix from its visible name, while its accessible name keeps
    // the full "Kelvo Frame".
    EXPECT_EQ(text("nameLabel"), QStringLiteral("Frame"));
    EXPECT_EQ(accessibleName("detailsButton"), QStringLiteral("Details for Kelvo Frame"));
    click(QStringLiteral("detailsButton"));
    EXPECT_EQ(model->selected(), model->record(QStringLiteral("frame")));
}

} // namespace
