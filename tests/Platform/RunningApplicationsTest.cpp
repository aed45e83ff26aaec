#include "Platform/RunningApplications.h"

#include "Platform/FileSystem.h"
#include "Platform/PropertyList.h"
#include "support/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>
#include <memory>

using namespace Platform;

namespace {

// Real processes started from app bundles whose executable is a copy of sleep(1).
class RunningApplicationsTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (auto& process : processes) {
            process->kill();
            process->waitForFinished();
        }
    }

    QString makeBundle(const QString& name, const QString& identifier) {
        const QString bundle = FileSystem::resolvedPath(folder.path()) + QLatin1Char('/') + name;
        QDir().mkpath(bundle + QStringLiteral("/Contents/MacOS"));
        PropertyList::writeXml({{QStringLiteral("CFBundleIdentifier"), identifier},
                                {QStringLiteral("CFBundleExecutable"), QStringLiteral("Runner")}},
                               bundle + QStringLiteral("/Contents/Info.plist"));
        copyExecutable(bundle + QStringLiteral("/Contents/MacOS/Runner"));
        return bundle;
    }

    static void copyExecutable(const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/sleep"), path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QProcess& start(const QString& executable) {
        processes.push_back(std::make_unique<QProcess>());
        QProcess& process = *processes.back();
        process.start(executable, {QStringLiteral("300")});
        EXPECT_TRUE(process.waitForStarted());
        return process;
    }

    static RunningApplication onlyApplication(const QString& identifier) {
        const auto found = RunningApplications::withBundleIdentifier(identifier);
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? RunningApplication{} : found.front();
    }

    TemporaryFolder folder;
    const QString identifier =
        QStringLiteral("labs.kelvo.test.") + QUuid::createUuid().toString(QUuid::Id128);
    std::vector<std::unique_ptr<QProcess>> processes;
};

} // namespace

TEST_F(RunningApplicationsTest, findsAProcessByItsBundleIdentifier) {
    const QString bundle = makeBundle(QStringLiteral("Runner.app"), identifier);
    const QProcess& process = start(bundle + QStringLiteral("/Contents/MacOS/Runner"));
    const QString plain = FileSystem::resolvedPath(folder.path()) + QStringLiteral("/plain/Runner");
    copyExecutable(plain);
    const QProcess& outsideBundle = start(plain);

    const RunningApplication application = onlyApplication(identifier);
    EXPECT_EQ(application.processIdentifier, process.processId());
    EXPECT_EQ(application.bundlePath, bundle);
    EXPECT_EQ(application.executablePath, bundle + QStringLiteral("/Contents/MacOS/Runner"));
    EXPECT_EQ(application.bundleIdentifier, identifier);
    EXPECT_TRUE(RunningApplications::withBundleIdentifier(identifier + QStringLiteral(".other")).empty());
    for (const auto& any : RunningApplications::all())
        EXPECT_NE(any.processIdentifier, outsideBundle.processId());
}

TEST_F(RunningApplicationsTest, aCopyStillRunningAfterItsBundleWasReplacedCounts) {
    const QString bundle = makeBundle(QStringLiteral("Runner.app"), identifier);
    const QProcess& process = start(bundle + QStringLiteral("/Contents/MacOS/Runner"));
    FileSystem::removeTree(bundle);
    makeBundle(QStringLiteral("Runner.app"), identifier);
    EXPECT_EQ(onlyApplication(identifier).processIdentifier, process.processId());
}

TEST_F(RunningApplicationsTest, terminateSignalsOnlyTheProcessThatWasListed) {
    QProcess& process = start(makeBundle(QStringLiteral("Runner.app"), identifier) +
                              QStringLiteral("/Contents/MacOS/Runner"));
    const RunningApplication listed = onlyApplication(identifier);

    RunningApplication changed = listed;
    changed.executablePath = listed.bundlePath + QStringLiteral("/Contents/MacOS/Other");
    EXPECT_FALSE(RunningApplications::terminate(changed));
    // Still running: the listed record can end it.
    EXPECT_TRUE(RunningApplications::terminate(listed));
    EXPECT_TRUE(process.waitForFinished());
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
    EXPECT_FALSE(RunningApplications::terminate(listed));
    EXPECT_TRUE(RunningApplications::withBundleIdentifier(identifier).empty());
}
