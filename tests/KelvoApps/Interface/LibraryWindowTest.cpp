// The library window on the real model: one window, its sheets following model state, the
// toolbar's release check, the start tasks and the sidebar.
#include "FrameWait.h"
#include "ShellFixture.h"
#include "ViewFixture.h"

#include "Platform/SingleInstance.h"

#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <system_error>

namespace {

using namespace std::chrono_literals;
using ModelTesting::waitUntil;

// Shell fixture with one helper that resizes the window and waits for a drawn frame.
class LibraryWindowTest : public InterfaceTest::Shell {
public:
    /// Resizes the window and waits until a frame has been drawn at the new size: its layouts
    /// have run by then.
    bool resizeAndDraw(const QSize& size) {
        // The spy exists before the resize, so any frame swapped after it counts; the wait also
        // needs the window to report the new size.
        QSignalSpy swapped(window(), &QQuickWindow::frameSwapped);
        window()->resize(size);
        return waitUntil([&] { return window()->size() == size && !swapped.isEmpty(); });
    }
};

// Starts at 1240 by 860 with a 960 by 640 minimum; closing only hides the window, and opening it
// twice brings back the same single window.
TEST_F(LibraryWindowTest, OneLibraryWindowAtItsSizeThatOpeningAgainBringsBack) {
    start();
    QQuickWindow* library = window();
    ASSERT_TRUE(library);
    EXPECT_TRUE(library->isVisible());
    EXPECT_EQ(library->title(), "Kelvo Hub");
    EXPECT_EQ(library->size(), QSize(1240, 860));
    EXPECT_EQ(library->minimumSize(), QSize(960, 640));

    library->close();
    EXPECT_FALSE(library->isVisible());
    EXPECT_EQ(terminations, 0) << "closing the window does not quit";
    application->openWindow();
    application->openWindow();
    EXPECT_EQ(application->libraryWindow(), library);
    EXPECT_TRUE(library->isVisible());
    const QWindowList windows = QGuiApplication::topLevelWindows();
    // Counted by object name, so a second library window from the repeated openWindow would show
    // as 2.
    EXPECT_EQ(std::count_if(windows.begin(), windows.end(),
                            [](QWindow* w) { return w->objectName() == "libraryWindow"; }),
              1);
}

/// Where `item` stands in `in`.
QRectF box(QQuickItem* item, QQuickItem* in) {
    // Maps the item's own rectangle into the coordinates of `in`.
    return item->mapRectToItem(in, QRectF(0, 0, item->width(), item->height()));
}

// One sheet: its object name, how to present it through the model, how to read that state back,
// and its expected size, where a height of 0 leaves the height unchecked.
struct SheetCase {
    const char* sheet;
    std::function<void(AppModel&)> present;
    std::function<bool(const AppModel&)> presented;
    QSize size;
};

TEST_F(LibraryWindowTest, EachSheetFollowsItsModelStateAndClosingItResetsThatState) {
    publishCatalog({"audio"});
    const SheetCase cases[] = {
        {"settingsSheet", [](AppModel& m) { m.setShowSettings(true); },
         [](const AppModel& m) { return m.showSettings(); }, QSize(540, 0)},
        {"helpSheet", [](AppModel& m) { m.setShowHelp(true); },
         [](const AppModel& m) { return m.showHelp(); }, QSize(580, 620)},
        {"detailSheet", [](AppModel& m) { m.setSelected(m.records().first()); },
         [](const AppModel& m) { return m.selected() != nullptr; }, QSize(610, 720)},
    };
    // Each sheet gets a fresh application, so none of them has been built before it is presented.
    for (const SheetCase& entry : cases) {
        SCOPED_TRACE(entry.sheet);
        application.reset();
        start();
        // The smallest window, so that sheets taller than it are capped.
        window()->resize(960, 640);
        ASSERT_TRUE(waitUntil([&] { return window()->height() == 640; }));
        EXPECT_EQ(this->sheet(entry.sheet), nullptr) << "no sheet is built before it is presented";
        entry.present(shellModel());
        // A QPointer turns null when the sheet is deleted, which is how the waits below see a
        // dropped sheet.
        QPointer<QQuickWindow> sheet;
        ASSERT_TRUE(waitUntil([&] {
            sheet = this->sheet(entry.sheet);
            return sheet && sheet->isVisible();
        }));
        EXPECT_EQ(sheet->transientParent(), window());
        EXPECT_EQ(sheet->modality(), Qt::WindowModal);
        EXPECT_EQ(sheet->width(), entry.size.width());
        // At its own height where there is room, never taller than the library window (here at
        // its smallest, 640 high: the detail sheet is cut and its content scrolls) nor past the
        // screen's available area.
        const QRect screen = sheet->screen()->availableGeometry();
        // Example: a 640-high window on a screen with 1040 available gives room min(640, 1000) =
        // 640, so the 720-high detail sheet is shown 640 high and the 620-high help sheet keeps
        // its height.
        const int room = std::min(window()->height(), screen.height() - 40);
        if (entry.size.height() > 0)
            EXPECT_EQ(sheet->height(), std::min(entry.size.height(), room));
        EXPECT_LE(sheet->height(), window()->height());
        EXPECT_TRUE(screen.contains(sheet->frameGeometry()));
        EXPECT_GE(sheet->height(), 400);

        // Activated so that the Escape key press reaches the sheet.
        sheet->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
        QTest::keyClick(sheet, Qt::Key_Escape);
        EXPECT_FALSE(entry.presented(shellModel())) << "Escape dismisses";
        EXPECT_TRUE(waitUntil([&] { return !sheet; })) << "a dismissed sheet is dropped";

        // Presented again to test the second way out, closing its window.
        entry.present(shellModel());
        ASSERT_TRUE(waitUntil([&] {
            sheet = this->sheet(entry.sheet);
            return sheet && sheet->isVisible();
        }));
        sheet->close();
        EXPECT_FALSE(entry.presented(shellModel())) << "the window's close button dismisses";
        EXPECT_TRUE(waitUntil([&] { return !sheet; }));
    }
}

TEST_F(LibraryWindowTest, TheSettingsSheetKeepsItsFooterInsideAtEveryWindowSizeWithoutAWarning) {
    start();
    // A failed hub check and a failed login change leave their lines in the sheet: far more
    // than 640 high in all.
    ASSERT_TRUE(waitUntil([&] { return !shellModel().hubUpdate()->checking(); }));
    shellModel().hubUpdate()->check(true, false);
    ASSERT_TRUE(waitUntil([&] { return !shellModel().hubUpdate()->checking(); }));
    ASSERT_FALSE(shellModel().hubUpdate()->status().isEmpty());
    // Makes the login change fail with EACCES, so the sheet also shows a settings error.
    loginItem->failure = EACCES;
    shellModel().setLogin(true);
    ASSERT_TRUE(waitUntil([&] { return shellModel().settingsError().has_value(); }));
    // The smallest, the default and a very wide window, each resized and drawn before the sheet
    // opens.
    for (const QSize size : {QSize(960, 640), QSize(1240, 860), QSize(2400, 1000)}) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(resizeAndDraw(size));
        // Collects QML warnings from here on; the list must stay empty through the sheet's layout.
        InterfaceTest::QmlWarnings warnings;
        shellModel().setShowSettings(true);
        QPointer<QQuickWindow> sheet = shownSheet("settingsSheet");
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(InterfaceTest::waitForFrameAtItsSize(sheet));
        EXPECT_LE(sheet->height(), window()->height());
        QQuickItem* content = sheet->contentItem();
        // The done button and version label sit at the bottom, so both must lie wholly inside the
        // content at every size.
        for (const char* name : {"doneButton", "versionLabel"}) {
            QQuickItem* control = InterfaceTest::findItem(content, name);
            ASSERT_TRUE(control) << name;
            const QRectF shown = box(control, content);
            EXPECT_TRUE(QRectF(QPointF(), content->size()).contains(shown))
                << name << " at " << shown.top() << ".." << shown.bottom() << " in " << content->height();
        }
        EXPECT_EQ(warnings.messages(), QStringList());
        shellModel().setShowSettings(false);
        EXPECT_TRUE(!sheet || !sheet->isVisible()) << "a dropped sheet leaves the screen at once";
        // Deleted as the event loop's next round would.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(sheet);
    }
}

// Settings and Help each reopen the closed window with their sheet; the hub update command also
// opens Settings and shows its checking status.
TEST_F(LibraryWindowTest, MenuCommandsReopenTheClosedWindowWithTheirSheet) {
    start();
    window()->close();
    application->showSettings();
    EXPECT_TRUE(window()->isVisible());
    EXPECT_TRUE(shellModel().showSettings());
    ASSERT_TRUE(waitUntil([&] { return sheet("settingsSheet")->isVisible(); }));

    shellModel().setShowSettings(false);
    window()->close();
    application->showHelp();
    EXPECT_TRUE(window()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return sheet("helpSheet")->isVisible(); }));

    shellModel().setShowHelp(false);
    window()->close();
    // The start task's check must end first, so the command starts a fresh check.
    ASSERT_TRUE(waitUntil([&] { return !shellModel().hubUpdate()->checking(); })) << "the start task's check";
    application->checkForHubUpdates();
    EXPECT_TRUE(window()->isVisible());
    EXPECT_TRUE(shellModel().showSettings());
    EXPECT_EQ(shellModel().hubUpdate()->status(),
              QString::fromUtf16(u"Checking for a Kelvo Hub update\u2026"));
}

TEST_F(LibraryWindowTest, MenusShowTheShortcutOfEachItemThatHasOne) {
    start();
    // Items with no shortcut expect an empty string, matching how hidden shortcuts are recorded
    // below.
    const std::map<QString, QString> shortcuts{{"Check for Kelvo Hub Updates\u2026", ""},
                                               {"Settings\u2026", "Ctrl+,"},
                                               {"Quit Kelvo Hub", "Ctrl+Q"},
                                               {"Kelvo Hub Help", ""},
                                               {"Send Feedback\u2026", ""},
                                               {"Kelvo Labs Website", ""}};
    std::map<QString, QString> shown;
    for (const char* name : {"applicationMenu", "helpMenu"}) {
        QObject* menu = window()->findChild<QObject*>(name);
        ASSERT_TRUE(menu) << name;
        // The menu is opened so its items exist and have their sizes; items are reached through
        // its itemAt method.
        ASSERT_TRUE(QMetaObject::invokeMethod(menu, "open"));
        ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); })) << name;
        const int count = menu->property("count").toInt();
        for (int index = 0; index < count; ++index) {
            QQuickItem* entry = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, index));
            ASSERT_TRUE(entry);
            const QString text = entry->property("text").toString();
            if (text.isEmpty())
                continue; // a separator
            // Where the title ends: left padding plus the text's advance in the item's font; the
            // title and right padding must fit the item's width.
            const qreal titleEnd =
                entry->property("leftPadding").toReal() +
                QFontMetricsF(entry->property("font").value<QFont>()).horizontalAdvance(text);
            EXPECT_LE(titleEnd + entry->property("rightPadding").toReal(), entry->width())
                << "cut: " << text.toStdString();
            QQuickItem* shortcut = InterfaceTest::findItem(entry, "shortcutText");
            ASSERT_TRUE(shortcut) << text.toStdString();
            // A hidden shortcut is recorded as empty so it compares equal to the expected "".
            shown[text] = shortcut->isVisible() ? shortcut->property("text").toString() : QString();
            if (!shortcut->isVisible())
                continue;
            // The shortcut stands inside the item, clear of its title.
            const QRectF box = shortcut->mapRectToItem(entry, shortcut->boundingRect());
            EXPECT_LE(box.right(), entry->width()) << text.toStdString();
            // The shortcut must start more than 8 pixels past the title's end.
            EXPECT_GT(box.left(), titleEnd + 8) << text.toStdString();
        }
        QMetaObject::invokeMethod(menu, "close");
    }
    EXPECT_EQ(shown, shortcuts);
}

/// The texts (QQuickText) in `root`'s tree.
QList<QQuickItem*> textsIn(QQuickItem* root) {
    // Depth-first, root first, collecting every item that inherits QQuickText.
    QList<QQuickItem*> found;
    if (root->inherits("QQuickText"))
        found.append(root);
    for (QQuickItem* child : root->childItems())
        found.append(textsIn(child));
    return found;
}

/// Where `text`'s first line stands on in the window.
qreal baseline(QQuickItem* text) {
    // The scene y of the first line's baseline, so texts in different parents compare directly.
    return text->mapToScene(QPointF(0, text->baselineOffset())).y();
}

TEST_F(LibraryWindowTest, TheMenuTitlesStandOnTheToolbarsBackgroundAndLineAndUnderlineOnlyWhileAltIsHeld) {
    start();
    window()->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == window(); }));
    ASSERT_TRUE(InterfaceTest::waitForFrameAtItsSize(window()));
    QQuickItem* bar = item("menuBar");
    ASSERT_TRUE(bar);
    // The bar has no background, so the toolbar's shows through.
    EXPECT_EQ(bar->property("background").value<QQuickItem*>(), nullptr) << "no background of its own";

    // The check button's first text sets the reference: each menu title must share its baseline
    // within half a pixel and its pixel size.
    const QList<QQuickItem*> labels = textsIn(item("checkButton"));
    ASSERT_FALSE(labels.isEmpty());
    QList<QQuickItem*> titles;
    for (int index = 0; index < bar->property("count").toInt(); ++index) {
        QQuickItem* entry = nullptr;
        QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, index));
        ASSERT_TRUE(entry);
        titles.append(textsIn(entry));
    }
    // Two menu titles are expected, one per menu.
    ASSERT_EQ(titles.size(), 2);
    for (QQuickItem* title : titles) {
        EXPECT_NEAR(baseline(title), baseline(labels.first()), 0.5) << title->property("text").toString().toStdString();
        EXPECT_EQ(title->property("font").value<QFont>().pixelSize(),
                  labels.first()->property("font").value<QFont>().pixelSize());
    }

    // Both lambdas read every title, so a mix of underlined and plain titles fails both.
    const auto underlined = [&] {
        return std::all_of(titles.begin(), titles.end(),
                           [](QQuickItem* title) { return title->property("mnemonicVisible").toBool(); });
    };
    const auto plain = [&] {
        return std::none_of(titles.begin(), titles.end(),
                            [](QQuickItem* title) { return title->property("mnemonicVisible").toBool(); });
    };
    EXPECT_TRUE(plain());
    QTest::keyPress(window(), Qt::Key_Alt, Qt::AltModifier);
    EXPECT_TRUE(underlined()) << "while Alt is held";
    QTest::keyRelease(window(), Qt::Key_Alt);
    EXPECT_TRUE(plain());
    // Alt held as the keyboard goes to another window (Alt+Tab): the key's release reaches
    // that one.
    QTest::keyPress(window(), Qt::Key_Alt, Qt::AltModifier);
    QWindow elsewhere;
    elsewhere.show();
    elsewhere.requestActivate();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == &elsewhere; }));
    EXPECT_TRUE(plain());
}

TEST_F(LibraryWindowTest, CtrlRStartsOneReleaseCheckUnlessOneRunsOrTheAppStoreIsShown) {
    publishCatalog({"audio", "image", "video"});
    start();
    // Three collections mean three feed requests per check; the start task makes the first.
    ASSERT_TRUE(waitUntil([&] { return totalFeedRequests() == 3; })) << "the start task's first check";
    ASSERT_TRUE(checkEnded());

    QTest::keyClick(window(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return totalFeedRequests() == 6; }));
    ASSERT_TRUE(checkEnded());

    // Holding the feeds keeps the next check running, so the button, the indicator and a second
    // Ctrl+R can be tested mid-check.
    holdFeeds = true;
    QTest::keyClick(window(), Qt::Key_R, Qt::ControlModifier);
    // The shortcut runs within the key press, and the check starts within its call.
    ASSERT_TRUE(shellModel().checking());
    EXPECT_FALSE(item("checkButton")->isEnabled());
    EXPECT_TRUE(item("checkingIndicator")->isVisible());
    // A third Ctrl+R while the check runs; the total of 9 after it ends shows it added no
    // requests.
    QTest::keyClick(window(), Qt::Key_R, Qt::ControlModifier);
    holdFeeds = false;
    ASSERT_TRUE(checkEnded());
    EXPECT_EQ(totalFeedRequests(), 9) << "a check while one runs starts nothing";
    EXPECT_TRUE(item("checkButton")->isEnabled());
    EXPECT_FALSE(item("checkingIndicator")->isVisible());

    // In the App Store section the check button is hidden and Ctrl+R starts nothing.
    shellModel().setSection(QStringLiteral("App Store"));
    EXPECT_FALSE(item("checkButton")->isVisible());
    QTest::keyClick(window(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_FALSE(shellModel().checking()) << "it would have started within the key press, as above";
    EXPECT_EQ(totalFeedRequests(), 9);
}

TEST_F(LibraryWindowTest, ShowingTheWindowAgainStartsNoSecondMonitoringLoop) {
    publishCatalog({"audio", "image"});
    start();
    ASSERT_TRUE(waitUntil([&] { return totalFeedRequests() == 2; }));
    ASSERT_TRUE(checkEnded());
    // One monitoring loop has finished its check and sleeps on the test clock.
    ASSERT_TRUE(waitUntil([&] { return clock->sleeping() == 1; }));
    // Each round closes and reopens the window and handles pending events, which is when a second
    // loop would start.
    for (int round = 0; round < 3; ++round) {
        window()->close();
        application->openWindow();
        QCoreApplication::processEvents();
    }
    // A second loop would start after a zero-length timer queued before this one, and, with
    // the check just done, go to sleep at once.
    QTimer after;
    after.setSingleShot(true);
    QSignalSpy fired(&after, &QTimer::timeout);
    after.start(0);
    ASSERT_TRUE(fired.wait());
    EXPECT_EQ(totalFeedRequests(), 2);
    EXPECT_EQ(clock->sleeping(), 1) << "one monitor waits for its tick";
}

// The sidebar's counts and account card follow the model after the first check.
TEST_F(LibraryWindowTest, TheSidebarCountsAndItsCardFollowTheModel) {
    // Releases are 2.0: audio installed at 1.0 is one update, image at 2.0 as an App Store copy is
    // up to date, and both count as installed.
    publishCatalog({"audio", "image", "video"}, QStringLiteral("2.0"));
    install(systemApplications, "Kelvo audio", bundleID("audio"), "1.0");
    install(systemApplications, "Kelvo image", bundleID("image"), "2.0", true);
    start();
    ASSERT_TRUE(waitUntil([&] { return totalFeedRequests() == 3; }));
    ASSERT_TRUE(checkEnded());
    // Reads a row's count label, or "none" when the label is missing or hidden.
    const auto count = [&](const char* row) {
        QQuickItem* label = InterfaceTest::findItem(item(row), "sidebarCount");
        return label && label->isVisible() ? label->property("text").toString() : QStringLiteral("none");
    };
    EXPECT_EQ(count("row-All apps"), "3");
    EXPECT_EQ(count("row-Installed"), "2") << "an App Store copy counts as installed";
    EXPECT_EQ(count("row-Updates"), QString::number(shellModel().updateCount()));
    EXPECT_EQ(shellModel().updateCount(), 1);
    EXPECT_EQ(count("row-App Store"), "none") << "the listings could not be read";
    EXPECT_EQ(count("row-Audio"), "none");
    EXPECT_EQ(count("row-Utilities"), "none");
    EXPECT_EQ(item("row-Utilities")->property("symbolName").toString(), "square.stack.3d.up");

    // Emits the row's clicked signal directly, which selects the section and marks the row
    // current.
    QMetaObject::invokeMethod(item("row-Updates"), "clicked");
    EXPECT_EQ(shellModel().section(), "Updates");
    EXPECT_TRUE(item("row-Updates")->property("current").toBool());

    EXPECT_EQ(item("cardTitle")->property("text").toString(), QString::fromUtf16(u"You\u2019re in control"));
    // Turning automatic updates on changes the card's title and text; its settings button opens
    // the settings sheet.
    shellModel().setAutomatic(true);
    EXPECT_EQ(item("cardTitle")->property("text").toString(), "Auto-update is on");
    EXPECT_EQ(item("cardText")->property("text").toString(), "Updates wait until your apps are closed.");
    QMetaObject::invokeMethod(item("cardSettingsButton"), "clicked");
    EXPECT_TRUE(shellModel().showSettings());
}

TEST_F(LibraryWindowTest, AtTheSmallestSizeFourRowsShow) {
    publishCatalog({"audio", "image", "video", "pdf", "notes", "clips", "scan"});
    start();
    ASSERT_TRUE(checkEnded());
    ASSERT_TRUE(resizeAndDraw(QSize(960, 640)));

    QQuickItem* list = item("appList");
    ASSERT_TRUE(list);
    int whole = 0;
    // Counts rows wholly inside the list's height; a row cut at either edge does not count.
    for (QObject* row : ViewTesting::findAll(list, "appRow")) {
        const QRectF shown = box(qobject_cast<QQuickItem*>(row), list);
        if (shown.top() >= 0 && shown.bottom() <= list->height())
            ++whole;
    }
    EXPECT_GE(whole, 4) << "rows wholly shown";
}

/// Whether `scroller`'s brand scroll bar is drawn.
bool scrollBarDrawn(QQuickItem* scroller) {
    // Finds the first child that inherits QQuickScrollBar; with none the bar is not drawn.
    const QList<QQuickItem*> children = scroller->childItems();
    const auto bar = std::find_if(children.begin(), children.end(),
                                  [](QQuickItem* child) { return child->inherits("QQuickScrollBar"); });
    if (bar == children.end())
        return false;
    const auto* thumb = (*bar)->property("contentItem").value<QQuickItem*>();
    // Drawn means the bar and its thumb are visible and the thumb's opacity is above one half.
    return (*bar)->isVisible() && thumb && thumb->isVisible() && thumb->opacity() > 0.5;
}

// One sidebar state at the smallest window: how to start into it and whether the collections then
// need to scroll.
struct SidebarCase {
    const char* name;
    /// Starts the application as the case needs it.
    std::function<void(LibraryWindowTest&)> start;
    /// Whether the collections scroll (the rest of the sidebar never does).
    bool collectionsScroll;
};

TEST_F(LibraryWindowTest, AtTheSmallestSizeTheSidebarShowsWholeOrOnlyItsCollectionsScroll) {
    const SidebarCase cases[] = {
        {"as the hub starts", [](LibraryWindowTest& test) { test.start(); }, false},
        {"with the tallest account card",
         [](LibraryWindowTest& test) {
             // The failed registration's message takes three lines under the card's button.
             test.registerWithDesktop = [] { throw std::system_error(EACCES, std::generic_category()); };
             test.start();
             ASSERT_TRUE(waitUntil([&] { return test.shellModel().account()->callbackUnavailable(); }));
             test.shellModel().account()->signIn();
             ASSERT_FALSE(test.shellModel().account()->error().isEmpty());
         },
         true}};
    for (const SidebarCase& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Each case starts a fresh application.
        application.reset();
        entry.start(*this);
        ASSERT_TRUE(resizeAndDraw(QSize(960, 640)));
        QQuickItem* sidebar = item("sidebar");
        ASSERT_TRUE(sidebar);
        const QRectF area(QPointF(), sidebar->size());
        // The logo, the fixed rows and the account card with its button must all lie inside the
        // sidebar.
        for (const char* name :
             {"brandLogo", "row-All apps", "row-App Store", "accountCard", "cardSettingsButton"})
            EXPECT_TRUE(area.contains(box(item(name), sidebar))) << name;

        QQuickItem* collections = item("collectionsView");
        ASSERT_TRUE(collections);
        // The collections scroll only when their content is taller than their view.
        const bool scrolls = collections->property("contentHeight").toReal() > collections->height();
        EXPECT_EQ(scrolls, entry.collectionsScroll);
        EXPECT_EQ(scrollBarDrawn(collections), entry.collectionsScroll)
            << "a scroll bar shows what lies below";
        EXPECT_TRUE(area.contains(box(collections, sidebar)));
        const QRectF shown(QPointF(), collections->size());
        // The first collection row is always in view; the last is also in view only when nothing
        // scrolls.
        EXPECT_TRUE(shown.contains(box(item("row-Audio"), collections)));
        if (!entry.collectionsScroll)
            EXPECT_TRUE(shown.contains(box(item("row-Utilities"), collections)));

        // The keyboard reaches the last collection and the account card with the logo in place.
        const QRectF logo = box(item("brandLogo"), sidebar);
        item("row-All apps")->forceActiveFocus(Qt::TabFocusReason);
        // Nine Down presses from All apps must end on row-Utilities, scrolled into view.
        for (int step = 0; step < 9; ++step)
            QTest::keyClick(window(), Qt::Key_Down);
        ASSERT_EQ(window()->activeFocusItem(), item("row-Utilities"));
        EXPECT_TRUE(shown.contains(box(item("row-Utilities"), collections))) << "scrolled into view";
        item("cardSettingsButton")->forceActiveFocus(Qt::TabFocusReason);
        EXPECT_EQ(box(item("brandLogo"), sidebar), logo);
        EXPECT_TRUE(area.contains(box(item("cardSettingsButton"), sidebar)));
    }

    // With room, the rows keep their roomy spacing.
    ASSERT_TRUE(resizeAndDraw(QSize(1240, 860)));
    EXPECT_FALSE(item("sidebar")->property("compact").toBool());
    EXPECT_EQ(item("row-Audio")->height(),
              item("row-Audio")->property("implicitContentHeight").toReal() + 2 * 5);
}

/// The texts shown in `root`'s tree drawn smaller than `pixels`, each as "text (size)".
QStringList textsSmallerThan(QQuickItem* root, int pixels) {
    QStringList found;
    // Hidden subtrees are skipped whole, since nothing in them is drawn.
    if (!root || !root->isVisible())
        return found;
    if (root->inherits("QQuickText") && !root->property("text").toString().isEmpty()) {
        const QFont font = root->property("font").value<QFont>();
        // A font set in points has no pixel size (-1), so the size is then taken from QFontInfo.
        const int size = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
        if (size < pixels)
            found << QStringLiteral("%1 (%2)").arg(root->property("text").toString()).arg(size);
    }
    for (QQuickItem* child : root->childItems())
        found << textsSmallerThan(child, pixels);
    return found;
}

// With one update badge in place, both the list and the grid views are checked for text under 10
// pixels.
TEST_F(LibraryWindowTest, NoCaptionOrBadgeIsSmallerThanTheSmallestReadableSize) {
    publishCatalog({"audio", "image"}, QStringLiteral("2.0"));
    install(systemApplications, "Kelvo audio", bundleID("audio"), "1.0");
    start();
    ASSERT_TRUE(waitUntil([&] { return totalFeedRequests() == 2; }));
    ASSERT_TRUE(checkEnded());
    ASSERT_EQ(shellModel().updateCount(), 1) << "a row with its badge";
    for (const bool grid : {false, true}) {
        shellModel().setGrid(grid);
        ASSERT_TRUE(waitUntil([&] { return item(grid ? "appGrid" : "appList") != nullptr; }));
        EXPECT_EQ(textsSmallerThan(window()->contentItem(), 10), QStringList()) << (grid ? "grid" : "list");
    }
}

// At 2400 wide, the rows and header stay centred within a pixel and no wider than 1100.
TEST_F(LibraryWindowTest, AVeryWideWindowKeepsTheContentReadable) {
    publishCatalog({"audio", "image"});
    start();
    ASSERT_TRUE(checkEnded());
    ASSERT_TRUE(resizeAndDraw(QSize(2400, 1000)));
    QQuickItem* list = item("appList");
    ASSERT_TRUE(list);
    const QList<QObject*> rows = ViewTesting::findAll(list, "appRow");
    ASSERT_FALSE(rows.isEmpty());
    for (QObject* object : rows) {
        auto* row = qobject_cast<QQuickItem*>(object);
        const QRectF name = box(InterfaceTest::findItem(row, "nameLabel"), list);
        const QRectF action = box(InterfaceTest::findItem(row, "appAction"), list);
        // The span from the name's left edge to the action's right edge must be under 1100.
        EXPECT_LT(action.right() - name.left(), 1100) << "name and button stay within a readable width";
        const QRectF shown = box(row, list);
        EXPECT_NEAR(shown.center().x(), list->width() / 2, 1) << "the rows stand centred";
    }
    const QRectF header = box(item("libraryHeader"), list);
    EXPECT_NEAR(header.center().x(), list->width() / 2, 1);
    EXPECT_LE(header.width(), 1100);
    // The rows' dividers keep to the header's width; their hover band barely passes it.
    for (QObject* object : rows) {
        auto* row = qobject_cast<QQuickItem*>(object);
        const QRectF divider = box(InterfaceTest::findItem(row, "rowDivider"), list);
        // Dividers line up with the header's edges within a pixel; the hover band may pass them by
        // at most 12 pixels.
        EXPECT_NEAR(divider.left(), header.left(), 1);
        EXPECT_NEAR(divider.right(), header.right(), 1);
        const QRectF band = box(InterfaceTest::findItem(row, "hoverBand"), list);
        EXPECT_GE(band.left(), header.left() - 12);
        EXPECT_LE(band.right(), header.right() + 12);
    }
}

TEST_F(LibraryWindowTest, TheMenuShortcutsOpenTheSettingsAndQuitThroughTheDelegate) {
    start();
    window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    QTest::keyClick(window(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(shellModel().showSettings());
    shellModel().setShowSettings(false);
    // The window is activated again after the settings are dismissed so that the next shortcut
    // reaches it.
    window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));

    // Quitting goes through the application's delegate, which reports finishing, and ends in
    // exactly one termination.
    QTest::keyClick(window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(application->delegate().finishing());
    ASSERT_TRUE(waitUntil([&] { return terminations == 1; }));
}

/// A browser that opens nothing, beside a window that can show the waiting sheet.
class QuietBrowser : public Account::SignInBrowser {
public:
    // Claims a window so the sign-in proceeds to wait for the browser, and counts each open
    // without opening anything.
    bool hasWindow() const override { return true; }
    bool open(const QUrl&) override {
        ++opened;
        return true;
    }
    int opened = 0;
};

TEST_F(LibraryWindowTest, ASecondLaunchBringsTheWindowBackAndHandsItsCallbackToTheAccount) {
    const QString runtime = root.filePath("run");
    ASSERT_TRUE(QDir().mkpath(runtime));
    // The runtime directory is made owner-only before the single-instance lock is placed in it.
    ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    Platform::SingleInstance instance(runtime + "/labs.kelvo.apps");
    // This process now holds the instance, so the second launch below finds it running and hands
    // over its arguments.
    ASSERT_EQ(instance.start({}), Platform::SingleInstance::Role::running);
    accountBrowser = std::make_shared<QuietBrowser>();
    start();
    application->acceptLaunches(instance);
    // With the quiet browser the sign-in waits for a callback that only the second launch will
    // deliver.
    shellModel().account()->signIn();
    ASSERT_TRUE(shellModel().account()->waitingForBrowser());
    window()->close();

    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The second launch shares the runtime directory, so it finds this instance, and runs
    // offscreen so it needs no display.
    environment.insert("XDG_RUNTIME_DIR", runtime);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(environment);
    // Launched with an account callback URL; it exits with 0, the closed window shows again and
    // the waiting sign-in ends.
    second.start(QStringLiteral(KELVO_HUB_EXECUTABLE_DIR "/Kelvo Hub"),
                 {"kelvoapps://account?code=c&state=s"});
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(waitUntil([&] { return window()->isVisible(); }));
    EXPECT_FALSE(shellModel().account()->waitingForBrowser()) << "the callback reached the waiting sign-in";
}

// The desktop registration runs after the window is up, off the GUI thread; when it fails,
// the browser's sign-in could never come back, so signing in says so and opens no browser.
TEST_F(LibraryWindowTest, AFailedDesktopRegistrationIsShownWhenSigningIn) {
    // Atomics, since the registration runs off the GUI thread while the test reads them.
    std::atomic<int> runs = 0;
    std::atomic<bool> onGuiThread = false;
    std::atomic<bool> rendered = false;
    std::atomic<bool> early = false;
    // Kept so the registration can report whether it ran on this same thread.
    const QThread* guiThread = QThread::currentThread();
    QElapsedTimer sinceStart;
    registerWithDesktop = [&] {
        onGuiThread = QThread::currentThread() == guiThread;
        // Only a drawn window, or the hub's one-second patience with one never drawn (a coarse
        // timer, which may fire 5% early), lets it run: a busy machine makes it later, never
        // earlier.
        early = !rendered && sinceStart.elapsed() < 900;
        ++runs;
        throw std::system_error(EACCES, std::generic_category(), "Cannot write mimeapps.list");
    };
    auto browser = std::make_shared<QuietBrowser>();
    accountBrowser = browser;
    // Started before start() so the elapsed time covers the whole start-up.
    sinceStart.start();
    start();
    // Drawn, then swapped: this comes before the swap that lets the registration run.
    QObject::connect(
        window(), &QQuickWindow::afterRendering, window(), [&] { rendered = true; }, Qt::DirectConnection);
    // Right after start() no frame has been drawn, so the registration must not have run.
    EXPECT_EQ(runs, 0) << "not before the window's first frame";

    ASSERT_TRUE(waitUntil([&] { return shellModel().account()->callbackUnavailable(); }));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(onGuiThread);
    EXPECT_FALSE(early) << "ran before the window's first frame";
    // After the failure, signing in sets the error, does not stay busy and never opens the
    // browser.
    shellModel().account()->signIn();
    EXPECT_EQ(
        shellModel().account()->error(),
        QStringLiteral("Kelvo Hub couldn\u2019t register itself to receive the sign-in from your browser."));
    EXPECT_FALSE(shellModel().account()->busy());
    EXPECT_EQ(browser->opened, 0);
}

TEST_F(LibraryWindowTest, TheAppStoreRowCountsTheSharedListings) {
    // Two shared listings, one for the Mac and one for iPhone and iPad; the row's count of 2 shows
    // both are counted whatever their platforms.
    KelvoApps::AppStoreCatalog::replaceSharedForTesting(AppStoreListing::decodeList(R"([
        {"id": 1, "name": "Kelvo Notes", "summary": "Notes.", "platforms": ["mac"]},
        {"id": 2, "name": "Kelvo Scan", "summary": "Scans.", "platforms": ["iphone", "ipad"]}])"));
    start();
    QQuickItem* label = InterfaceTest::findItem(item("row-App Store"), "sidebarCount");
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->property("text").toString(), "2");
}

} // namespace
