#include "AppsCore/LaunchMigration.h"

#include "Platform/FileSystem.h"
#include "Platform/HelperTools.h"
#include "Platform/LoginItem.h"
#include "Platform/MainBundle.h"
#include "Platform/Process.h"
#include "Platform/RunningApplications.h"

#include <unistd.h>

namespace LaunchMigration {
namespace {

QString resolved(const QString& path) {
    try {
        return Platform::FileSystem::resolvedPath(path);
    } catch (const std::exception&) {
        return path;
    }
}

bool anotherCopyRunsFrom(const QString& bundle) {
    const QString identifier = Platform::MainBundle::identifier().value_or(QString());
    const QString ours = resolved(bundle);
    for (const auto& application : Platform::RunningApplications::withBundleIdentifier(identifier)) {
        if (application.processIdentifier == ::getpid() || application.bundlePath.isEmpty())
            continue;
        if (resolved(application.bundlePath) == ours)
            return true;
    }
    return false;
}

void pointLoginItemAtThisBundle() {
    try {
        Platform::updateHubLoginItemLocation();
    } catch (const std::exception&) {
    }
}

} // namespace

HubBundleName::Reopen launcherReopen(QStringList arguments) {
    return [arguments = std::move(arguments)](const QString& bundle) {
        QStringList command{QStringLiteral("-n"), bundle};
        if (!arguments.isEmpty())
            command << QStringLiteral("--args") << arguments;
        try {
            // Looked up now: after the rename the launcher lies in the renamed bundle.
            return Platform::Process::runInheritingStreams(Platform::HelperTools::open(), command)
                .succeeded();
        } catch (const std::exception&) {
            return false;
        }
    };
}

bool run(const QStringList& arguments) {
    return run(arguments, anotherCopyRunsFrom);
}

bool run(const QStringList& arguments, const RunsFrom& anotherCopyRunsFrom) {
    const auto bundle = Platform::MainBundle::path();
    // The pass over the processes takes tens of milliseconds before the window can show: it is
    // made only when this launch is about to hand over to the renamed bundle.
    if (bundle && HubBundleName::canMigrate(*bundle) && !anotherCopyRunsFrom(*bundle) &&
        HubBundleName::migrate(*bundle, launcherReopen(arguments)))
        return true;
    pointLoginItemAtThisBundle();
    return false;
}

} // namespace LaunchMigration
