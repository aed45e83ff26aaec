// The library window's sheets and alerts on a desktop with a window manager (a virtual X
// display under openbox): each opens centred over the library window however it was opened,
// the window manager's focus goes to it, and nothing in the blocked library window opens a
// second one, not even a screen reader's action.
#include "ShellFixture.h"
#include "support/Rerun.h"

#include "KelvoApps/Interface/DialogAlertPresenter.h"

#include <QAccessible>
#include <QPointer>
#include <QTest>

#include <functional>

// On a virtual X display under a window manager (tests/support/with-virtual-display.sh).
static const bool virtualDisplay = [] {
    Rerun::under("KELVO_VIRTUAL_DISPLAY", {"/bin/bash", KELVO_SOURCE_DIR "/tests/support/with-virtual-display.sh"});
    return true;
}();

namespace {

using ModelTesting::waitUntil;

/// A browser that opens nothing, beside a window that can show the waiting sheet.
class QuietBrowser : public Account::SignInBrowser {
public:
    bool hasWindow() const override { return true; }
    bool open(const QUrl&) override { return true; }
};

class SheetPlacement : public InterfaceTest::Shell {
public:
    void SetUp() override {
        Shell::SetUp();
        publishCatalog({"audio", "image"});
        accountBrowser = std::make_shared<QuietBrowser>();
    }

    /// The library window at its smallest, framed by the window manager and holding its focus.
    void startFramed() {
        start();
        window()->resize(960, 640);
        ASSERT_TRUE(framed(window()));
        ASSERT_TRUE(waitUntil([&] { return window()->size() == QSize(960, 640); }));
        ASSERT_TRUE(checkEnded());
        ASSERT_TRUE(focused(window()));
    }

    /// Whether the window manager has framed `target` (it announces the frame's sides in
    /// _NET_FRAME_EXTENTS, which Qt reads as the frame margins) and it is on screen.
    static bool framed(QWindow* target) {
        return waitUntil([&] { return target->isExposed() && target->frameMargins() != QMargins(); });
    }
    /// Whether the window manager gives `target` the keyboard (Qt learns it from the X server's
    /// focus events).
    static bool focused(QWindow* target) {
        target->requestActivate();
        return waitUntil([&] { return QGuiApplication::focusWindow() == target; });
    }

    /// Where `target` stands on the screen, as the X server has it.
    static QRect onScreen(QWindow* target) { return {target->mapToGlobal(QPoint(0, 0)), target->size()}; }

    /// Whether `sheet` stands centred over the library window.
    ::testing::AssertionResult centredOverWindow(QWindow* sheet) {
        const QRect host = onScreen(window());
        const QRect shown = onScreen(sheet);
        const QPoint offset = shown.center() - host.center();
        if (std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "at " << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height()
               << " over the window at " << host.x() << "," << host.y() << " " << host.width() << "x"
               << host.height();
    }

    /// Presses `control` through its accessibility interface, as a screen reader does.
    static void pressAccessibly(QQuickItem* control) {
        ASSERT_TRUE(control);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_TRUE(accessible && accessible->actionInterface());
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }

    /// Gives `control` the keyboard's focus and presses Return.
    void pressReturnOn(QQuickItem* control) {
        ASSERT_TRUE(control);
        control->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window(), Qt::Key_Return);
    }

    QQuickItem* firstRow() { return InterfaceTest::findItem(item("appList"), "selectButton"); }

    /// The alert dialog on screen, or null.
    QQuickWindow* alert() {
        auto* dialogs = dynamic_cast<KelvoApps::DialogAlertPresenter*>(&application->alerts());
        return dialogs ? dialogs->openDialog() : nullptr;
    }
};

QCoro::Task<> ask(KelvoApps::AlertPresenter& alerts) {
    co_await alerts.ask({"Quit while an installation is in progress?", "", {"Keep Running", "Quit"}});
}

TEST_F(SheetPlacement, TheSettingsSheetOpenedByReturnOnTheSidebarCardStandsCentredEachTime) {
    startFramed();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        pressReturnOn(item("cardSettingsButton"));
        QPointer<QQuickWindow> sheet = shownSheet("settingsSheet");
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(framed(sheet));
        EXPECT_TRUE(centredOverWindow(sheet));
        ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == sheet; }));
        QTest::keyClick(sheet, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !sheet; }));
        ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == window(); }));
    }
}

struct OpenCase {
    const char* name;
    /// Opens the sheet or alert.
    std::function<void(SheetPlacement&)> open;
    /// The sheet or alert once it is shown, or null.
    std::function<QQuickWindow*(SheetPlacement&)> shown;
};

TEST_F(SheetPlacement, EverySheetAndAlertOpensCentredOverTheWindowWithTheFocus) {
    realDialogs = true;
    const auto sheetNamed = [](const char* name) {
        return [name](SheetPlacement& test) { return test.shownSheet(name); };
    };
    const OpenCase cases[] = {
        {"help by F1", [](SheetPlacement& test) { QTest::keyClick(test.window(), Qt::Key_F1); },
         sheetNamed("helpSheet")},
        {"details by Return on a row", [](SheetPlacement& test) { test.pressReturnOn(test.firstRow()); },
         sheetNamed("detailSheet")},
        {"settings by a screen reader's press",
         [](SheetPlacement& test) { pressAccessibly(test.item("settingsButton")); },
         sheetNamed("settingsSheet")},
        {"settings from the tray", [](SheetPlacement& test) { test.application->showSettings(); },
         sheetNamed("settingsSheet")},
        {"waiting for the browser",
         [](SheetPlacement& test) { test.pressReturnOn(test.item("signInButton")); },
         [](SheetPlacement& test) {
             QQuickWindow* shown = nullptr;
             waitUntil([&] {
                 shown = test.window()->findChild<QQuickWindow*>("browserWaitSheet");
                 return shown && shown->isVisible();
             });
             return shown;
         }},
        {"an alert",
         [](SheetPlacement& test) {
             // The task ends when the alert is answered.
             ask(test.application->alerts());
         },
         [](SheetPlacement& test) {
             waitUntil([&] { return test.alert() && test.alert()->isVisible(); });
             return test.alert();
         }},
    };
    startFramed();
    for (const OpenCase& entry : cases) {
        SCOPED_TRACE(entry.name);
        ASSERT_TRUE(focused(window()));
        entry.open(*this);
        QPointer<QQuickWindow> shown = entry.shown(*this);
        ASSERT_TRUE(shown);
        ASSERT_TRUE(framed(shown));
        EXPECT_TRUE(centredOverWindow(shown));
        EXPECT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == shown; }))
            << "the window manager's focus goes to it";
        QTest::keyClick(shown, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !shown || !shown->isVisible(); }));
    }
}

struct BlockedCase {
    const char* name;
    std::function<void(SheetPlacement&)> attempt;
};

TEST_F(SheetPlacement, WhileASheetIsUpNothingInTheWindowOpensAnotherAndTheSheetKeepsTheFocus) {
    const BlockedCase attempts[] = {
        {"a screen reader presses a row", [](SheetPlacement& test) { pressAccessibly(test.firstRow()); }},
        {"a screen reader presses Settings",
         [](SheetPlacement& test) { pressAccessibly(test.item("settingsButton")); }},
        {"a screen reader presses the card's settings",
         [](SheetPlacement& test) { pressAccessibly(test.item("cardSettingsButton")); }},
        {"a screen reader presses Sign in",
         [](SheetPlacement& test) { pressAccessibly(test.item("signInButton")); }},
        {"F1 in the window", [](SheetPlacement& test) { QTest::keyClick(test.window(), Qt::Key_F1); }}};
    startFramed();
    shellModel().setShowHelp(true);
    QPointer<QQuickWindow> help = shownSheet("helpSheet");
    ASSERT_TRUE(help);
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == help; }));
    for (const BlockedCase& attempt : attempts) {
        SCOPED_TRACE(attempt.name);
        attempt.attempt(*this);
        QCoreApplication::processEvents();
        EXPECT_EQ(shellModel().selected(), nullptr);
        EXPECT_FALSE(shellModel().showSettings());
        EXPECT_FALSE(shellModel().account()->waitingForBrowser());
        EXPECT_TRUE(shellModel().showHelp());
        EXPECT_TRUE(help && help->isVisible());
    }

    // Brought forward (a second launch, the tray's "Open Kelvo Hub"), the window gives the
    // keyboard to its sheet.
    window()->requestActivate();
    application->openWindow();
    EXPECT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == help; }));
}

TEST_F(SheetPlacement, ASheetAskedForWhileAnotherIsUpTakesItsPlace) {
    startFramed();
    shellModel().setSelected(shellModel().records().first());
    QPointer<QQuickWindow> detail = shownSheet("detailSheet");
    ASSERT_TRUE(detail);
    // From the tray's menu, within the event loop as a menu's command runs.
    QMetaObject::invokeMethod(application.get(), &KelvoApps::Application::showSettings, Qt::QueuedConnection);
    QPointer<QQuickWindow> settings = shownSheet("settingsSheet");
    ASSERT_TRUE(settings);
    EXPECT_TRUE(waitUntil([&] { return !detail || !detail->isVisible(); })) << "never two sheets";
    EXPECT_EQ(shellModel().selected(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == settings; }));

    // Should the model present two at once, one shows.
    shellModel().setShowHelp(true);
    EXPECT_EQ(sheet("helpSheet"), nullptr);
    QTest::keyClick(settings, Qt::Key_Escape);
    EXPECT_TRUE(shownSheet("helpSheet")) << "once the first closes, the other shows";
}

} // namespace
