// The library window as a screen reader meets it, through Qt's accessibility interfaces in
// process: every control a user presses has a name, a distinct one, a screen reader's Press
// does what a click does, and a control that cannot be used now is reported disabled. Rows are
// list items in a list that tell their status and badge; texts are texts, headings headings,
// each read once; the sheet's selectable texts are there; the status line is announced.
#include "ShellFixture.h"

#include <QAccessible>
#include <QPointer>
#include <QSignalSpy>
#include <QQmlProperty>
#include <QTest>

#include <functional>

namespace {

using ModelTesting::waitUntil;

/// Roles of the controls a user presses, toggles or chooses.
bool pressable(QAccessible::Role role) {
    // The roles a user activates; collect gathers every shown node, and this filter decides which
    // of them checkControls, control and press treat as controls.
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::PageTab:
    case QAccessible::ComboBox:
    case QAccessible::ListItem:
    case QAccessible::Link:
    case QAccessible::MenuItem:
        return true;
    default:
        return false;
    }
}

/// Every shown interface below `node`, depth first.
void collect(QAccessibleInterface* node, QList<QAccessibleInterface*>& found, int depth = 0) {
    // Depth 64 bounds the recursion so that a cycle fails instead of running forever; an ASSERT in
    // a void function returns only from this call, ending that branch.
    ASSERT_LT(depth, 64) << "the tree has a cycle";
    // Null or invisible children are skipped with their whole subtree; for each kept child, its
    // parent's indexOfChild must give back this index, so navigation up and down agrees.
    for (int index = 0; index < node->childCount(); ++index) {
        QAccessibleInterface* child = node->child(index);
        if (!child || child->state().invisible)
            continue;
        EXPECT_EQ(child->parent() ? child->parent()->indexOfChild(child) : -1, index) << "parent and child agree";
        found.append(child);
        collect(child, found, depth + 1);
    }
}

// Builds a failure label of class name, quoted object name and role number; an interface without
// an object shows "?".
std::string describe(QAccessibleInterface* control) {
    QObject* object = control->object();
    return QStringLiteral("%1 \"%2\" (role %3)")
        .arg(object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("?"),
             object ? object->objectName() : QString())
        .arg(int(control->role()))
        .toStdString();
}

/// A browser that opens nothing, beside a window that can show the waiting sheet.
class QuietBrowser : public Account::SignInBrowser {
public:
    // Reports a window so the sign-in flow can show its waiting sheet, and reports each URL opened
    // without opening anything.
    bool hasWindow() const override { return true; }
    bool open(const QUrl&) override { return true; }
};

class AccessibilityTree : public InterfaceTest::Shell {
public:
    void SetUp() override {
        Shell::SetUp();
        // Two store listings give the App Store section rows to test, one Mac-only and one for
        // iPhone and iPad.
        KelvoApps::AppStoreCatalog::replaceSharedForTesting(AppStoreListing::decodeList(R"([
            {"id": 1, "name": "Kelvo Notes", "summary": "Notes.", "platforms": ["mac"]},
            {"id": 2, "name": "Kelvo Scan", "summary": "Scans.", "platforms": ["iphone", "ipad"]}])"));
        // As a screen reader's bridge does: controls publish their roles only while active.
        QAccessible::setActive(true);
        accountBrowser = std::make_shared<QuietBrowser>();
        // Audio has 1.1 published over 1.0 installed, image 2.0 on both sides, pdf a release but
        // no install, and video no release at all, which later makes "Install Kelvo video"
        // disabled.
        writeCatalog({app("audio", "Kelvo audio"), app("image", "Kelvo image"), app("video", "Kelvo video"),
                      app("pdf", "Kelvo pdf", "PDF")});
        publish("audio", release("1.1"));
        publish("image", release("2.0"));
        publish("pdf", release("1.0"));
        install(systemApplications, "Kelvo audio", bundleID("audio"), "1.0");
        install(systemApplications, "Kelvo image", bundleID("image"), "2.0");
    }
    void TearDown() override {
        Shell::TearDown();
        QAccessible::setActive(false);
    }

    /// Starts the hub and waits for its first release check.
    void startChecked() {
        start();
        // lastChecked set with checking false means the first check has ended; processEvents then
        // lets QML apply the results before the tree is read.
        ASSERT_TRUE(waitUntil([&] { return shellModel().lastChecked() && !shellModel().checking(); }));
        QCoreApplication::processEvents();
    }

    /// The shown controls of `window`'s tree that a user presses.
    static QList<QAccessibleInterface*> controls(QWindow* window) {
        // A missing root fails the test through EXPECT but returns an empty list instead of
        // dereferencing null.
        QList<QAccessibleInterface*> all;
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
        EXPECT_TRUE(root);
        if (root)
            collect(root, all);
        QList<QAccessibleInterface*> found;
        for (QAccessibleInterface* node : all)
            if (pressable(node->role()))
                found.append(node);
        return found;
    }

    /// The shown control named `name`, or the one whose object is named `name`.
    QAccessibleInterface* control(const QString& name, QWindow* in = nullptr) {
        // Matches the accessible name or the objectName, so a button can also be found by
        // objectName such as "settingsButton"; the first match in depth-first order wins.
        for (QAccessibleInterface* node : controls(in ? in : window()))
            if (node->text(QAccessible::Name) == name || (node->object() && node->object()->objectName() == name))
                return node;
        return nullptr;
    }

    /// Presses the control as a screen reader does.
    void press(const QString& name, QWindow* in = nullptr) {
        // Pressing goes through the action interface, not mouse events, and processEvents lets
        // queued handlers run before the caller checks the effect.
        QAccessibleInterface* found = control(name, in);
        ASSERT_TRUE(found) << name.toStdString();
        QAccessibleActionInterface* actions = found->actionInterface();
        ASSERT_TRUE(actions) << describe(found);
        EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()))
            << describe(found);
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCoreApplication::processEvents();
    }

    /// Checks every shown control of `window`: it has a name, offers Press, and a control
    /// that is not enabled is reported disabled.
    void checkControls(QWindow* window) {
        const QList<QAccessibleInterface*> found = controls(window);
        EXPECT_FALSE(found.isEmpty());
        for (QAccessibleInterface* node : found) {
            SCOPED_TRACE(describe(node));
            EXPECT_FALSE(node->text(QAccessible::Name).trimmed().isEmpty());
            ASSERT_TRUE(node->actionInterface());
            EXPECT_FALSE(node->actionInterface()->actionNames().isEmpty());
            // A control's disabled state must match its object's enabled property; where the
            // object has no such property, enabled is invalid and the control must not report
            // disabled.
            const QVariant enabled = node->object()->property("enabled");
            EXPECT_EQ(node->state().disabled, enabled.isValid() && !enabled.toBool());
        }
    }

    /// Every shown interface of `window`'s tree.
    static QList<QAccessibleInterface*> nodes(QWindow* window) {
        // Unlike controls, a missing root here gives an empty list without a failure.
        QList<QAccessibleInterface*> all;
        if (QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window))
            collect(root, all);
        return all;
    }

    /// The shown interface whose object is named `name`.
    static QAccessibleInterface* node(QWindow* window, const QString& name) {
        for (QAccessibleInterface* found : nodes(window))
            if (found->object() && found->object()->objectName() == name)
                return found;
        return nullptr;
    }

    // A missing control fails the test and reads as not disabled.
    bool disabled(const QString& name) {
        QAccessibleInterface* found = control(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found && found->state().disabled;
    }
};

// Checks the list window first, then the same checks again in grid layout, in the App Store
// section, on the settings sheet and on the detail sheet.
TEST_F(AccessibilityTree, EveryControlHasANameAndOffersPressAndDisabledOnesSaySo) {
    startChecked();
    checkControls(window());
    EXPECT_TRUE(disabled("Install Kelvo video")) << "no release is known";
    EXPECT_FALSE(disabled("Install Kelvo pdf"));
    EXPECT_FALSE(disabled("Check for Updates"));

    // holdFeeds keeps the started check running until it is cleared, so the disabled state of
    // Check for Updates can be seen mid-check; checkEnded then waits for it to finish.
    holdFeeds = true;
    shellModel().startRefresh();
    ASSERT_TRUE(waitUntil([&] { return shellModel().checking(); }));
    EXPECT_TRUE(disabled("Check for Updates")) << "a check runs";
    holdFeeds = false;
    ASSERT_TRUE(checkEnded());

    shellModel().setGrid(true);
    QCoreApplication::processEvents();
    checkControls(window());

    shellModel().setSection("App Store");
    QCoreApplication::processEvents();
    checkControls(window());

    shellModel().setShowSettings(true);
    QQuickWindow* settings = sheet("settingsSheet");
    ASSERT_TRUE(waitUntil([&] { return settings->isVisible(); }));
    checkControls(settings);
    shellModel().setShowSettings(false);

    shellModel().setSelected(shellModel().record("audio"));
    QQuickWindow* detail = sheet("detailSheet");
    ASSERT_TRUE(waitUntil([&] { return detail->isVisible(); }));
    checkControls(detail);
}

// One control to press, found by name or objectName, with its setup and its expected effect.
struct PressCase {
    const char* control;
    /// Brings the window to the state where the control is shown.
    std::function<void(AppModel&)> prepare;
    /// Whether pressing it had its effect.
    std::function<bool(AppModel&, QQuickWindow&)> done;
};

// Each case starts a new application so earlier presses leave no state; done must be false before
// the press, so its turning true afterwards is the press's effect.
TEST_F(AccessibilityTree, PressDoesWhatAClickDoes) {
    const auto nothing = [](AppModel&) {};
    // Either a phase or an operation error on the audio record shows that an update was started.
    const auto updating = [](AppModel& m, QQuickWindow&) {
        const AppRecord* audio = m.record("audio");
        return audio->phase().has_value() || audio->operationError().has_value();
    };
    // "settingsButton" and "cardSettingsButton" are objectNames, while the other entries are
    // accessible names.
    const PressCase cases[] = {
        {"Check for Updates", nothing, [](AppModel& m, QQuickWindow&) { return m.checking(); }},
        {"settingsButton", nothing, [](AppModel& m, QQuickWindow&) { return m.showSettings(); }},
        {"cardSettingsButton", nothing, [](AppModel& m, QQuickWindow&) { return m.showSettings(); }},
        {"Grid", nothing, [](AppModel& m, QQuickWindow&) { return m.grid(); }},
        {"List", [](AppModel& m) { m.setGrid(true); }, [](AppModel& m, QQuickWindow&) { return !m.grid(); }},
        {"Updates", nothing, [](AppModel& m, QQuickWindow&) { return m.section() == "Updates"; }},
        {"Kelvo audio", nothing,
         [](AppModel& m, QQuickWindow&) { return m.selected() == m.record("audio"); }},
        {"Details for Kelvo image", [](AppModel& m) { m.setGrid(true); },
         [](AppModel& m, QQuickWindow&) { return m.selected() == m.record("image"); }},
        {"Actions for Kelvo audio", nothing,
         [](AppModel&, QQuickWindow& w) {
             // The actions button's menu property gives its popup; the press counts once that
             // popup is visible.
             QQuickItem* menuButton = InterfaceTest::findItem(w.contentItem(), "actionsMenu");
             auto* menu = menuButton ? menuButton->property("menu").value<QObject*>() : nullptr;
             return menu && menu->property("visible").toBool();
         }},
        {"Update Kelvo audio", nothing, updating},
        {"Update all", nothing, updating},
        {"Clear search", [](AppModel& m) { m.setSearch("audio"); },
         [](AppModel& m, QQuickWindow&) { return m.search().isEmpty(); }},
        {"Sign in", nothing, [](AppModel& m, QQuickWindow&) { return m.account()->busy(); }},
        {"iPad", [](AppModel& m) { m.setSection("App Store"); },
         [](AppModel&, QQuickWindow& w) {
             // Walks from mainColumn to its loaded item, then to its store model, and reads
             // platformIndex, where 3 is the iPad title.
             QQuickItem* column = InterfaceTest::findItem(w.contentItem(), "mainColumn");
             auto* screen = column ? column->property("item").value<QObject*>() : nullptr;
             auto* store = screen ? screen->property("store").value<QObject*>() : nullptr;
             return store && store->property("platformIndex").toInt() == 3;
         }},
    };
    for (const PressCase& entry : cases) {
        SCOPED_TRACE(entry.control);
        // Dropping the previous application lets start() build a new one.
        application.reset();
        start();
        ASSERT_TRUE(waitUntil([&] { return shellModel().lastChecked() && !shellModel().checking(); }));
        entry.prepare(shellModel());
        QCoreApplication::processEvents();
        ASSERT_FALSE(entry.done(shellModel(), *window()));
        press(entry.control);
        EXPECT_TRUE(waitUntil([&] { return entry.done(shellModel(), *window()); }));
        // Cancels any update or sign-in that the press began and waits until no operation is
        // active, so the next case starts idle.
        shellModel().cancel(shellModel().record("audio"));
        shellModel().account()->cancelSignIn();
        ASSERT_TRUE(waitUntil([&] { return !shellModel().activeID(); }));
    }
}

TEST_F(AccessibilityTree, RowsAreListItemsOfAListThatTellTheirStatusBadgeAndSummary) {
    // A screen reader starts after the window is built: Qt's controls then reset their roles.
    QAccessible::setActive(false);
    startChecked();
    QAccessible::setActive(true);
    QCoreApplication::processEvents();
    // An operation error on pdf must then appear in its row's text.
    shellModel().record("pdf")->setOperationError(QStringLiteral("The download failed."));
    QCoreApplication::processEvents();
    struct RowCase {
        const char* id;
        QStringList told;
        QStringList untold;
    };
    // Audio has an update from 1.0 to 1.1, so its row says UPDATE AVAILABLE but not NEW MAJOR
    // VERSION; image is current; pdf tells its error text.
    const RowCase cases[] = {
        {"audio", {"UPDATE AVAILABLE", "An app."}, {"NEW MAJOR VERSION"}},
        {"image", {"An app."}, {"UPDATE AVAILABLE"}},
        {"pdf", {"The download failed.", "An app."}, {"UPDATE AVAILABLE"}},
    };
    for (const RowCase& entry : cases) {
        SCOPED_TRACE(entry.id);
        const QString name = shellModel().record(entry.id)->app().name;
        QAccessibleInterface* row = control(name);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        ASSERT_TRUE(row->parent());
        EXPECT_EQ(row->parent()->role(), QAccessible::List) << "inside a list";
        // Name and description are joined, so each part may be told in either of them.
        const QString told = row->text(QAccessible::Name) + " " + row->text(QAccessible::Description);
        for (const QString& part : entry.told)
            EXPECT_TRUE(told.contains(part)) << told.toStdString() << " lacks " << part.toStdString();
        for (const QString& part : entry.untold)
            EXPECT_FALSE(told.contains(part)) << told.toStdString();
    }
}

TEST_F(AccessibilityTree, TextsAreTextsHeadingsAreHeadingsEachReadOnceAndNamesAreDistinct) {
    // A screen reader starts after the window is built.
    QAccessible::setActive(false);
    startChecked();
    QAccessible::setActive(true);
    // Labels settle their roles in posted events.
    QCoreApplication::processEvents();
    // StaticText, Heading and Notification count as texts here; each must refuse keyboard focus,
    // and headings are kept apart to find LIBRARY and COLLECTIONS.
    const QList<QAccessibleInterface*> all = nodes(window());
    QStringList headings;
    QStringList texts;
    for (QAccessibleInterface* found : all) {
        const QAccessible::Role role = found->role();
        if (role != QAccessible::StaticText && role != QAccessible::Heading && role != QAccessible::Notification)
            continue;
        SCOPED_TRACE(describe(found));
        EXPECT_FALSE(found->state().focusable) << "a text takes no keyboard focus";
        (role == QAccessible::Heading ? headings : texts).append(found->text(QAccessible::Name));
    }
    EXPECT_TRUE(headings.contains("LIBRARY")) << headings.join(", ").toStdString();
    EXPECT_TRUE(headings.contains("COLLECTIONS"));

    // A metric card is one text: its value and note are not told again on their own.
    QStringList told;
    for (QAccessibleInterface* found : all)
        told.append(found->text(QAccessible::Name));
    int cards = 0;
    // Breadth-first walk of the Quick item tree: children are appended while the index advances,
    // so every item is visited once.
    QList<QQuickItem*> items{window()->contentItem()};
    for (int index = 0; index < items.size(); ++index)
        items.append(items[index]->childItems());
    // Cards are found by a class-name prefix, since the class names of QML-declared types begin
    // with the type name.
    for (QQuickItem* card : items) {
        if (!QString::fromLatin1(card->metaObject()->className()).startsWith("MetricCard"))
            continue;
        ++cards;
        const QString value = card->property("value").toString();
        // The whole card text is caption, value and note joined by single spaces; it must be told
        // exactly once, and the value never on its own.
        const QString whole = card->property("caption").toString() + " " + value + " " + card->property("note").toString();
        EXPECT_EQ(told.count(whole), 1) << whole.toStdString();
        EXPECT_EQ(told.count(value), 0) << value.toStdString() << " is read twice";
    }
    EXPECT_GT(cards, 0);

    // Counting each name over the whole list shows no two controls share a name.
    QStringList names;
    for (QAccessibleInterface* found : controls(window()))
        names.append(found->text(QAccessible::Name));
    for (const QString& name : names)
        EXPECT_EQ(names.count(name), 1) << name.toStdString() << " names two controls";
}

/// Whether the screen reader starts after the window is built (true) or before.
class AccessibilityTreeStart : public AccessibilityTree, public ::testing::WithParamInterface<bool> {};

// With the parameter true, accessibility is off while the window is built and turned on
// afterwards; in both orders the declared roles must hold.
TEST_P(AccessibilityTreeStart, ControlsKeepTheRoleTheirQmlDeclares) {
    if (GetParam())
        QAccessible::setActive(false);
    startChecked();
    QAccessible::setActive(true);
    QCoreApplication::processEvents();
    struct RoleCase {
        const char* name;
        QAccessible::Role role;
    };
    // The menu bar's titles are menus, named without their mnemonic's ampersand.
    const RoleCase cases[] = {
        {"List", QAccessible::PageTab},
        {"Grid", QAccessible::PageTab},
        {"Kelvo Hub", QAccessible::MenuItem},
        {"Help", QAccessible::MenuItem},
    };
    for (const RoleCase& entry : cases) {
        SCOPED_TRACE(entry.name);
        QAccessibleInterface* found = nullptr;
        // Keeps the last node with that name in depth-first order.
        for (QAccessibleInterface* candidate : nodes(window()))
            if (candidate->text(QAccessible::Name) == entry.name)
                found = candidate;
        ASSERT_TRUE(found);
        EXPECT_EQ(found->role(), entry.role);
    }
}

// Names the two instances RunsFirst and StartsLate.
INSTANTIATE_TEST_SUITE_P(ScreenReader, AccessibilityTreeStart, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "StartsLate" : "RunsFirst";
                         });

TEST_F(AccessibilityTree, TheDetailSheetsSelectableTextsAreInTheTree) {
    startChecked();
    struct TextCase {
        const char* app;
        const char* object;
    };
    // Audio's notes and installed path, and video's error text, are the selectable texts looked
    // for.
    const TextCase cases[] = {{"audio", "notesText"}, {"audio", "installedPath"}, {"video", "errorText"}};
    for (const TextCase& entry : cases) {
        SCOPED_TRACE(entry.object);
        shellModel().setSelected(shellModel().record(entry.app));
        QQuickWindow* detail = shownSheet("detailSheet");
        ASSERT_TRUE(detail);
        auto* shown = InterfaceTest::findItem(detail->contentItem(), entry.object);
        ASSERT_TRUE(shown);
        const QString text = shown->property("text").toString();
        ASSERT_FALSE(text.isEmpty());
        // The sheet is its own window, so its tree is searched from that window, not from the main
        // one.
        QAccessibleInterface* found = node(detail, entry.object);
        ASSERT_TRUE(found) << "missing from the tree";
        EXPECT_EQ(found->text(QAccessible::Name), text);
        EXPECT_EQ(found->role(), QAccessible::StaticText);
        EXPECT_TRUE(found->state().readOnly);
        EXPECT_FALSE(found->state().focusable);
    }
}

TEST_F(AccessibilityTree, TheStatusLineIsAnnouncedWhenItChanges) {
    startChecked();
    QQuickItem* status = item("statusText");
    ASSERT_TRUE(status);
    // Offscreen, Qt has no bridge to pass events on to: the status line tells when it has
    // announced a change, and its interface is what a screen reader then reads.
    auto* live = status->parentItem()->findChild<QObject*>("liveStatus");
    ASSERT_TRUE(live);
    // Uses the SIGNAL macro because announced is declared in QML and has no C++ member pointer to
    // pass.
    QSignalSpy announced(live, SIGNAL(announced()));
    QStringList heard;
    // Reads the status line's interface each time, recording the name a screen reader would hear.
    const auto hear = [&] {
        QAccessibleInterface* told = QAccessible::queryAccessibleInterface(status);
        EXPECT_TRUE(told);
        if (told) {
            EXPECT_EQ(told->role(), QAccessible::Notification);
            heard.append(told->text(QAccessible::Name));
        }
    };
    holdFeeds = true;
    shellModel().startRefresh();
    // The announcement may have come before wait() is reached, so the count is checked first.
    ASSERT_TRUE(announced.count() > 0 || announced.wait()) << "a check that starts";
    hear();
    EXPECT_EQ(heard.last(), status->property("text").toString());
    holdFeeds = false;
    ASSERT_TRUE(checkEnded());
    // The end of the check brings a second announcement, and its text must differ from the first
    // one heard.
    ASSERT_TRUE(waitUntil([&] { return announced.count() >= 2; })) << "a check that ends";
    hear();
    EXPECT_EQ(heard.last(), status->property("text").toString());
    EXPECT_NE(heard.first(), heard.last());
}

} // namespace
