// The app row and its action control on real records: what each record state shows and
// offers, the brand word, and the automatic-update switch of the row's menu.
#include "ViewFixture.h"

#include "support/CaseNames.h"

#include <QColor>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeySequence>
#include <QQmlProperty>

#include <cmath>
#include <functional>

using namespace ViewTesting;

namespace {

// The name holds the brand word twice. The row's label drops both, giving "Audio Mixer", while
// accessible names keep the name in full.
const QString name = QStringLiteral("Kelvo Audio Kelvo Mixer");

// The path does not exist on disk. RevealingACopyThatHasGoneDoesNothing relies on that to reveal a
// copy that has gone.
InstalledApp copy(const QString& version, bool appStore = false) {
    return InstalledApp{QUrl::fromLocalFile(QStringLiteral("/nonexistent/Kelvo Audio.app")), version,
                        appStore};
}

// Row fixture: one catalog app "audio" named by `name`, the model built from it, and that app's
// record, which tests set up before loading a row or the list.
class Row : public Views {
public:
    void SetUp() override {
        Views::SetUp();
        writeCatalog(
            {app(QStringLiteral("audio"), name, QStringLiteral("Audio"), QStringLiteral("Records sound."))});
        makeModel();
        record = model->records().at(0);
    }

    // A single row, given the model under "appModel" and the fixture's record. Any state set
    // before this call is in place when the row is first built.
    QQuickItem* loadRow() {
        return load(QStringLiteral("AppRow"), {{"appModel", QVariant::fromValue(model.get())},
                                               {"record", QVariant::fromValue(record)}});
    }

    /// The library list of the model's records, as the window's default size shows it.
    QQuickItem* loadList() {
        // 1020 by 600 is the size the layout tests measure column positions at.
        return load(QStringLiteral("AppList"), {{"appModel", QVariant::fromValue(model.get())}}, 1020, 600);
    }

    // The action control's mode; in the cases it is "install", "open" or "busy".
    QString kind() { return read(QStringLiteral("appAction"), "kind").toString(); }

    /// Where the object named `name` stands in the row.
    QRectF box(const QString& name) {
        // A missing object is reported with EXPECT, not ASSERT, so the test goes on with an empty
        // rectangle that then fails the containment checks.
        auto* item = qobject_cast<QQuickItem*>(named(name));
        EXPECT_TRUE(item) << name.toStdString();
        // Mapping into the view's coordinates lets boxes of differently nested items be compared
        // directly.
        return item ? item->mapRectToItem(view.get(), QRectF(0, 0, item->width(), item->height())) : QRectF();
    }

    AppRecord* record = nullptr;
};

// One action state: the record setup, the expected kind, and which control is shown with its
// label, enabled state and accessible name.
struct ActionCase {
    std::string description;
    std::function<void(AppRecord&)> state;
    QString kind;
    /// The object shown in the control, and its text (if any), enabled state and name.
    QString control;
    QString text;
    bool enabled;
    QString accessible;
};

class ActionStates : public Row, public testing::WithParamInterface<ActionCase> {};

// The label is checked only when the case gives one; icon-only controls such as the cancel button
// skip it. QKeySequence::mnemonic is empty when no letter is marked with '&', so no label carries
// a keyboard shortcut.
TEST_P(ActionStates, OfferTheNextStep) {
    const auto& c = GetParam();
    c.state(*record);
    loadRow();
    EXPECT_EQ(kind(), c.kind);
    ASSERT_TRUE(isShown(c.control)) << c.control.toStdString();
    if (!c.text.isEmpty()) {
        EXPECT_EQ(read(c.control, "label").toString(), c.text);
        EXPECT_TRUE(QKeySequence::mnemonic(text(c.control)).isEmpty()) << "no letter is a shortcut";
    }
    EXPECT_EQ(read(c.control, "enabled").toBool(), c.enabled);
    EXPECT_EQ(accessibleName(c.control), c.accessible);
}

const Release v10 = ModelTesting::Library::release(QStringLiteral("1.0"));
const Release v11 = ModelTesting::Library::release(QStringLiteral("1.1"));
const Release v20 = ModelTesting::Library::release(QStringLiteral("2.0"));

// Worked cases: 1.0 installed with 1.1 released reads "Update", but with 2.0 released it reads
// "Upgrade" while its accessible name still says "Update". An App Store copy offers Open even with
// a newer release. Downloading shows a spinner until a progress value is set, then a progress
// circle. Installing shows the cancel button disabled.
INSTANTIATE_TEST_SUITE_P(
    Records, ActionStates,
    testing::Values(ActionCase{"nothing known", [](AppRecord&) {}, "install", "installButton", "Install",
                               false, "Install " + name},
                    ActionCase{"release known", [](AppRecord& r) { r.setRelease(v11); }, "install",
                               "installButton", "Install", true, "Install " + name},
                    ActionCase{"up to date",
                               [](AppRecord& r) {
                                   r.setInstalled(copy("1.1"));
                                   r.setRelease(v11);
                               },
                               "open", "openButton", "Open", true, "Open " + name},
                    ActionCase{"update",
                               [](AppRecord& r) {
                                   r.setInstalled(copy("1.0"));
                                   r.setRelease(v11);
                               },
                               "install", "installButton", "Update", true, "Update " + name},
                    ActionCase{"major update",
                               [](AppRecord& r) {
                                   r.setInstalled(copy("1.0"));
                                   r.setRelease(v20);
                               },
                               "install", "installButton", "Upgrade", true, "Update " + name},
                    ActionCase{"app store copy",
                               [](AppRecord& r) {
                                   r.setInstalled(copy("1.0", true));
                                   r.setRelease(v20);
                               },
                               "open", "openButton", "Open", true, "Open " + name},
                    ActionCase{"failed open",
                               [](AppRecord& r) {
                                   r.setInstalled(copy("1.0"));
                                   r.setOperationError(QStringLiteral("No such file"));
                               },
                               "open", "openButton", "Open", true, "Open " + name},
                    ActionCase{"queued", [](AppRecord& r) { r.setPhase(InstallPhase::queued); }, "busy",
                               "cancelButton", "", true, "Cancel update for " + name},
                    ActionCase{"waiting for quit",
                               [](AppRecord& r) { r.setPhase(InstallPhase::waitingForQuit); }, "busy",
                               "quitButton", "Quit & Update…", true, "Quit and update " + name},
                    ActionCase{"quitting", [](AppRecord& r) { r.setPhase(InstallPhase::quitting); }, "busy",
                               "spinner", "", true, "Waiting for the app to quit…"},
                    ActionCase{"checking", [](AppRecord& r) { r.setPhase(InstallPhase::checking); }, "busy",
                               "spinner", "", true, "Checking release…"},
                    ActionCase{"downloading without progress",
                               [](AppRecord& r) { r.setPhase(InstallPhase::downloading); }, "busy", "spinner",
                               "", true, "Downloading & verifying…"},
                    ActionCase{"downloading with progress",
                               [](AppRecord& r) {
                                   r.setPhase(InstallPhase::downloading);
                                   r.setDownloadProgress(0.5);
                               },
                               "busy", "progressCircle", "", true, "Downloading & verifying…"},
                    ActionCase{"installing cannot be cancelled",
                               [](AppRecord& r) { r.setPhase(InstallPhase::installing); }, "busy",
                               "cancelButton", "", false, "Cancel update for " + name}),
    CaseNames::ByDescription{});

// 0.999 reads as 99% rather than rounding up to 100%. NaN becomes 0 and switches the circle to its
// waiting arc, and 1.7 is clamped to 1.0, which reads 100%.
TEST_F(Row, ProgressIsClampedAndNeverNaN) {
    record->setPhase(InstallPhase::downloading);
    record->setDownloadProgress(0.999);
    loadRow();
    EXPECT_DOUBLE_EQ(read("progressCircle", "value").toDouble(), 0.999);
    EXPECT_EQ(read("progressCircle", "toolTip").toString(), QStringLiteral("Downloaded 99%"));
    EXPECT_FALSE(read("progressCircle", "waiting").toBool());
    record->setDownloadProgress(std::nan(""));
    settle();
    EXPECT_EQ(read("progressCircle", "value").toDouble(), 0.0);
    EXPECT_TRUE(read("progressCircle", "waiting").toBool()) << "at 0 % an arc turns: no empty ring";
    record->setDownloadProgress(1.7);
    settle();
    EXPECT_EQ(read("progressCircle", "value").toDouble(), 1.0);
    EXPECT_EQ(read("progressCircle", "toolTip").toString(), QStringLiteral("Downloaded 100%"));
}

// The visible label drops the brand word, but the row's list item and the menu button both carry
// the full name.
TEST_F(Row, ShowsTheNameWithoutTheBrandWordAndNamesTheAppInFull) {
    loadRow();
    EXPECT_EQ(text("nameLabel"), QStringLiteral("Audio Mixer"));
    EXPECT_EQ(accessibleName("selectButton"), name) << "a list item named after the app, in full";
    EXPECT_EQ(accessibleName("actionsMenu"), "Actions for " + name);
}

// First pass, nothing known: the summary is the status, the version is a dash, and there is no
// badge. Second pass, 1.0 installed with 2.0 released: the note points to 2.0 and the
// major-version badge shows. Third pass: an operation error outranks the queued phase, and it
// stays in warning color after the phase clears.
TEST_F(Row, StatusLineAndVersionColumnFollowTheRecord) {
    loadRow();
    EXPECT_EQ(text("statusLine"), QStringLiteral("Records sound."));
    EXPECT_EQ(text("versionLabel"), QStringLiteral("—"));
    // Drawn as a dash, clearly wider than a minus sign (a monospaced face draws both alike).
    const QFontMetricsF dash(read("versionLabel", "font").value<QFont>());
    EXPECT_GT(dash.horizontalAdvance(QStringLiteral("—")), 1.5 * dash.horizontalAdvance(QStringLiteral("-")));
    EXPECT_EQ(text("versionNote"), QStringLiteral("Not installed"));
    EXPECT_FALSE(isShown("badge"));

    record->setInstalled(copy("1.0"));
    record->setRelease(v20);
    settle();
    EXPECT_EQ(text("versionLabel"), QStringLiteral("1.0"));
    EXPECT_EQ(text("versionNote"), QStringLiteral("→ 2.0"));
    EXPECT_TRUE(isShown("badge"));
    EXPECT_EQ(text("badge"), QStringLiteral("NEW MAJOR VERSION"));

    record->setPhase(InstallPhase::queued);
    record->setOperationError(QStringLiteral("Stale failure"));
    settle();
    EXPECT_EQ(text("statusLine"), QStringLiteral("Stale failure"));
    record->setPhase(std::nullopt);
    settle();
    EXPECT_EQ(text("statusLine"), QStringLiteral("Stale failure"));
    EXPECT_EQ(read("statusLine", "color").value<QColor>(), resolved(KelvoApps::BrandPalette::warning));
    EXPECT_EQ(text("versionNote"), QStringLiteral("→ 2.0"));
}

// The error is set and then cleared before queuing, so a cleared error leaves nothing behind and
// the status line reads "Queued".
TEST_F(Row, QueuedShowsItsPhaseInTheStatusLine) {
    record->setOperationError(QStringLiteral("Stale failure"));
    record->setOperationError(std::nullopt);
    record->setPhase(InstallPhase::queued);
    loadRow();
    EXPECT_EQ(text("statusLine"), QStringLiteral("Queued"));
    EXPECT_TRUE(isShown("queuedLabel"));
    EXPECT_EQ(text("queuedLabel"), QStringLiteral("Queued"));
}

// Which installed copy the record has, and whether the reveal and auto-update items are expected
// in the menu.
struct MenuCase {
    std::string description;
    std::optional<InstalledApp> installed;
    bool reveal;
    bool autoUpdate;
};

class MenuItems : public Row, public testing::WithParamInterface<MenuCase> {};

// The menu is opened by clicking its button first, because the items do not exist until then (see
// TheActionsMenuIsBuiltWhenFirstOpened).
TEST_P(MenuItems, DependOnTheCopy) {
    record->setInstalled(GetParam().installed);
    loadRow();
    click(QStringLiteral("actionsMenu"));
    ASSERT_TRUE(named("actionsMenu")->property("menu").value<QObject*>()->property("visible").toBool());
    EXPECT_TRUE(read("detailsItem", "visible").toBool());
    EXPECT_TRUE(read("websiteItem", "visible").toBool());
    EXPECT_EQ(read("revealItem", "visible").toBool(), GetParam().reveal);
    EXPECT_EQ(read("autoUpdateItem", "visible").toBool(), GetParam().autoUpdate);
    // Every item's text starts at the same place: the check item is not indented.
    const auto textStart = [&](const char* name) {
        // textStart returns -1 when an item or its content is missing, so a missing item fails the
        // comparison instead of crashing.
        auto* item = qobject_cast<QQuickItem*>(named(QString::fromLatin1(name)));
        auto* text = item ? item->property("contentItem").value<QQuickItem*>() : nullptr;
        return text ? text->mapToScene({}).x() + text->property("leftPadding").toReal() : -1;
    };
    for (const char* name : {"websiteItem", "autoUpdateItem"})
        EXPECT_EQ(textStart(name), textStart("detailsItem")) << name;
}

// Reveal needs a copy on record. Auto-update is offered without a copy but not for an App Store
// copy.
INSTANTIATE_TEST_SUITE_P(Copies, MenuItems,
                         testing::Values(MenuCase{"not installed", std::nullopt, false, true},
                                         MenuCase{"installed", copy("1.0"), true, true},
                                         MenuCase{"app store copy", copy("1.0", true), true, false}),
                         CaseNames::ByDescription{});

// Before the first click the button's menu property is null and no menu item can be found; both
// appear only after the menu is opened.
TEST_F(Row, TheActionsMenuIsBuiltWhenFirstOpened) {
    loadRow();
    EXPECT_FALSE(named("actionsMenu")->property("menu").value<QObject*>());
    EXPECT_FALSE(named("detailsItem"));
    click(QStringLiteral("actionsMenu"));
    EXPECT_TRUE(named("actionsMenu")->property("menu").value<QObject*>());
    EXPECT_TRUE(named("detailsItem"));
}

// Starts checked because "audio" is not excluded. The stored key is removed between toggles, so
// the empty list found afterwards proves the second toggle wrote the setting again.
TEST_F(Row, AutoUpdateSwitchWritesExcludedOnEveryToggle) {
    loadRow();
    click(QStringLiteral("actionsMenu"));
    QObject* item = named("autoUpdateItem");
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->property("checked").toBool());

    // toggle() flips checked without emitting toggled(), so the signal is raised by hand to run
    // the item's handler as a user's click would.
    QMetaObject::invokeMethod(item, "toggle");
    QMetaObject::invokeMethod(item, "toggled");
    settle();
    EXPECT_EQ(model->excluded(), QSet<QString>{QStringLiteral("audio")});
    EXPECT_EQ(settings->stringArrayValue(QStringLiteral("excluded")), QStringList{QStringLiteral("audio")});
    EXPECT_FALSE(item->property("checked").toBool());

    settings->remove(QStringLiteral("excluded"));
    QMetaObject::invokeMethod(item, "toggle");
    QMetaObject::invokeMethod(item, "toggled");
    settle();
    EXPECT_TRUE(model->excluded().isEmpty());
    EXPECT_EQ(settings->stringArrayValue(QStringLiteral("excluded")), QStringList{});
    EXPECT_TRUE(item->property("checked").toBool());

    // The model's own changes show; the menu item follows them.
    model->setAppExcluded(QStringLiteral("audio"), true);
    // Excluding through the model, not the menu, still unchecks the item, so the item is bound to
    // the model's state.
    settle();
    EXPECT_FALSE(item->property("checked").toBool());
}

// Clicking the row's select button makes this record the model's selection.
TEST_F(Row, ClickingTheRowSelectsTheRecord) {
    loadRow();
    click(QStringLiteral("selectButton"));
    EXPECT_EQ(model->selected(), record);
}

TEST_F(Row, TheVersionAndActionColumnsKeepTheirPlaceWhateverTheNamesLength) {
    // Twelve repeats make a name far wider than the row, so any column that gave way to the text
    // would move.
    const QString longName = QStringLiteral("Kelvo ") + QStringLiteral("Extraordinarily ").repeated(12) +
                             QStringLiteral("Long Recorder");
    writeCatalog({app(QStringLiteral("audio"), name), app(QStringLiteral("long"), longName)});
    // The catalog is rewritten and the model rebuilt here, so the list shows two rows: the short
    // name and the long one.
    makeModel();
    loadList();
    const QList<QObject*> versions = findAll(view.get(), QStringLiteral("versionColumn"));
    const QList<QObject*> actions = findAll(view.get(), QStringLiteral("actionColumn"));
    ASSERT_EQ(versions.size(), 2);
    ASSERT_EQ(actions.size(), 2);
    const auto box = [&](QObject* object) {
        auto* item = qobject_cast<QQuickItem*>(object);
        const QRectF rect = item->mapRectToItem(view.get(), QRectF(0, 0, item->width(), item->height()));
        return std::pair(rect.left(), rect.width());
    };
    // The version column is a fixed 89 wide, and the action column at least 115, in both rows
    // regardless of name length.
    EXPECT_EQ(box(versions[0]), box(versions[1]));
    EXPECT_EQ(box(versions[0]).second, 89);
    EXPECT_EQ(box(actions[0]), box(actions[1]));
    EXPECT_GE(box(actions[0]).second, 115);
}

// The row is reloaded for each phase, so each check sees a row built fresh in that phase.
TEST_F(Row, APhaseInTheVersionColumnStaysOnOneLineAndIsToldInFull) {
    record->setRelease(v11);
    for (const InstallPhase phase :
         {InstallPhase::queued, InstallPhase::waitingForQuit, InstallPhase::quitting, InstallPhase::checking,
          InstallPhase::downloading, InstallPhase::installing}) {
        record->setPhase(phase);
        loadRow();
        SCOPED_TRACE(record->status().toStdString());
        QObject* note = named(QStringLiteral("versionNote"));
        ASSERT_TRUE(note);
        EXPECT_EQ(text(QStringLiteral("versionNote")), record->status());
        // However long the phase text, it stays on one line and is cut with an ellipsis. The
        // tooltip and the accessible description carry the full status text.
        EXPECT_EQ(note->property("lineCount").toInt(), 1);
        EXPECT_EQ(note->property("elide").toInt(), int(Qt::ElideRight)) << "cut short with an ellipsis";
        // Attached properties like ToolTip.text are read through QQmlProperty with the item's QML
        // context, since they are not ordinary properties of the item.
        EXPECT_EQ(QQmlProperty::read(note, QStringLiteral("ToolTip.text"), qmlContext(note)).toString(),
                  record->status());
        EXPECT_EQ(
            QQmlProperty::read(note, QStringLiteral("Accessible.description"), qmlContext(note)).toString(),
            record->status());
    }
}

// A busy state and the objectName of the item that shows its phase to the left of the cancel
// button.
struct BusyCase {
    std::string description;
    std::function<void(AppRecord&)> state;
    /// What shows the phase before the cancel button.
    QString display;
};

// googletest uses this overload to print a parameter in failure messages, and prints the
// description rather than the lambda.
void PrintTo(const BusyCase& c, std::ostream* out) {
    *out << c.description;
}

class BusyRow : public Row, public ::testing::WithParamInterface<BusyCase> {};

// The cancel buttons of busy rows stand in line at the action column's end, 7 after what shows
// the phase and as far from the row's menu as every control of the row from the next.
TEST_P(BusyRow, ItsControlsStandInTheActionColumnSpacedAsTheRowsControls) {
    // The whole list is loaded, not one row, so positions are measured in the window-sized layout.
    GetParam().state(*record);
    loadList();
    const QRectF column = box(QStringLiteral("actionColumn"));
    const QRectF display = box(GetParam().display);
    const QRectF cancel = box(QStringLiteral("cancelButton"));
    EXPECT_TRUE(column.contains(display)) << display.left() << ".." << display.right();
    EXPECT_TRUE(column.contains(cancel)) << cancel.left() << ".." << cancel.right();
    // 7 is the gap between the phase display and cancel, and 16 the gap from cancel to the menu
    // button, each with a half-point tolerance.
    EXPECT_NEAR(cancel.left() - display.right(), 7, 0.5);
    EXPECT_NEAR(cancel.right(), column.right(), 0.5);
    EXPECT_NEAR(box(QStringLiteral("actionsMenu")).left() - cancel.right(), 16, 0.5);
}

// Downloading without a progress value shows a spinner; with one, the progress circle takes its
// place, and the spacing rules hold for both.
INSTANTIATE_TEST_SUITE_P(
    EachPhase, BusyRow,
    ::testing::Values(
        BusyCase{"queued", [](AppRecord& r) { r.setPhase(InstallPhase::queued); }, "queuedLabel"},
        BusyCase{"waiting for quit", [](AppRecord& r) { r.setPhase(InstallPhase::waitingForQuit); },
                 "quitButton"},
        BusyCase{"quitting", [](AppRecord& r) { r.setPhase(InstallPhase::quitting); }, "spinner"},
        BusyCase{"downloading", [](AppRecord& r) { r.setPhase(InstallPhase::downloading); }, "spinner"},
        BusyCase{"downloading with progress",
                 [](AppRecord& r) {
                     r.setPhase(InstallPhase::downloading);
                     r.setDownloadProgress(0.5);
                 },
                 "progressCircle"},
        BusyCase{"installing", [](AppRecord& r) { r.setPhase(InstallPhase::installing); }, "spinner"}),
    CaseNames::ByDescription{});

// The copy's path does not exist, so triggering reveal has nothing to show, and no operation error
// is recorded on the record.
TEST_F(Row, RevealingACopyThatHasGoneDoesNothing) {
    record->setInstalled(copy("1.0"));
    loadRow();
    click(QStringLiteral("actionsMenu"));
    QObject* item = named("revealItem");
    ASSERT_TRUE(item);
    QMetaObject::invokeMethod(item, "triggered");
    settle();
    EXPECT_EQ(record->operationError(), std::nullopt);
}

} // namespace

namespace {

// A major update asks for confirmation first. While that alert is open, another click adds no
// second question.
TEST_F(Row, ASecondClickWhileTheUpgradeAlertIsOpenAsksNothingMore) {
    record->setInstalled(copy("1.0"));
    record->setRelease(v20);
    loadRow();
    click(QStringLiteral("installButton"));
    ASSERT_TRUE(alerts->isOpen());
    click(QStringLiteral("installButton"));
    settle();
    EXPECT_EQ(alerts->asked.size(), 1u);

    // Answering with 1 leaves the queue empty, so that answer does not queue the install, and a
    // later click asks again.
    alerts->answer(1);
    settle();
    EXPECT_EQ(model->queue(), QStringList{});
    click(QStringLiteral("installButton"));
    EXPECT_EQ(alerts->asked.size(), 2u);
    alerts->answer(1);
    settle();
}

} // namespace

namespace {

TEST_F(Row, TabReachesEveryControlOfTheRow) {
    record->setInstalled(copy("1.0"));
    record->setRelease(v11);
    loadRow();
    // The window is activated first so that Tab key presses move focus within it.
    window->requestActivate();
    QStringList reached;
    // Six presses are enough here to pass every focusable control of the row at least once; the
    // names of what gains focus are collected in order.
    for (int step = 0; step < 6; ++step) {
        QTest::keyClick(window.get(), Qt::Key_Tab);
        settle();
        if (QQuickItem* focused = window->activeFocusItem())
            reached.append(focused->objectName());
    }
    EXPECT_TRUE(reached.contains(QStringLiteral("selectButton"))) << reached.join(u' ').toStdString();
    EXPECT_TRUE(reached.contains(QStringLiteral("installButton"))) << reached.join(u' ').toStdString();
    EXPECT_TRUE(reached.contains(QStringLiteral("actionsMenu"))) << reached.join(u' ').toStdString();

    // Space on the focused menu button opens the menu.
    while (window->activeFocusItem() &&
           window->activeFocusItem()->objectName() != QStringLiteral("actionsMenu"))
        QTest::keyClick(window.get(), Qt::Key_Tab);
    // Space is sent only once focus is on the menu button, which the loop above reaches by
    // tabbing.
    QTest::keyClick(window.get(), Qt::Key_Space);
    settle();
    EXPECT_TRUE(named("actionsMenu")->property("menu").value<QObject*>()->property("visible").toBool());
}

} // namespace

namespace {

/// The family the font system draws `font` in.
QString drawnFamily(const QFont& font) {
    // QFontInfo reports the family actually matched, which can differ from the one the font asked
    // for.
    return QFontInfo(font).family();
}

// Every text of the row is drawn in the system face or, where the layout asks for it, the
// monospaced one: none falls back to some other family, whatever the record's state.
TEST_F(Row, EveryTextIsDrawnInTheSystemOrTheMonospacedFace) {
    // The two allowed families as the font system resolves them: the application's default face
    // and whatever "monospace" maps to.
    const QStringList faces{drawnFamily(QGuiApplication::font()),
                            drawnFamily(QFont(QStringLiteral("monospace")))};
    loadRow();
    // The states are applied one after another to the same record without resetting, so each pass
    // checks the previous states plus one more.
    const std::function<void()> states[] = {
        [] {},
        [&] { record->setRelease(v11); },
        [&] { record->setInstalled(copy("1.0")); },
        [&] { record->setPhase(InstallPhase::downloading); },
        [&] { record->setOperationError(QStringLiteral("Could not open the app.")); },
    };
    for (const auto& state : states) {
        state();
        settle();
        walk(view.get(), [&](QObject* object) {
            auto* text = qobject_cast<QQuickItem*>(object);
            // Only visible text items are checked, so texts hidden in the current state are not
            // held to the rule.
            if (text && text->inherits("QQuickText") && text->isVisible()) {
                const QString family = drawnFamily(text->property("font").value<QFont>());
                EXPECT_TRUE(faces.contains(family)) << text->property("text").toString().toStdString()
                                                    << " is drawn in " << family.toStdString();
            }
            return false;
        });
    }
}

} // namespace
