/*
 * A gtest global environment's SetUp replaces the whole test process with a wrapper command
 * running the same executable and arguments, unless the marker variable is set. Global
 * environments are set up before the first test, so no test runs in the outer process, and inside
 * the wrapper the marker makes SetUp return at once.
 */
#include "support/Rerun.h"

#include <QFile>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace Rerun {
namespace {

/// This process's command line as started, before any library removed its options.
std::vector<std::string> commandLine() {
    // The arguments are read from /proc rather than argv, because gtest and Qt remove the options
    // they consume from argv. /proc/self/cmdline separates arguments with NUL bytes; empty pieces,
    // such as the one after the final NUL, are dropped.
    QFile file(QStringLiteral("/proc/self/cmdline"));
    std::vector<std::string> arguments;
    if (!file.open(QIODevice::ReadOnly))
        return arguments;
    for (const auto& argument : file.readAll().split('\0'))
        if (!argument.isEmpty())
            arguments.push_back(argument.toStdString());
    return arguments;
}

class Environment : public ::testing::Environment {
public:
    Environment(const char* marker, std::vector<std::string> wrapper)
        : marker_(marker), wrapper_(std::move(wrapper)) {}

    void SetUp() override {
        if (std::getenv(marker_))
            return;
        const auto original = commandLine();
        ASSERT_FALSE(original.empty());
        std::vector<std::string> arguments = wrapper_;
        // The resolved path of /proc/self/exe replaces argv[0], so the wrapper finds the binary
        // even when it was started by a relative name or through PATH.
        arguments.push_back(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toStdString());
        // Skips the original argv[0], which the resolved path above already stands for.
        arguments.insert(arguments.end(), original.begin() + 1, original.end());
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // exec discards output still sitting in stdio buffers, so both streams are flushed first.
        std::fflush(stdout);
        std::fflush(stderr);
        ::execvp(argv[0], argv.data());
        // execvp returns only when it failed to start the wrapper.
        FAIL() << wrapper_.front() << " could not be started";
    }

private:
    const char* marker_;
    std::vector<std::string> wrapper_;
};

} // namespace

void under(const char* marker, std::vector<std::string> wrapper) {
    ::testing::AddGlobalTestEnvironment(new Environment(marker, std::move(wrapper)));
}

} // namespace Rerun
