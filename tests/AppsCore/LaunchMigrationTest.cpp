// The launch migration run by a stand-in hub from a real bundle: it renames its own bundle,
// reopens itself through the launcher inside the renamed bundle, and exits.
#include "AppsCore/LaunchMigration.h"
#include "Platform/MainBundle.h"
#include "support/FileHelpers.h"
#include "support/SignedBundles.h"
#include "support/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace TestSupport;

const QString launcher = QStringLiteral(KELVO_HUB_EXECUTABLE_DIR "/kelvo-open");

class LaunchMigrationTest : public ::testing::Test {
protected:
    /// A hub bundle named `name` whose executable is the stand-in, with the launcher beside it
    /// unless `withLauncher` is false.
    QString makeHub(const QString& name, bool withLauncher = true) {
        BundleSpec spec;
        spec.bundleID = QStringLiteral("labs.kelvo.apps");
        spec.executableName = QStringLiteral("Kelvo Hub");
        spec.executableContent = readBytes(QStringLiteral(KELVO_LAUNCH_MIGRATION_HELPER));
        const QString bundle = makeBundle(apps(), name, spec);
        if (withLauncher)
            EXPECT_TRUE(QFile::copy(launcher, bundle + "/Contents/MacOS/kelvo-open"));
        return bundle;
    }

    /// Starts the hub's executable in `bundle` and waits for it; its exit status.
    int launch(const QString& bundle, const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KELVO_RECORD", record());
        environment.insert("XDG_CONFIG_HOME", folder.filePath("config"));
        environment.insert("XDG_DATA_HOME", folder.filePath("data"));
        QProcess hub;
        hub.setProcessChannelMode(QProcess::ForwardedChannels);
        hub.setProcessEnvironment(environment);
        hub.start(bundle + "/Contents/MacOS/Kelvo Hub", arguments);
        if (!hub.waitForFinished(60000) || hub.exitStatus() != QProcess::NormalExit)
            return -1;
        return hub.exitCode();
    }

    /// What the copy that went on launching recorded.
    QStringList recorded() const {
        if (!QTest::qWaitFor([&] { return QFile::exists(record()); }, 30000))
            return {"<nothing recorded>"};
        return QString::fromUtf8(readBytes(record())).split('\n', Qt::SkipEmptyParts);
    }

    QString apps() const { return folder.filePath("Apps"); }
    QString record() const { return folder.filePath("record"); }
    QString autostartEntry() const { return folder.filePath("config/autostart/labs.kelvo.apps.desktop"); }

    TemporaryFolder folder;
};

TEST_F(LaunchMigrationTest, TheFormerBundleIsRenamedAndReopenedWithItsArguments) {
    for (const QStringList& arguments :
         {QStringList{"--flag", "a b", "kelvoapps://account?x=1"}, QStringList{}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        QDir(apps()).removeRecursively();
        QFile::remove(record());
        const QString former = makeHub("Kelvo Apps.app");
        const QString current = apps() + "/Kelvo Hub.app";
        ASSERT_TRUE(QDir().mkpath(folder.filePath("config/autostart")));
        ASSERT_TRUE(writeBytes(autostartEntry(), "[Desktop Entry]\nType=Application\nExec=\"" +
                                                     QFile::encodeName(former) +
                                                     "/Contents/MacOS/Kelvo Hub\"\n"));

        EXPECT_EQ(launch(former, arguments), 0);

        EXPECT_EQ(recorded(), QStringList({current, current + "/Contents/MacOS"}) + arguments)
            << "the reopened copy runs from the new name and finds its tools there";
        EXPECT_EQ(entriesOf(apps()), QStringList{"Kelvo Hub.app"});
        const QString hubLauncher = folder.filePath("data/kelvo-hub/bin/kelvo-hub");
        EXPECT_TRUE(readBytes(autostartEntry()).contains("Exec=" + QFile::encodeName(hubLauncher) + "\n"))
            << "the login item names the hub's launcher";
        EXPECT_EQ(QFileInfo(hubLauncher).symLinkTarget(), current + "/Contents/MacOS/Kelvo Hub")
            << "the launcher follows the bundle";
    }
}

TEST_F(LaunchMigrationTest, AReopenThatFailsLeavesTheFormerNameAndLaunchingGoesOn) {
    const QString former = makeHub("Kelvo Apps.app", false);
    EXPECT_EQ(launch(former, {"--flag"}), 0);
    EXPECT_EQ(recorded(), (QStringList{former, former + "/Contents/MacOS", "--flag"}));
    EXPECT_EQ(entriesOf(apps()), QStringList{"Kelvo Apps.app"});
}

// The launcher stand-in takes the former name and fails, so the rename cannot be undone: the
// running process goes on from the bundle's new place.
TEST_F(LaunchMigrationTest, WhenTheRenameCannotBeUndoneTheHubGoesOnFromTheNewName) {
    const QString former = makeHub("Kelvo Apps.app", false);
    ASSERT_TRUE(writeBytes(former + "/Contents/MacOS/kelvo-open",
                           "#!/bin/sh\nmkdir \"$(dirname \"$2\")/Kelvo Apps.app\"\nexit 1\n"));
    ASSERT_TRUE(QFile::setPermissions(former + "/Contents/MacOS/kelvo-open",
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString current = apps() + "/Kelvo Hub.app";
    EXPECT_EQ(launch(former, {}), 0);
    EXPECT_EQ(recorded(), (QStringList{current, current + "/Contents/MacOS"}));
    EXPECT_EQ(entriesOf(apps()), (QStringList{"Kelvo Apps.app", "Kelvo Hub.app"}));
}

TEST_F(LaunchMigrationTest, ABundleAnotherCopyRunsFromIsNotMoved) {
    const QString former = makeHub("Kelvo Apps.app");
    const QString sleeper = former + "/Contents/MacOS/sleeper";
    ASSERT_TRUE(QFile::copy("/bin/sleep", sleeper));
    QProcess other;
    other.start(sleeper, {"60"});
    ASSERT_TRUE(other.waitForStarted());

    EXPECT_EQ(launch(former, {}), 0);
    other.kill();
    other.waitForFinished();

    EXPECT_EQ(recorded(), (QStringList{former, former + "/Contents/MacOS"}));
    EXPECT_EQ(entriesOf(apps()), QStringList{"Kelvo Apps.app"});
}

// The walk over the processes costs tens of milliseconds before the window can show: it is
// made only by the launch that is about to rename its bundle and hand over to it.
TEST(LaunchMigrationPass, IsMadeOnlyWhenTheBundleWouldBeRenamed) {
    struct Case {
        const char* description;
        const char* bundle;
        bool newNameTaken;
        int passes;
    };
    const Case cases[] = {
        {"the current name", "Kelvo Hub.app", false, 0},
        {"the former name, the new one taken", "Kelvo Apps.app", true, 0},
        {"the former name", "Kelvo Apps.app", false, 1},
    };
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    const auto restore = qScopeGuard([&] {
        Platform::MainBundle::setPathForTesting(std::nullopt);
        qputenv("XDG_CONFIG_HOME", config);
        qputenv("XDG_DATA_HOME", data);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        TemporaryFolder folder;
        // The login item is looked at after the decision: the test's own, and absent.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.filePath("config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder.filePath("data")));
        const QString bundle = folder.filePath(QString::fromUtf8(c.bundle));
        ASSERT_TRUE(QDir().mkpath(bundle + "/Contents"));
        if (c.newNameTaken)
            ASSERT_TRUE(QDir().mkpath(folder.filePath("Kelvo Hub.app")));
        const QStringList before = entriesOf(folder.path());
        Platform::MainBundle::setPathForTesting(bundle);
        int passes = 0;

        // Another copy runs from the bundle, so nothing is ever renamed here.
        EXPECT_FALSE(LaunchMigration::run({}, [&](const QString&) {
            ++passes;
            return true;
        }));

        EXPECT_EQ(passes, c.passes);
        EXPECT_EQ(entriesOf(folder.path()), before);
    }
}

} // namespace
