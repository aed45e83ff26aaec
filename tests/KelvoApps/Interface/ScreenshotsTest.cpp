// Renders the hub's window in its main states, each sheet, the quit confirmation, the top bar
// and the tray menu, light and dark, to PNG files. Runs only from scripts/screenshots.sh (which
// sets KELVO_SCREENSHOTS to the output folder and provides Xvfb and a tray host); skipped
// otherwise.
//
// The data is the shipped catalog with feeds served on loopback, a few installed copies and
// the built hub bundle's pictures. To add a state, add a row to `states` below.
#include "AppStore/AppStoreCatalog.h"
#include "FrameWait.h"
#include "KelvoApps/Interface/Appearance.h"
#include "KelvoApps/Interface/DialogAlertPresenter.h"
#include "Platform/MainBundle.h"
#include "ShellFixture.h"
#include "ViewFixture.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QMenu>
#include <QQmlContext>
#include <QQmlExpression>
#include <QScreen>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using InterfaceTest::waitForFrameAtItsSize;
using KelvoApps::Appearance;
using ModelTesting::waitUntil;

const QString builtBundle = QStringLiteral(KELVO_HUB_EXECUTABLE_DIR "/../..");

class Screenshots : public InterfaceTest::Shell {
protected:
    void SetUp() override {
        folder = qEnvironmentVariable("KELVO_SCREENSHOTS");
        if (folder.isEmpty())
            GTEST_SKIP() << "run by scripts/screenshots.sh";
        Shell::SetUp();
        Platform::MainBundle::setPathForTesting(builtBundle);
        KelvoApps::AppStoreCatalog::replaceSharedForTesting(std::nullopt);
        KelvoApps::AppStoreCatalog::replaceSharedForTesting(KelvoApps::AppStoreCatalog::load(
            builtBundle + "/Contents/Resources/KelvoApps_KelvoApps.bundle/Resources/app-store.json"));
        server.server().Get(
            R"(/([a-z-]+)/latest\.json)", [this](const httplib::Request& req, httplib::Response& res) {
                while (holdFeeds && !server.isStopping())
                    std::this_thread::sleep_for(5ms);
                const auto found = feedVersions.find(req.matches[1].str());
                if (found == feedVersions.end()) {
                    res.status = 404;
                    return;
                }
                res.set_content(QJsonDocument(release(found->second).toJson()).toJson().toStdString(),
                                "application/json");
            });
    }
    void TearDown() override {
        if (folder.isEmpty())
            return;
        Appearance::shared().force(std::nullopt);
        Shell::TearDown();
        Platform::MainBundle::setPathForTesting(std::nullopt);
    }

    /// The shipped catalog; a few apps installed, some of them behind their feed.
    void prepareLibrary() {
        QFile shipped(builtBundle + "/Contents/Resources/KelvoApps_KelvoApps.bundle/Resources/catalog.json");
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        writeCatalog(CatalogApp::decodeCatalog(shipped.readAll()));
        const std::pair<const char*, const char*> installed[] = {
            {"kelvo-audio", "1.4.2"}, {"kelvo-image", "2.1"}, {"kelvo-pdf", "3.0"}, {"clip-shelf", "1.1"}};
        for (const CatalogApp& entry : catalog) {
            const std::string id = entry.id.toStdString();
            feedVersions[id] = "2.1";
            for (const auto& [installedID, version] : installed) {
                if (entry.id == installedID)
                    install(systemApplications, entry.name, entry.bundleID, version);
            }
        }
        // No release known: its "Install" stands disabled beside the enabled buttons.
        feedVersions.erase("kelvo-rename");
        feedVersions["kelvo-audio"] = "1.5.0";
        feedVersions["kelvo-pdf"] = "3.2";
        feedVersions["clip-shelf"] = "1.1";
    }

    void save(const QImage& image, const QString& name) {
        const QString path =
            folder + u'/' + name + (Appearance::shared().dark() ? "-dark.png" : "-light.png");
        EXPECT_TRUE(image.save(path)) << path.toStdString();
    }
    void saveWindow(QQuickWindow* window, const QString& name) {
        ASSERT_TRUE(waitForFrameAtItsSize(window)) << name.toStdString();
        save(window->grabWindow(), name);
    }
    /// Waits until the window manager has put its frame around `window` (it announces the
    /// frame's sides in _NET_FRAME_EXTENTS, which Qt reads as the frame margins).
    static bool waitForWindowManagerFrame(QWindow* window) {
        return waitUntil([&] { return window->frameMargins() != QMargins(); });
    }

    /// Grabs the whole screen once `onTop`, the window the picture is about, is mapped there.
    void saveScreen(const QString& name, QWindow* onTop) {
        ASSERT_TRUE(waitUntil([&] { return onTop->isExposed(); })) << name.toStdString();
        save(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), name);
    }

    /// The App Store screen, built afresh, then the control named `control` clicked.
    void showAppStore(const char* control = nullptr) {
        shellModel().setSection("App Store");
        ASSERT_TRUE(waitUntil([&] { return item("appStoreSearch") != nullptr; }));
        if (control)
            click(item(control));
    }
    void searchAppStore(const QString& text) {
        QQuickItem* field = item("appStoreSearch");
        ASSERT_TRUE(field);
        field->forceActiveFocus();
        for (const QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
    }
    void click(QQuickItem* control) {
        ASSERT_TRUE(control);
        QMetaObject::invokeMethod(control, "clicked");
        ASSERT_TRUE(waitForFrameAtItsSize(window()));
    }

    /// The window and its sheets, each grabbed once the state is set.
    void renderWindowStates() {
        AppModel& model = shellModel();
        const auto showSheet = [&](const char* sheetName, const QString& name) {
            QQuickWindow* sheetWindow = shownSheet(sheetName);
            ASSERT_TRUE(sheetWindow);
            saveWindow(sheetWindow, name);
        };
        struct State {
            QString name;
            std::function<void()> enter;
            std::function<void()> leave;
        };
        const State states[] = {
            {"library", [] {}, [] {}},
            {"updates", [&] { model.setSection("Updates"); }, [&] { model.setSection("All apps"); }},
            {"collection-utilities", [&] { model.setSection("Utilities"); },
             [&] { model.setSection("All apps"); }},
            {"app-store", [&] { model.setSection("App Store"); }, [&] { model.setSection("All apps"); }},
            {"app-store-mac", [&] { showAppStore("platform-Mac"); }, [&] { model.setSection("All apps"); }},
            {"app-store-iphone", [&] { showAppStore("platform-iPhone"); },
             [&] { model.setSection("All apps"); }},
            {"app-store-ipad", [&] { showAppStore("platform-iPad"); }, [&] { model.setSection("All apps"); }},
            {"app-store-no-match",
             [&] {
                 showAppStore();
                 searchAppStore("zebra");
             },
             [&] { model.setSection("All apps"); }},
            {"app-store-qr-code",
             [&] {
                 showAppStore();
                 QQuickItem* card = item("appStoreCard-Kelvo Loop Station");
                 ASSERT_TRUE(card);
                 click(InterfaceTest::findItem(card, "appStoreQRButton"));
                 ASSERT_TRUE(waitUntil([&] { return item("appStoreCopyLink") != nullptr; }));
             },
             [&] { model.setSection("All apps"); }},
            {"automatic-on", [&] { model.setAutomatic(true); }, [&] { model.setAutomatic(false); }},
            {"checking",
             [&] {
                 holdFeeds = true;
                 model.startRefresh();
                 ASSERT_TRUE(waitUntil([&] { return model.checking(); }));
             },
             [&] {
                 holdFeeds = false;
                 ASSERT_TRUE(checkEnded());
             }},
        };
        for (const State& state : states) {
            state.enter();
            saveWindow(window(), state.name);
            state.leave();
        }

        model.setShowSettings(true);
        showSheet("settingsSheet", "sheet-settings");
        model.setShowSettings(false);
        model.setShowHelp(true);
        showSheet("helpSheet", "sheet-help");
        model.setShowHelp(false);
        model.setSelected(model.record("kelvo-audio"));
        showSheet("detailSheet", "sheet-detail");
        model.setSelected(nullptr);
    }

    /// The main screens at the smallest window, the default one and a very wide one; at the
    /// smallest, each sheet over the window too.
    void renderSizes() {
        AppModel& model = shellModel();
        for (const QSize size : {QSize(960, 640), QSize(1240, 860), QSize(2400, 1000)}) {
            window()->resize(size);
            ASSERT_TRUE(waitUntil([&] { return window()->size() == size; })) << size.width();
            const QString suffix = QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
            saveWindow(window(), "size-library" + suffix);
            model.setGrid(true);
            saveWindow(window(), "size-grid" + suffix);
            model.setGrid(false);
            model.setSection("Updates");
            saveWindow(window(), "size-updates" + suffix);
            model.setSection("App Store");
            saveWindow(window(), "size-app-store" + suffix);
            openLastColumnQrCode();
            saveWindow(window(), "size-app-store-qr-code" + suffix);
            QTest::keyClick(window(), Qt::Key_Escape);
            model.setSection("All apps");
            if (size == QSize(960, 640)) {
                renderPhases(suffix);
                renderSheetsOverWindow(suffix);
            }
        }
        window()->resize(1240, 860);
    }

    /// The rows shown first, each in one of the phases whose texts are longest, then idle again.
    void renderPhases(const QString& suffix) {
        AppModel& model = shellModel();
        const std::vector<std::pair<const char*, InstallPhase>> rows = {
            {"kelvo-audio", InstallPhase::waitingForQuit},
            {"kelvo-pdf", InstallPhase::downloading},
            {"clip-shelf", InstallPhase::quitting},
            {"kelvo-image", InstallPhase::checking}};
        for (const auto& [id, phase] : rows)
            model.record(id)->setPhase(phase);
        saveWindow(window(), "size-phases" + suffix);
        model.record("kelvo-audio")->setPhase(InstallPhase::installing);
        model.record("kelvo-pdf")->setPhase(InstallPhase::queued);
        saveWindow(window(), "size-phases-more" + suffix);
        for (const auto& [id, phase] : rows)
            model.record(id)->setPhase(std::nullopt);
    }

    /// Opens the QR popover of the right-most card that has one, the worst place for it.
    void openLastColumnQrCode() {
        QQuickItem* last = nullptr;
        for (QObject* object : ViewTesting::findAll(window()->contentItem(), "appStoreQRButton")) {
            auto* button = qobject_cast<QQuickItem*>(object);
            if (button && button->isVisible() &&
                (!last || button->mapToScene({}).x() > last->mapToScene({}).x()))
                last = button;
        }
        ASSERT_TRUE(last);
        click(last);
        ASSERT_TRUE(waitUntil([&] { return item("appStoreCopyLink") != nullptr; }));
    }

    /// The settings and detail sheets over the window, as the screen shows them.
    void renderSheetsOverWindow(const QString& suffix) {
        AppModel& model = shellModel();
        const auto render = [&](const char* sheetName, const QString& name) {
            QQuickWindow* shown = shownSheet(sheetName);
            ASSERT_TRUE(shown);
            ASSERT_TRUE(waitForFrameAtItsSize(shown));
            ASSERT_TRUE(waitForWindowManagerFrame(shown));
            const QRect area = window()->frameGeometry().united(shown->frameGeometry());
            save(QGuiApplication::primaryScreen()
                     ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                     .toImage(),
                 name + suffix);
        };
        model.setShowSettings(true);
        render("settingsSheet", "size-sheet-settings");
        model.setShowSettings(false);
        model.setSelected(model.record("kelvo-audio"));
        render("detailSheet", "size-sheet-detail");
        model.setSelected(nullptr);
    }

    /// The quit confirmation over the window, while an installation runs.
    void renderQuitConfirmation() {
        AppModel& model = shellModel();
        auto* dialogs = dynamic_cast<KelvoApps::DialogAlertPresenter*>(&application->alerts());
        ASSERT_TRUE(dialogs);
        holdFeeds = true;
        model.requestInstall(model.record("kelvo-video"));
        ASSERT_TRUE(waitUntil([&] { return model.activeID().has_value(); }));
        application->quit();
        ASSERT_TRUE(waitUntil([&] { return dialogs->openDialog() != nullptr; }));
        ASSERT_TRUE(waitForWindowManagerFrame(dialogs->openDialog()));
        saveWindow(dialogs->openDialog(), "alert-quit-confirmation");
        saveScreen("alert-over-window", dialogs->openDialog());
        QMetaObject::invokeMethod(
            InterfaceTest::findItem(dialogs->openDialog()->contentItem(), "alertButton"), "clicked");
        ASSERT_TRUE(waitUntil([&] { return dialogs->openDialog() == nullptr; }));
        model.cancel(model.record("kelvo-video"));
        holdFeeds = false;
        ASSERT_TRUE(waitUntil([&] { return !model.activeID(); }));
    }

    /// The top bar alone, as it stands and while Alt is held (the menu titles' shortcut letters
    /// underlined).
    void renderTopBar() {
        const auto saveTopBar = [&](const QString& name) {
            ASSERT_TRUE(waitForFrameAtItsSize(window()));
            const QQuickItem* bar = item("toolbar");
            ASSERT_TRUE(bar);
            save(window()->grabWindow().copy(0, 0, window()->width(), int(bar->height()) + 12), name);
        };
        saveTopBar("top-bar");
        QTest::keyPress(window(), Qt::Key_Alt, Qt::AltModifier);
        saveTopBar("top-bar-alt");
        QTest::keyRelease(window(), Qt::Key_Alt);
    }

    /// The window's application menu, opened under its title in the menu bar.
    void renderApplicationMenu() {
        QObject* menu = window()->findChild<QObject*>("applicationMenu");
        ASSERT_TRUE(menu);
        QMetaObject::invokeMethod(menu, "open");
        ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
        saveWindow(window(), "menu-application");
        QMetaObject::invokeMethod(menu, "close");
    }

    /// The tray icon's menu, opened on screen beside the tray host.
    void renderTrayMenu() {
        QObject* menu = application->tray()->property("menu").value<QObject*>();
        ASSERT_TRUE(menu);
        // The menu opens where the pointer is: at the tray host in the screen's top right corner.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCursor::setPos(screen.right() - 260, screen.top() + 30);
        QQmlExpression(application->engine().contextForObject(menu), menu, "open()").evaluate();
        ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
        saveScreen("tray-menu", QApplication::activePopupWidget()->windowHandle());
        QQmlExpression(application->engine().contextForObject(menu), menu, "close()").evaluate();
    }

    QString folder;
    std::map<std::string, QString> feedVersions;
};

TEST_F(Screenshots, RenderEveryStateLightAndDark) {
    prepareLibrary();
    realDialogs = true;
    start();
    // The real dialogs, not the fixture's scripted answers.
    ASSERT_TRUE(dynamic_cast<KelvoApps::DialogAlertPresenter*>(&application->alerts()));
    ASSERT_TRUE(
        waitUntil([&] { return shellModel().lastChecked().has_value() && !shellModel().checking(); }));
    for (const auto scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        Appearance::shared().force(scheme);
        renderWindowStates();
        renderSizes();
        renderQuitConfirmation();
        renderTopBar();
        renderApplicationMenu();
        renderTrayMenu();
    }
}

} // namespace
