#include "Platform/RunningApplications.h"

#include "Platform/FileSystem.h"
#include "Platform/PropertyList.h"
#include "support/CaseNames.h"
#include "support/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QUuid>

#include <functional>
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

    // A bundle whose executable is a script that waits for a line on its standard input.
    QString makeScriptBundle(const QString& name, const QByteArray& interpreterLine) {
        const QString bundle = makeBundle(name, identifier);
        const QString script = bundle + QStringLiteral("/Contents/MacOS/Runner");
        QFile::remove(script);
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(interpreterLine + "\nread line\n");
        file.close();
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return bundle;
    }

    static void copyExecutable(const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/sleep"), path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QProcess& start(const QString& executable, const QStringList& arguments = {QStringLiteral("300")}) {
        processes.push_back(std::make_unique<QProcess>());
        QProcess& process = *processes.back();
        process.start(executable, arguments);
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

// How a test starts a script bundle's executable; the process started runs the script.
enum class Start { byPath, fromItsFolder, throughALink };

struct ScriptCase {
    const char* description;
    QByteArray interpreterLine;
    Start start = Start::byPath;
};

void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << c.description;
}

class ScriptApplicationTest : public RunningApplicationsTest,
                              public ::testing::WithParamInterface<ScriptCase> {
protected:
    QProcess& startScript(const QString& script, Start how) {
        if (how == Start::fromItsFolder)
            return start(QStringLiteral("/bin/sh"),
                         {QStringLiteral("-c"), QStringLiteral("cd \"$0\" && exec ./Runner"),
                          QFileInfo(script).absolutePath()});
        if (how == Start::byPath)
            return start(script, {});
        const QString link = FileSystem::resolvedPath(folder.path()) + QStringLiteral("/runner-link");
        EXPECT_TRUE(QFile::link(script, link));
        return start(link, {});
    }
};

TEST_P(ScriptApplicationTest, ProcessRunningTheBundlesScriptIsTheApplication) {
    const ScriptCase c = GetParam();
    const QString bundle = makeScriptBundle(QStringLiteral("Script.app"), c.interpreterLine);
    const QString script = bundle + QStringLiteral("/Contents/MacOS/Runner");
    QProcess& process = startScript(script, c.start);
    const QString shell = QFileInfo(QStringLiteral("/bin/sh")).canonicalFilePath();

    // Until env has started the shell, env itself is the interpreter listed.
    std::vector<RunningApplication> found;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            found = RunningApplications::withBundleIdentifier(identifier);
            return found.size() == 1 && found.front().executablePath == shell;
        },
        20000))
        << found.size();
    const RunningApplication& application = found.front();
    EXPECT_EQ(application.processIdentifier, process.processId());
    EXPECT_EQ(application.bundlePath, bundle);
    EXPECT_EQ(application.scriptPath, script);

    RunningApplication otherScript = application;
    otherScript.scriptPath = bundle + QStringLiteral("/Contents/MacOS/Other");
    EXPECT_FALSE(RunningApplications::terminate(otherScript));
    EXPECT_TRUE(RunningApplications::terminate(application));
    EXPECT_TRUE(process.waitForFinished());
    EXPECT_TRUE(RunningApplications::withBundleIdentifier(identifier).empty());
}

INSTANTIATE_TEST_SUITE_P(
    StartedAs, ScriptApplicationTest,
    ::testing::Values(ScriptCase{"absolute path", "#!/bin/sh"},
                      ScriptCase{"interpreter with an argument", "#!/bin/sh -e"},
                      ScriptCase{"interpreter found by env", "#!/usr/bin/env sh"},
                      ScriptCase{"path relative to the working folder", "#!/bin/sh", Start::fromItsFolder},
                      ScriptCase{"link from outside the bundle", "#!/bin/sh", Start::throughALink}),
    CaseNames::ByDescription());

TEST_F(RunningApplicationsTest, ProcessThatOnlyNamesAFileInABundleIsNoApplication) {
    const QString bundle = makeBundle(QStringLiteral("Runner.app"), identifier);
    start(QStringLiteral("/usr/bin/tail"),
          {QStringLiteral("-f"), bundle + QStringLiteral("/Contents/Info.plist")});
    start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read line"),
                                      bundle + QStringLiteral("/Contents/MacOS/Runner")});
    EXPECT_TRUE(RunningApplications::withBundleIdentifier(identifier).empty());
}
