#pragma once
// The whole application on the real library model: the library window, its sheets and the
// tray menu, loaded offscreen, with feeds served on loopback and alerts answered by a script.

#include "AppStore/AppStoreCatalog.h"
#include "KelvoApps/Interface/Application.h"
#include "KelvoApps/Interface/QuitSignals.h"
#include "KelvoApps/Model/ModelFixture.h"
#include "QmlHarness.h"
#include "support/PrivateKeyring.h"

#include <QQuickItem>
#include <QQuickWindow>

// The window restores the account session from the Secret Service: a private one per process.
static const bool privateKeyring = PrivateKeyring::use();

namespace InterfaceTest {

class Shell : public ModelTesting::Library {
public:
    void TearDown() override {
        holdFeeds = false;
        // A held feed request must be answered before the fixture's feeds go away.
        EXPECT_TRUE(ModelTesting::waitUntil([&] { return inFlight == 0; }));
        application.reset();
        QCoreApplication::processEvents();
        Library::TearDown();
    }

    /// The bundle identifier the catalog gives app `id`.
    static QString bundleID(const QString& id) { return app(id, id).bundleID; }

    /// The catalog's apps, each with a feed that announces `version`.
    void publishCatalog(const QStringList& ids, const QString& version = QStringLiteral("1.0")) {
        QList<CatalogApp> apps;
        for (const QString& id : ids) {
            apps.append(app(id, QStringLiteral("Kelvo ") + id));
            publish(id, release(version));
        }
        writeCatalog(apps);
    }

    void SetUp() override {
        Library::SetUp();
        KelvoApps::AppStoreCatalog::replaceSharedForTesting(std::nullopt);
    }

    KelvoApps::Application& start() {
        if (!QFileInfo::exists(catalogFile()))
            writeCatalog(catalog);
        KelvoApps::Application::Options options;
        options.environment = environment();
        options.environment.account.browser = accountBrowser;
        if (realDialogs)
            options.environment.alerts = nullptr;
        options.terminate = [this] {
            ++terminations;
            if (onTerminate)
                onTerminate();
        };
        if (handleSystemQuit)
            options.quitSignals = std::make_shared<KelvoApps::QuitSignals>();
        options.registerWithDesktop = registerWithDesktop;
        application = std::make_unique<KelvoApps::Application>(std::move(options));
        application->start();
        return *application;
    }

    AppModel& shellModel() { return *application->model(); }
    QQuickWindow* window() { return application->libraryWindow(); }
    QQuickWindow* sheet(const char* name) { return window()->findChild<QQuickWindow*>(name); }
    /// The sheet named `name` once it is shown; null when it is not shown in time.
    QQuickWindow* shownSheet(const char* name) {
        QQuickWindow* shown = nullptr;
        const bool found = ModelTesting::waitUntil([&] {
            shown = sheet(name);
            return shown && shown->isVisible();
        });
        return found ? shown : nullptr;
    }
    QQuickItem* item(const char* name) { return findItem(window()->contentItem(), name); }

    /// Waits until the check that is running (if any) has ended.
    bool checkEnded() {
        return ModelTesting::waitUntil([&] { return !shellModel().checking(); });
    }

    std::unique_ptr<KelvoApps::Application> application;
    int terminations = 0;
    /// Runs when the delegate ends the event loop.
    std::function<void()> onTerminate;
    /// Whether the application turns quit signals into quit requests.
    bool handleSystemQuit = false;
    /// The account's browser; null: the system's.
    std::shared_ptr<Account::SignInBrowser> accountBrowser;
    /// Whether alerts are real dialogs rather than the fixture's scripted answers.
    bool realDialogs = false;
    /// The registration with the desktop; null: none.
    std::function<void()> registerWithDesktop;
};

} // namespace InterfaceTest
