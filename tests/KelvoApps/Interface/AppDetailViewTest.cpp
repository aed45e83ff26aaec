// The app detail sheet on real records: which sections each record state shows, the
// automatic-update switch, and the keys and buttons that dismiss it.
#include "ViewFixture.h"

#include "support/CaseNames.h"

#include <functional>

using namespace ViewTesting;

namespace {

// Every copy sits at the same local path, which is the text InstalledPathAndTheAutomaticHint
// expects in installedPath; only the version and the App Store flag vary between cases.
InstalledApp copy(const QString& version, bool appStore = false) {
    return InstalledApp{QUrl::fromLocalFile(QStringLiteral("/Applications/Kelvo Audio.app")), version,
                        appStore};
}

// Fixture for the detail sheet: one catalog app with id "audio", a model built from that catalog,
// and a pointer to its record, which each test puts into a state before loading the sheet.
class Detail : public Views {
public:
    // The catalog is written before makeModel, so the model's first record is the "audio" app that
    // the tests then drive.
    void SetUp() override {
        Views::SetUp();
        writeCatalog({app("audio", "Kelvo Audio", "Audio", "Records sound.")});
        makeModel();
        record = model->records().at(0);
    }

    // The sheet is built 610 by 720 from the model and record as they stand at this call. Changes
    // made afterwards only show after settle().
    void loadDetail() {
        load(QStringLiteral("AppDetailView"),
             {{"model", QVariant::fromValue(model.get())}, {"record", QVariant::fromValue(record)}}, 610,
             720);
    }

    // Taken from model->records(); the fixture never deletes it.
    AppRecord* record = nullptr;
};

// One row of the section table: a function that puts the record into a state, then whether each of
// six named items is expected to be shown.
struct SectionCase {
    std::string description;
    std::function<void(AppRecord&)> state;
    bool error;
    bool release;
    bool installation;
    bool toggle;
    bool appStoreNote;
    bool majorNote;
};

class Sections : public Detail, public testing::WithParamInterface<SectionCase> {};

// The state is applied before loadDetail, so each case checks the sheet as first built rather than
// as updated by bindings.
TEST_P(Sections, ShowWhatTheRecordHolds) {
    const auto& c = GetParam();
    c.state(*record);
    loadDetail();
    EXPECT_EQ(isShown("errorSection"), c.error);
    EXPECT_EQ(isShown("releaseSection"), c.release);
    EXPECT_EQ(isShown("installationSection"), c.installation);
    EXPECT_EQ(isShown("autoUpdateSwitch"), c.toggle);
    EXPECT_EQ(isShown("appStoreNote"), c.appStoreNote);
    EXPECT_EQ(isShown("majorNote"), c.majorNote);
    // One accent-filled button at most: the footer's action and "Done" never both look default.
    int filled = 0;
    // A std::function is used so the lambda can call itself. An invisible item returns before its
    // children are visited, so prominent buttons under a hidden parent are not counted.
    const std::function<void(QQuickItem*)> count = [&](QQuickItem* item) {
        if (!item || !item->isVisible())
            return;
        filled += item->property("prominent").toBool() ? 1 : 0;
        for (QQuickItem* child : item->childItems())
            count(child);
    };
    // Counting starts at the sheet's root, so every visible item of the sheet is visited.
    count(qobject_cast<QQuickItem*>(view.get()));
    EXPECT_LE(filled, 1);
}

// Worked cases: "major update" (1.0 installed, 2.0 released) adds majorNote to the installed
// sections. "app store copy" has no release, so it shows installation and appStoreNote but no
// release section and no switch. "release error" shows the error section alone.
INSTANTIATE_TEST_SUITE_P(
    Records, Sections,
    testing::Values(SectionCase{"nothing known", [](AppRecord&) {}, false, false, false, false, false, false},
                    SectionCase{"release only", [](AppRecord& r) { r.setRelease(Views::release("1.0")); },
                                false, true, false, false, false, false},
                    SectionCase{"installed",
                                [](AppRecord& r) {
                                    r.setInstalled(copy("1.0"));
                                    r.setRelease(Views::release("1.0"));
                                },
                                false, true, true, true, false, false},
                    SectionCase{"app store copy", [](AppRecord& r) { r.setInstalled(copy("1.0", true)); },
                                false, false, true, false, true, false},
                    SectionCase{"major update",
                                [](AppRecord& r) {
                                    r.setInstalled(copy("1.0"));
                                    r.setRelease(Views::release("2.0"));
                                },
                                false, true, true, true, false, true},
                    SectionCase{"release error",
                                [](AppRecord& r) { r.setReleaseError(QStringLiteral("offline")); }, true,
                                false, false, false, false, false}),
    CaseNames::ByDescription{});

// With no installed copy and no known release, the footer offers Install but keeps it disabled.
TEST_F(Detail, NothingKnownShowsTheHeaderTheSummaryAndADisabledInstall) {
    loadDetail();
    EXPECT_EQ(text("nameLabel"), QStringLiteral("Kelvo Audio"));
    EXPECT_EQ(text("statusLabel"), QStringLiteral("Not installed"));
    EXPECT_EQ(text("installButton"), QStringLiteral("Install"));
    EXPECT_FALSE(read("installButton", "enabled").toBool());
}

// With both errors set, the operation error is shown. Clearing it with std::nullopt makes the
// sheet fall back to the release error once bindings settle.
TEST_F(Detail, OperationErrorOutranksReleaseError) {
    record->setReleaseError(QStringLiteral("Feed unreachable"));
    record->setOperationError(QStringLiteral("Install failed"));
    loadDetail();
    EXPECT_EQ(text("errorText"), QStringLiteral("Install failed"));
    record->setOperationError(std::nullopt);
    settle();
    EXPECT_EQ(text("errorText"), QStringLiteral("Feed unreachable"));
}

// The notes are selectable text. Setting the same release again with empty notes replaces the text
// with the placeholder rather than leaving it blank.
TEST_F(Detail, ReleaseNotesOrTheirAbsence) {
    Release release = Views::release("1.2");
    release.notes = QStringLiteral("Faster meters.");
    record->setRelease(release);
    loadDetail();
    EXPECT_EQ(text("releaseVersion"), QStringLiteral("1.2"));
    EXPECT_EQ(text("notesText"), QStringLiteral("Faster meters."));
    EXPECT_TRUE(read("notesText", "selectByMouse").toBool());
    release.notes.clear();
    record->setRelease(release);
    settle();
    EXPECT_EQ(text("notesText"), QStringLiteral("No release notes provided."));
}

// The hint shows only while the model's automatic updating is off. Turning that on hides the hint,
// but the per-app switch stays.
TEST_F(Detail, InstalledPathAndTheAutomaticHint) {
    record->setInstalled(copy("1.0"));
    loadDetail();
    EXPECT_EQ(text("installedPath"), QStringLiteral("/Applications/Kelvo Audio.app"));
    EXPECT_TRUE(isShown("automaticHint"));
    model->setAutomatic(true);
    settle();
    EXPECT_FALSE(isShown("automaticHint"));
    EXPECT_TRUE(isShown("autoUpdateSwitch"));
}

// The switch starts checked because "audio" is not excluded. The stored key is removed between
// clicks, so the second click must write the setting again, this time as an empty list, and not
// only change the model.
TEST_F(Detail, AutoUpdateSwitchWritesExcludedEachTime) {
    record->setInstalled(copy("1.0"));
    loadDetail();
    EXPECT_TRUE(read("autoUpdateSwitch", "checked").toBool());
    click(QStringLiteral("autoUpdateSwitch"));
    EXPECT_EQ(model->excluded(), QSet<QString>{QStringLiteral("audio")});
    EXPECT_EQ(settings->stringArrayValue(QStringLiteral("excluded")), QStringList{QStringLiteral("audio")});
    settings->remove(QStringLiteral("excluded"));
    click(QStringLiteral("autoUpdateSwitch"));
    EXPECT_TRUE(model->excluded().isEmpty());
    EXPECT_EQ(settings->stringArrayValue(QStringLiteral("excluded")), QStringList{});
    EXPECT_TRUE(read("autoUpdateSwitch", "checked").toBool());
}

// The Done button and the Return key each raise done() once, so the count goes from 1 to 2.
TEST_F(Detail, DoneAndReturnDismiss) {
    loadDetail();
    QSignalSpy done(view.get(), SIGNAL(done()));
    click(QStringLiteral("doneButton"));
    EXPECT_EQ(done.count(), 1);
    QTest::keyClick(window.get(), Qt::Key_Return);
    settle();
    EXPECT_EQ(done.count(), 2);
}

// Loaded with no record, the sheet's loader stays inactive, so no section is built.
TEST_F(Detail, EmptyWithoutARecord) {
    load(QStringLiteral("AppDetailView"), {{"model", QVariant::fromValue(model.get())}}, 610, 720);
    EXPECT_FALSE(read("detailLoader", "active").toBool());
}

} // namespace
