#pragma once
// The application: the one library model, the delegate that owns quitting, the alert
// dialogs, the library window and the tray icon with its menu.
//
// The model is created on first use; the delegate learns of it at once, because the tray's
// actions can start work before the window was ever shown. The library window is a single
// window: opening it again shows and raises the same one.

#include "AppDelegate.h"
#include "KelvoApps/Model/AppModel.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QThreadPool;

namespace Platform {
class SingleInstance;
}
class QWindow;

namespace KelvoApps {

class DialogAlertPresenter;
class QuitSignals;

class Application : public QObject {
    Q_OBJECT
    Q_PROPERTY(AppModel* model READ model CONSTANT)
    /// The number of the maker's App Store listings, or null when they could not be read.
    Q_PROPERTY(QVariant appStoreCount READ appStoreCount CONSTANT)

public:
    struct Options {
        /// The model's environment; its `alerts` are the real dialogs when null.
        AppModel::Environment environment;
        /// Ends the event loop once the delegate allows it; null: QCoreApplication::exit(0).
        std::function<void()> terminate;
        /// The process's quit signals (SIGTERM, SIGINT, SIGHUP); each asks the delegate to quit,
        /// as does the desktop session's end. Null: neither is handled here.
        std::shared_ptr<QuitSignals> quitSignals;
        /// Registers the hub with the desktop (its launcher and the sign-in callback's link
        /// scheme); run once on a worker after the window's first frame. Throwing means the
        /// browser's callback cannot reach the hub: sign-in then says so. Null: nothing runs.
        std::function<void()> registerWithDesktop;
    };

    explicit Application(Options options, QObject* parent = nullptr);
    ~Application() override;

    /// The one library model, created on first use.
    AppModel* model();
    AppDelegate& delegate() { return *delegate_; }
    AlertPresenter& alerts() { return *alerts_; }
    QQmlEngine& engine() { return *engine_; }

    /// Builds the library window and opens it; the tray icon and the registration with the
    /// desktop follow once the window's first frame is drawn (or after a short while should
    /// the window not be drawn).
    void start();

    QVariant appStoreCount() const;

    /// The library window (null before start()).
    QQuickWindow* libraryWindow() const { return window_; }
    /// The tray icon, built now if start() has run and it is not there yet (null before
    /// start()).
    QObject* tray();

    /// Takes later launches from `instance`: each brings the window forward, and the URLs they
    /// hand over (the browser's sign-in callback) go to the account.
    void acceptLaunches(Platform::SingleInstance& instance);

    /// Opens the library window, or brings it forward when it is open.
    Q_INVOKABLE void openWindow();
    /// "Settings…": the settings sheet on the library window.
    Q_INVOKABLE void showSettings();
    /// "Kelvo Hub Help": the help sheet on the library window.
    Q_INVOKABLE void showHelp();
    /// "Check for Kelvo Hub Updates…": the settings sheet, and a manual hub check.
    Q_INVOKABLE void checkForHubUpdates();
    /// "Send Feedback…" and "Kelvo Labs Website".
    Q_INVOKABLE void openFeedback();
    Q_INVOKABLE void openWebsite();
    /// Every Quit command.
    Q_INVOKABLE void quit();

    /// The maker's feedback page and home page (build settings).
    static QUrl feedbackPage();
    static QUrl homePage();

private:
    QObject* create(const QString& type);
    void afterFirstFrame();
    QCoro::Task<> registerWithDesktop();

    Options options_;
    std::shared_ptr<AlertPresenter> alerts_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<QQmlEngine> engine_;
    QPointer<QQuickWindow> window_;
    QPointer<QObject> tray_;
    bool registrationStarted_ = false;
    /// Runs the registration; destroyed with the application, so a write under way finishes
    /// before the process ends.
    std::shared_ptr<QThreadPool> registrationWorker_;
};

} // namespace KelvoApps
