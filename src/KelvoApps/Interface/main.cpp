// The hub's entry point. Launch order: keep the raw arguments, move a bundle still under its
// former name, become the one running hub (or hand this launch to it and leave), then build
// the model and open the window; after its first frame the tray icon and, on a worker, the
// registration with the desktop (the launcher and the sign-in callback scheme).

#include "Application.h"
#include "Fonts.h"
#include "QuitSignals.h"

#include "AppsCore/LaunchMigration.h"
#include "KelvoSelfUpdater/KelvoSelfUpdater.h"
#include "Platform/HubLauncher.h"
#include "Platform/ResourceBundle.h"
#include "Platform/SingleInstance.h"
#include "Platform/UrlSchemeHandler.h"

#include <QApplication>
#include <QIcon>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(KelvoAppsPlugin)

namespace {

const QString callbackScheme = QStringLiteral("kelvoapps");
const QString desktopFileName = QStringLiteral("labs.kelvo.apps");

/// This process's arguments after its executable's path, before Qt takes out its own options.
QStringList ownArguments(int argc, char** argv) {
    QStringList arguments;
    for (int index = 1; index < argc; ++index)
        arguments.append(QString::fromLocal8Bit(argv[index]));
    return arguments;
}

/// Points the launcher at this bundle and names it the handler of the callback scheme; each
/// file is written only when it changes.
void registerWithDesktop() {
    Platform::UrlSchemeHandler::registerHandler(callbackScheme, Platform::HubLauncher::pointAtRunningHub(),
                                                desktopFileName + QStringLiteral("-callback.desktop"));
}

} // namespace

int main(int argc, char** argv) {
    const QStringList arguments = ownArguments(argc, argv);
    if (!Platform::ResourceBundle::find()) {
        std::fprintf(stderr, "%s\n", qPrintable(Platform::ResourceBundle::missingBundleMessage()));
        return 1;
    }

    QApplication::setOrganizationName(QStringLiteral("Kelvo Labs"));
    QApplication::setApplicationName(QStringLiteral("Kelvo Hub"));
    QApplication::setDesktopFileName(desktopFileName);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // From here on a quit signal waits for the event loop, where the delegate answers it.
    auto quitSignals = std::make_shared<KelvoApps::QuitSignals>();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/KelvoApps/labs.kelvo.apps.svg")));

    if (LaunchMigration::run(arguments))
        return 0;

    Platform::SingleInstance instance(Platform::SingleInstance::defaultFolder());
    switch (instance.start(Platform::SingleInstance::urlArguments(arguments, callbackScheme))) {
    case Platform::SingleInstance::Role::handedOff:
        return 0;
    case Platform::SingleInstance::Role::failed:
        return 1;
    case Platform::SingleInstance::Role::running:
        break;
    }
    KelvoSelfUpdater::removeAbandonedWorkDirectoriesInBackground();
    KelvoApps::BrandFont::registerForProcess();

    KelvoApps::Application::Options options;
    options.quitSignals = quitSignals;
    options.registerWithDesktop = registerWithDesktop;
    KelvoApps::Application hub(std::move(options));
    hub.acceptLaunches(instance);

    hub.start();
    return application.exec();
}
