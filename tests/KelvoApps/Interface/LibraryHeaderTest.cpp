// The library header on a real model: title, metrics, "Update all" and the filter bar for
// each section and search, and the controls writing the model only when the user acts.
#include "ViewFixture.h"

#include "support/CaseNames.h"

using namespace ViewTesting;

namespace {

// Builds an installed copy at a path that does not exist; only the version and the App Store flag
// vary between cases.
InstalledApp copy(const QString& version, bool appStore = false) {
    return InstalledApp{QUrl::fromLocalFile(QStringLiteral("/nonexistent/App.app")), version, appStore};
}

// Fixture with four records over three collections (Audio holds two), loaded into the
// LibraryHeader component on demand.
class Header : public Views {
public:
    void SetUp() override {
        Views::SetUp();
        writeCatalog({app("beat", "Kelvo Beat", "Audio", "Makes beats."),
                      app("echo", "Kelvo Echo", "Audio", "Adds echo."),
                      app("frame", "Kelvo Frame", "Video", "Cuts film."),
                      app("paper", "Kelvo Paper", "PDF", "Reads papers.")});
        makeModel();
    }

    // Dereferences without a check, so the id must be one of the four written in SetUp.
    AppRecord& record(const QString& id) { return *model->record(id); }
    void loadHeader() {
        load(QStringLiteral("LibraryHeader"), {{"appModel", QVariant::fromValue(model.get())}});
    }
};

// One header case: the section and search set on the model before loading, and the title,
// upper-case section label and visible record count expected.
struct FilterCase {
    std::string description;
    QString section;
    QString search;
    QString title;
    QString sectionLabel;
    int count;
};

class Filters : public Header, public testing::WithParamInterface<FilterCase> {};

TEST_P(Filters, TitleSectionAndCount) {
    const auto& c = GetParam();
    // Fixed state for every case: beat is installed at 1.0 with 1.1 released (one update) and
    // paper is an App Store copy at 3.0, so two are installed.
    record("beat").setInstalled(copy("1.0"));
    record("beat").setRelease(release("1.1"));
    record("paper").setInstalled(copy("3.0", true));
    // Set before loading, so the header's first bindings already reflect them.
    model->setSection(c.section);
    model->setSearch(c.search);
    loadHeader();
    EXPECT_EQ(text("titleLabel"), c.title);
    EXPECT_EQ(text("sectionLabel"), c.sectionLabel);
    EXPECT_EQ(text("countLabel"), QString::number(c.count));
    // The cards count every record, whatever the section and the search.
    EXPECT_EQ(read("libraryMetric", "value").toString(), QStringLiteral("2"));
    EXPECT_EQ(read("updatesMetric", "value").toString(), QStringLiteral("1"));
    EXPECT_EQ(text("searchField"), c.search);
    // A search of one space is not empty, so the clear button shows even though that search
    // filters nothing.
    EXPECT_EQ(isShown("clearSearchButton"), !c.search.isEmpty());
}

// The cases show search is case-insensitive and covers summaries ("ADDS" in Audio finds only
// echo's "Adds echo."), a blank search filters nothing (4 shown), and Updates counts only beat.
INSTANTIATE_TEST_SUITE_P(
    Sections, Filters,
    testing::Values(FilterCase{"all apps", "All apps", "", "Your tools. Ready to work.", "ALL APPS", 4},
                    FilterCase{"updates", "Updates", "", "Updates", "UPDATES", 1},
                    FilterCase{"installed", "Installed", "", "Installed", "INSTALLED", 2},
                    FilterCase{"collection", "Audio", "", "Audio", "AUDIO", 2},
                    FilterCase{"search", "All apps", "echo", "Your tools. Ready to work.", "ALL APPS", 1},
                    FilterCase{"search in capitals", "Audio", "ADDS", "Audio", "AUDIO", 1},
                    FilterCase{"single space", "All apps", " ", "Your tools. Ready to work.", "ALL APPS", 4},
                    FilterCase{"no match", "Video", "zzz", "Video", "VIDEO", 0}),
    CaseNames::ByDescription{});

// One Update all case: releases laid over installed 1.0 copies, whether the button shows, whether
// it is enabled, and the updates metric.
struct UpdateAllCase {
    std::string description;
    std::vector<std::pair<QString, QString>> updates; // id → release over an installed 1.0
    bool shown;
    bool enabled;
    int count;
};

class UpdateAll : public Header, public testing::WithParamInterface<UpdateAllCase> {};

TEST_P(UpdateAll, ShownWithUpdatesAndEnabledForOneWithinItsMajorVersion) {
    // Each listed id is installed at 1.0 and given the listed release before the header loads.
    for (const auto& [id, version] : GetParam().updates) {
        record(id).setInstalled(copy("1.0"));
        record(id).setRelease(release(version));
    }
    loadHeader();
    EXPECT_EQ(isShown("updateAllButton"), GetParam().shown);
    if (GetParam().shown)
        EXPECT_EQ(read("updateAllButton", "enabled").toBool(), GetParam().enabled);
    EXPECT_EQ(read("updatesMetric", "value").toString(), QString::number(GetParam().count));
}

// A release of 2.0 over 1.0 shows the button yet disables it; adding echo 1.2, within major
// version 1, enables it; a release equal to the installed version counts as no update and hides
// it.
INSTANTIATE_TEST_SUITE_P(
    Records, UpdateAll,
    testing::Values(UpdateAllCase{"no update", {}, false, true, 0},
                    UpdateAllCase{"only a major update", {{"beat", "2.0"}}, true, false, 1},
                    UpdateAllCase{"major and minor", {{"beat", "2.0"}, {"echo", "1.2"}}, true, true, 2},
                    UpdateAllCase{"up to date", {{"beat", "1.0"}}, false, true, 0}),
    CaseNames::ByDescription{});

// Checks the button follows the model live: it appears after a minor update arrives and goes when
// the release drops back to the installed version, with no reload.
TEST_F(Header, UpdateAllAppearsAndGoesWithTheCount) {
    loadHeader();
    EXPECT_FALSE(isShown("updateAllButton"));
    record("echo").setInstalled(copy("1.0"));
    record("echo").setRelease(release("1.5"));
    settle();
    EXPECT_TRUE(isShown("updateAllButton"));
    EXPECT_TRUE(read("updateAllButton", "enabled").toBool());
    record("echo").setRelease(release("1.0"));
    settle();
    EXPECT_FALSE(isShown("updateAllButton"));
}

TEST_F(Header, SearchFieldWritesOnlyTheUsersEdits) {
    loadHeader();
    // Counts every searchChanged emission, whether caused by typing or by the model itself.
    QSignalSpy writes(model.get(), &AppModel::searchChanged);
    auto* field = qobject_cast<QQuickItem*>(named("searchField"));
    ASSERT_TRUE(field);
    // The field's box (around its row) keeps its height when the clear button comes and goes,
    // so that nothing below it jumps at the first keystroke. Layouts settle as a frame is
    // drawn, so each height is read from a drawn frame.
    QQuickItem* box = field->parentItem()->parentItem();
    // Grabbing the window draws a frame, which settles the layouts before the height is read.
    const auto drawnHeight = [&] {
        window->grabWindow();
        return box->height();
    };
    const qreal emptyHeight = drawnHeight();
    field->forceActiveFocus();
    QTest::keyClick(window.get(), 'e');
    QTest::keyClick(window.get(), 'c');
    settle();
    EXPECT_EQ(model->search(), QStringLiteral("ec"));
    EXPECT_EQ(text("countLabel"), QStringLiteral("1"));
    // One write per keystroke: "e", then "ec"; "ec" matches only Kelvo Echo, hence the count of 1.
    EXPECT_EQ(writes.count(), 2);
    EXPECT_TRUE(isShown("clearSearchButton"));
    EXPECT_EQ(drawnHeight(), emptyHeight);

    // The model's own text shows in the field without being written back.
    model->setSearch(QStringLiteral("paper"));
    settle();
    EXPECT_EQ(text("searchField"), QStringLiteral("paper"));
    // Three: the model's own setSearch emits once, and showing its text in the field adds no
    // further write.
    EXPECT_EQ(writes.count(), 3);

    // Clearing both empties the model's search and hides the button, and the box keeps the height
    // it had before typing.
    click(QStringLiteral("clearSearchButton"));
    EXPECT_EQ(model->search(), QString());
    EXPECT_FALSE(isShown("clearSearchButton"));
    EXPECT_EQ(text("searchField"), QString());
    EXPECT_EQ(drawnHeight(), emptyHeight);
}

TEST_F(Header, PickerWritesGridOnlyWhenChosen) {
    loadHeader();
    QSignalSpy writes(model.get(), &AppModel::gridChanged);
    EXPECT_FALSE(read("viewPicker", "grid").toBool());
    click(QStringLiteral("gridSegment"));
    EXPECT_TRUE(model->grid());
    EXPECT_TRUE(read("viewPicker", "grid").toBool());
    model->setGrid(false);
    settle();
    EXPECT_FALSE(read("viewPicker", "grid").toBool());
    click(QStringLiteral("listSegment"));
    EXPECT_FALSE(model->grid());
    // Two writes: the grid click and setGrid(false); clicking the list segment while grid is
    // already false adds none.
    EXPECT_EQ(writes.count(), 2);
}

TEST_F(Header, ControlsHaveAccessibleNames) {
    loadHeader();
    for (const auto& [objectName, accessible] : std::vector<std::pair<QString, QString>>{
             {"searchField", "Search apps"}, {"viewPicker", "List or grid view"}}) {
        QObject* object = named(objectName);
        ASSERT_TRUE(object);
        EXPECT_EQ(accessibleName(objectName), accessible);
    }
    // The clear button is only shown once the search is non-empty, so its name is read after
    // setting one.
    model->setSearch(QStringLiteral("x"));
    settle();
    EXPECT_EQ(accessibleName("clearSearchButton"), QStringLiteral("Clear search"));
}

} // namespace
