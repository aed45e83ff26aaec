/*
 * Wires up the application's parts: the alert presenter, the quit delegate, the accessibility and
 * key helpers, and the QML engine. start creates the library window from QML. Its first swapped
 * frame or a one-second timer, whichever comes first, then triggers the tray and the desktop
 * registration, and both guard against running twice. model builds the model lazily and hands it
 * to the delegate, and every QML object receives the model and this object as initial properties.
 */
#include "Application.h"

#include "AccessibleButton.h"
#include "AccessibleText.h"
#include "Account/AccountLicenses.h"
#include "AppStore/AppStoreCatalog.h"
#include "DeclaredRoles.h"
#include "DialogAlertPresenter.h"
#include "FocusCue.h"
#include "KelvoApps/Background/Background.h"
#include "KelvoApps/Model/HubUpdate.h"
#include "QuitSignals.h"
#include "ReturnKey.h"
#include "Symbols.h"

#include "KelvoBuildConfig.h"
#include "Platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

#include <stdexcept>

namespace KelvoApps {

namespace {

/// The longest the tray icon waits for the window's first frame.
constexpr std::chrono::seconds trayDeadline(1);

} // namespace

Application::Application(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), registrationWorker_(makeWorkerPool(1)) {
    // The presenter's callback reads window_ at each call. Dialogs attach to the library window
    // once it exists and to no window before that.
    if (!options_.environment.alerts)
        options_.environment.alerts =
            std::make_shared<DialogAlertPresenter>([this]() -> QWindow* { return window_.data(); });
    alerts_ = options_.environment.alerts;
    auto terminate = options_.terminate ? options_.terminate : [] { QCoreApplication::exit(0); };
    delegate_ = std::make_unique<AppDelegate>(*alerts_, std::move(terminate));
    if (options_.quitSignals) {
        // Signals and the session's end count as system requests, so they skip the confirmation
        // and the error alert.
        const auto systemQuit = [this] { delegate_->requestQuit(AppDelegate::Origin::system); };
        connect(options_.quitSignals.get(), &QuitSignals::received, this, systemQuit);
        // Only a GUI application has commitDataRequest; under a plain QCoreApplication only the
        // quit signals are connected.
        if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            connect(application, &QGuiApplication::commitDataRequest, this, systemQuit);
    }

    AccessibleButton::install();
    AccessibleText::install();
    DeclaredRoles::install();
    ReturnKey::install();
    FocusCue::install();
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
    SymbolImageProvider::install(*engine_);
}

Application::~Application() {
    // Deleted in the body, before the members are destroyed, so the window and tray go while the
    // engine and model they use still exist.
    delete tray_.data();
    delete window_.data();
}

AppModel* Application::model() {
    if (!model_) {
        model_ = std::make_unique<AppModel>(options_.environment);
        delegate_->setModel(model_.get());
        connect(model_.get(), &AppModel::quitRequested, this, &Application::quit);
    }
    return model_.get();
}

QVariant Application::appStoreCount() const {
    const auto& listings = AppStoreCatalog::shared();
    return listings ? QVariant(static_cast<int>(listings->size())) : QVariant();
}

void Application::start() {
    if (!window_) {
        window_ = qobject_cast<QQuickWindow*>(create(QStringLiteral("LibraryWindow")));
        // Neither the tray icon nor the desktop registration is part of the window's first
        // frame: they come right after that frame, or after a short while should the window
        // not be drawn (never mapped, say).
        connect(window_.data(), &QQuickWindow::frameSwapped, this, &Application::afterFirstFrame,
                Qt::SingleShotConnection);
        // Whichever of the frame and this timer comes first runs afterFirstFrame. The second run
        // finds tray_ set and registrationStarted_ true, so it does nothing.
        QTimer::singleShot(trayDeadline, this, &Application::afterFirstFrame);
    }
    openWindow();
}

void Application::afterFirstFrame() {
    // The tray is built on a later turn of the event loop rather than inside this call.
    QTimer::singleShot(0, this, &Application::tray);
    registerWithDesktop();
}

QCoro::Task<> Application::registerWithDesktop() {
    if (registrationStarted_ || !options_.registerWithDesktop)
        co_return;
    registrationStarted_ = true;
    QPointer<Application> self(this);
    auto work = options_.registerWithDesktop;
    std::exception_ptr failure;
    try {
        // Runs on the single-thread pool. A throw lands here and, if the application still exists,
        // marks the account's sign-in callback unavailable.
        co_await runInBackground(*registrationWorker_, std::move(work));
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && failure)
        self->model()->account()->setCallbackUnavailable();
}

QObject* Application::tray() {
    // Without a window no tray is built, so calling this before start returns null.
    if (!tray_ && window_)
        tray_ = create(QStringLiteral("TrayMenu"));
    return tray_;
}

QObject* Application::create(const QString& type) {
    // A type name maps to a file under qrc:/KelvoApps/; for example, "TrayMenu" loads TrayMenu.qml
    // there.
    QQmlComponent component(engine_.get(),
                            QUrl(QStringLiteral("qrc:/KelvoApps/") + type + QStringLiteral(".qml")));
    // Passing model() builds the model on the first create if nothing has built it earlier.
    QObject* object =
        component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(model())},
                                               {QStringLiteral("shell"), QVariant::fromValue(this)}});
    if (!object)
        throw std::runtime_error(component.errorString().toStdString());
    return object;
}

void Application::acceptLaunches(Platform::SingleInstance& instance) {
    connect(&instance, &Platform::SingleInstance::urlReceived, this,
            [this](const QUrl& url) { model()->account()->handle(url); });
    connect(&instance, &Platform::SingleInstance::activationRequested, this, &Application::openWindow);
}

void Application::openWindow() {
    if (!window_)
        return;
    // Always the same window: a later launch brings it forward instead of making another.
    window_->show();
    window_->raise();
    window_->requestActivate();
}

void Application::showSettings() {
    // The window shows one sheet at a time: the one asked for takes the place of another.
    model()->setSelected(nullptr);
    model()->setShowHelp(false);
    model()->setShowSettings(true);
    openWindow();
}

void Application::showHelp() {
    model()->setSelected(nullptr);
    model()->setShowSettings(false);
    model()->setShowHelp(true);
    openWindow();
}

void Application::checkForHubUpdates() {
    showSettings();
    model()->hubUpdate()->check(true, false);
}

void Application::openFeedback() {
    QDesktopServices::openUrl(feedbackPage());
}

void Application::openWebsite() {
    QDesktopServices::openUrl(homePage());
}

void Application::quit() {
    delegate_->requestQuit(AppDelegate::Origin::user);
}

QUrl Application::feedbackPage() {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromUtf8(KelvoBuildConfig::feedbackHost));
    url.setPath(QStringLiteral("/"));
    url.setQuery(QStringLiteral("app=kelvo-apps"));
    return url;
}

QUrl Application::homePage() {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromUtf8(KelvoBuildConfig::webHost));
    url.setPath(QStringLiteral("/"));
    return url;
}

} // namespace KelvoApps
