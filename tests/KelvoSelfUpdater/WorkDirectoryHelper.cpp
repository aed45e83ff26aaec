// A stand-in for a hub process that uses a work directory, for the clean-up tests.
//
//   WorkDirectoryHelper hold               makes a work directory in $TMPDIR, prints its path,
//                                          and holds it until standard input ends
//   WorkDirectoryHelper swap DESTINATION   makes a work directory with unpacked/Hub.app,
//                                          hands it to a swap script that replaces DESTINATION
//                                          once this process has ended, prints the path, exits
#include "KelvoSelfUpdater/ManagedInstallation.h"
#include "KelvoSelfUpdater/WorkDirectory.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    try {
        const auto held = KelvoSelfUpdater::createWorkDirectory();
        if (argc == 2 && std::strcmp(argv[1], "hold") == 0) {
            std::printf("%s\n", held.path.toUtf8().constData());
            std::fflush(stdout);
            for (std::string line; std::getline(std::cin, line);) {
            }
            return 0;
        }
        if (argc == 3 && std::strcmp(argv[1], "swap") == 0) {
            const QString app = held.path + QStringLiteral("/unpacked/Hub.app");
            if (!QDir().mkpath(app + QStringLiteral("/Contents")))
                return 2;
            KelvoSelfUpdater::ManagedInstallation::launchSwap(app, QString::fromLocal8Bit(argv[2]),
                                                             QFileInfo(held.path).fileName(), std::nullopt,
                                                             false, true, held.hold.get());
            std::printf("%s\n", held.path.toUtf8().constData());
            return 0;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 2;
}
