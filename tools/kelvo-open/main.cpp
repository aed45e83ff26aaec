// kelvo-open [-n] [-a <bundle.app>] [<bundle.app>] [document …] [--args …]
//
// Starts the app bundle's executable as a new instance, detached from the caller, with the
// documents and then the arguments after --args. Exits 0 once the instance has started.
#include "Platform/AppLaunch.h"

#include <QFile>

#include <cstdio>
#include <cstring>
#include <system_error>

namespace {

constexpr int usageStatus = 64;
constexpr int failureStatus = 1;

int fail(const QString& message) {
    std::fprintf(stderr, "kelvo-open: %s\n", message.toLocal8Bit().constData());
    return failureStatus;
}

} // namespace

int main(int argc, char** argv) {
    QStringList commandLine;
    for (int i = 1; i < argc; ++i)
        commandLine.append(QFile::decodeName(argv[i]));
    const auto request = Platform::AppLaunch::parse(commandLine);
    if (!request) {
        std::fprintf(stderr, "usage: kelvo-open [-n] [-a] <bundle.app> [document …] [--args …]\n");
        return usageStatus;
    }
    const auto executable = Platform::AppLaunch::executableOf(request->bundle);
    if (!executable)
        return fail(QStringLiteral("%1 is not an app bundle with an executable").arg(request->bundle));
    try {
        Platform::AppLaunch::startDetached(*executable, request->documents + request->arguments);
    } catch (const std::system_error& error) {
        return fail(QStringLiteral("cannot start %1: %2")
                        .arg(*executable, QString::fromLocal8Bit(std::strerror(error.code().value()))));
    }
    return 0;
}
