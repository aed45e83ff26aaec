// The real hub bundle of the build tree, run as a process (offscreen, with a temporary HOME
// and runtime folder): it becomes the one running hub with its window, takes later launches'
// URLs, ends on SIGTERM, and moves itself from its former bundle name.
#include "QmlHarness.h"
#include "support/FileHelpers.h"
#include "support/PrivateKeyring.h"
#include "support/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

// The hubs read the account session from the Secret Service: a private one per test process.
static const bool privateKeyring = PrivateKeyring::use();

namespace {

// The .app folder holding the built executable, two levels above its Contents/MacOS folder.
const QString builtBundle = QStringLiteral(KELVO_HUB_EXECUTABLE_DIR "/../..");
const QString executableInBundle = QStringLiteral("/Contents/MacOS/Kelvo Hub");

/// A virtual X display with a tray host: the desktop the hub runs on in normal use.
class VirtualDesktop {
public:
    VirtualDesktop() {
        // With -displayfd 1, Xvfb picks a free display and writes its number on standard output;
        // the loop reads it until a newline arrives or two minutes pass.
        server_.start("/usr/bin/Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        QByteArray number;
        while (!number.endsWith('\n') && server_.waitForReadyRead(120000))
            number += server_.readAllStandardOutput();
        // No number means no server: display_ stays empty, and the test using it fails its
        // assertion.
        if (number.trimmed().isEmpty())
            return;
        display_ = ":" + QString::fromLatin1(number.trimmed());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display_);
        trayHost_.setProcessEnvironment(environment);
        trayHost_.start("/usr/bin/trayer", {"--edge", "top", "--align", "right", "--widthtype", "request",
                                            "--height", "28"});
        // The host's panel window stands once it has taken the tray; on a loaded machine that
        // can take a while.
        const auto panelShown = [&] {
            QProcess windows;
            windows.setProcessEnvironment(environment);
            windows.start("/usr/bin/xwininfo", {"-root", "-children"});
            return windows.waitForFinished(10000) && windows.readAllStandardOutput().contains("\"panel\"");
        };
        // A tray host that did not start, or did not show its panel, also leaves display_ empty.
        if (!trayHost_.waitForStarted() || !QTest::qWaitFor(panelShown, 120000))
            display_.clear();
    }
    ~VirtualDesktop() {
        // The tray host is stopped first, while its X server is still running; each process gets
        // five seconds to end before it is killed.
        for (QProcess* process : {&trayHost_, &server_}) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished();
            }
        }
    }
    /// The display's name (":12"), or empty when it could not be started.
    const QString& display() const { return display_; }

private:
    QProcess server_;
    QProcess trayHost_;
    QString display_;
};

/// A private home, config, data and runtime folder for hub processes.
class HubProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"home", "run", "apps"})
            ASSERT_TRUE(QDir().mkpath(folder.filePath(name)));
        // Made owner-only, as the XDG runtime folder is required to be; Qt warns on standard error
        // about looser permissions, and the quiet-start test would catch that warning.
        ASSERT_TRUE(QFile::setPermissions(folder.filePath("run"),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    void TearDown() override {
        // Kills whatever a test left running, so no hub outlives its folder.
        for (auto& process : processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        }
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", folder.filePath("home"));
        environment.insert("XDG_RUNTIME_DIR", folder.filePath("run"));
        environment.insert("XDG_CONFIG_HOME", folder.filePath("home/.config"));
        environment.insert("XDG_DATA_HOME", folder.filePath("home/.local/share"));
        environment.insert("XDG_CACHE_HOME", folder.filePath("home/.cache"));
        // Offscreen unless launch() is given a display.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        return environment;
    }

    /// Starts the hub, offscreen or on the X `display` given; its standard error passes through
    /// unless `keepErrors`.
    QProcess& launch(const QString& bundle, const QStringList& arguments = {}, bool keepErrors = false,
                     const QString& display = {}) {
        // Held in unique_ptr so the returned reference stays valid as more launches are added;
        // TearDown kills the process if it is still running.
        processes.push_back(std::make_unique<QProcess>());
        QProcess& process = *processes.back();
        QProcessEnvironment environment = this->environment();
        if (!display.isEmpty()) {
            environment.insert("QT_QPA_PLATFORM", "xcb");
            environment.insert("DISPLAY", display);
        }
        process.setProcessEnvironment(environment);
        // Separate channels keep standard error inside the process for reading; otherwise it goes
        // to the test's own output.
        process.setProcessChannelMode(keepErrors ? QProcess::SeparateChannels
                                                 : QProcess::ForwardedErrorChannel);
        process.start(bundle + executableInBundle, arguments);
        EXPECT_TRUE(process.waitForStarted());
        return process;
    }

    /// Runs a second launch to its end; its exit status, or -1 when it did not exit normally.
    int secondLaunch(const QStringList& arguments) {
        QProcess& process = launch(builtBundle, arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        // An exit by crash or signal gives -1 instead of its exit code.
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    /// The running hub listens on its channel, which it opens just before its window.
    bool listening() const {
        // Only the socket file's existence is checked, within 30 seconds, not that a connection to
        // it succeeds.
        return QTest::qWaitFor(
            [&] { return QFile::exists(folder.filePath("run/labs.kelvo.apps/instance.socket")); }, 30000);
    }

    // Sends SIGTERM straight to the process ID.
    static void terminate(QProcess& process) { ::kill(static_cast<pid_t>(process.processId()), SIGTERM); }
    static int exitCode(QProcess& process) {
        EXPECT_TRUE(process.waitForFinished(30000));
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    /// A copy of the built hub bundle named `name` in the test folder.
    QString bundleCopy(const QString& name) {
        const QString copy = folder.filePath("apps/" + name);
        // -T makes the copy itself the bundle, rather than a folder inside it; -a keeps modes and
        // links.
        EXPECT_EQ(QProcess::execute("/bin/cp", {"-a", "-T", builtBundle, copy}), 0);
        return copy;
    }

    TemporaryFolder folder;
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(HubProcessTest, RunsAsTheOneHubTakesASecondLaunchsUrlAndEndsOnSigterm) {
    QProcess& hub = launch(builtBundle);
    ASSERT_TRUE(listening());
    // A URL handed on to the running hub; the second launch ends with status 0.
    EXPECT_EQ(secondLaunch({"kelvoapps://account?code=abc&state=xyz"}), 0) << "handed over";
    EXPECT_EQ(secondLaunch({}), 0) << "a plain second launch brings the window forward";
    EXPECT_EQ(hub.state(), QProcess::Running);
    // Registered after the window is up: the entry names the launcher, which points at the hub.
    const QString entry = folder.filePath("home/.local/share/applications/labs.kelvo.apps-callback.desktop");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(entry); }, 30000))
        << "the callback scheme is registered";
    const QString launcher = folder.filePath("home/.local/share/kelvo-hub/bin/kelvo-hub");
    // The desktop entry starts the launcher with the URL as %u.
    EXPECT_THAT(TestSupport::readBytes(entry).toStdString(),
                ::testing::HasSubstr("\nExec=" + launcher.toStdString() + " %u\n"));
    // The launcher resolves to the built executable.
    EXPECT_EQ(QFileInfo(launcher).canonicalFilePath(),
              QFileInfo(builtBundle + executableInBundle).canonicalFilePath());

    terminate(hub);
    EXPECT_EQ(exitCode(hub), 0);
}

TEST_F(HubProcessTest, AHubStartedAndQuitOnADesktopWithATrayPrintsNothing) {
    VirtualDesktop desktop;
    ASSERT_FALSE(desktop.display().isEmpty()) << "Xvfb with trayer";
    // Standard error is kept, and the hub runs on the virtual display with its tray.
    QProcess& hub = launch(builtBundle, {}, true, desktop.display());
    ASSERT_TRUE(listening());
    EXPECT_EQ(secondLaunch({}), 0) << "the window and the tray are up once a launch is answered";
    terminate(hub);
    EXPECT_EQ(exitCode(hub), 0);
    // Nothing is printed on either channel between start and SIGTERM.
    EXPECT_EQ(hub.readAllStandardError().toStdString(), "");
    EXPECT_EQ(hub.readAllStandardOutput().toStdString(), "");
}

TEST_F(HubProcessTest, QuitSignalsEndAnIdleHubWithStatusZero) {
    // A new hub for each signal, each ended before the next is launched; << number names the
    // signal in a failure.
    for (const int number : {SIGINT, SIGHUP}) {
        QProcess& hub = launch(builtBundle);
        ASSERT_TRUE(listening());
        ASSERT_EQ(secondLaunch({}), 0);
        ::kill(static_cast<pid_t>(hub.processId()), number);
        EXPECT_EQ(exitCode(hub), 0) << number;
    }
}

TEST_F(HubProcessTest, ABadCatalogLeavesTheHubRunning) {
    const QString bundle = bundleCopy("Kelvo Hub.app");
    // A catalog whose only entry has just an id replaces the bundled one.
    ASSERT_TRUE(TestSupport::writeBytes(
        bundle + "/Contents/Resources/KelvoApps_KelvoApps.bundle/Resources/catalog.json", R"([{"id":"x"}])"));
    QProcess& hub = launch(bundle);
    ASSERT_TRUE(listening());
    EXPECT_EQ(secondLaunch({}), 0);
    EXPECT_EQ(hub.state(), QProcess::Running);
    terminate(hub);
    EXPECT_EQ(exitCode(hub), 0);
}

TEST_F(HubProcessTest, StopsWithoutItsResourceBundle) {
    const QString bundle = bundleCopy("Kelvo Hub.app");
    ASSERT_TRUE(QDir(bundle + "/Contents/Resources/KelvoApps_KelvoApps.bundle").removeRecursively());
    // Its own process with the default channels, so standard error can be compared exactly; exit 1
    // and this one line are expected.
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(bundle + executableInBundle, {});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(process.readAllStandardError(), "unable to find bundle named KelvoApps_KelvoApps\n");
}

/// The processes whose executable is `executable`, with their arguments after the program.
std::vector<std::pair<qint64, QStringList>> processesRunning(const QString& executable) {
    std::vector<std::pair<qint64, QStringList>> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        // Skips entries that are not numbers and processes whose exe link differs, which includes
        // those it cannot read.
        if (!numeric || QFile::symLinkTarget("/proc/" + entry + "/exe") != executable)
            continue;
        QFile cmdline("/proc/" + entry + "/cmdline");
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        QStringList arguments;
        for (const QByteArray& argument : cmdline.readAll().split('\0'))
            arguments.append(QString::fromLocal8Bit(argument));
        // cmdline ends with a NUL, so the split leaves an empty last item, which is dropped here;
        // mid(1) then drops the program itself.
        arguments.removeLast();
        found.emplace_back(pid, arguments.mid(1));
    }
    return found;
}

TEST_F(HubProcessTest, AHubUnderItsFormerNameRestartsRenamedWithItsOwnArguments) {
    // A copy under the former bundle name.
    const QString former = bundleCopy("Kelvo Apps.app");
    const QStringList arguments{"--reverse", "kelvoapps://account?code=1&state=2"};
    QProcess& first = launch(former, arguments);
    // The first process exits with 0 after handing over to the renamed copy.
    EXPECT_EQ(exitCode(first), 0) << "the renamed copy takes over";

    const QString renamed = folder.filePath("apps/Kelvo Hub.app");
    EXPECT_FALSE(QFile::exists(former));
    ASSERT_TRUE(QFile::exists(renamed + executableInBundle));
    ASSERT_TRUE(listening());
    // The renamed hub is not a child QProcess, so it is found through /proc and ended by its PID.
    const auto running = processesRunning(renamed + executableInBundle);
    ASSERT_EQ(running.size(), 1u);
    // It received the same arguments the former copy was launched with.
    EXPECT_EQ(running[0].second, arguments);
    ::kill(static_cast<pid_t>(running[0].first), SIGTERM);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return processesRunning(renamed + executableInBundle).empty(); }, 30000));
}

TEST_F(HubProcessTest, InstallsWithADesktopLauncherThatStartsTheInstalledHub) {
    const QString prefix = folder.filePath("prefix");
    QProcess install;
    // Installs the build tree into a prefix inside the test folder.
    install.start(KELVO_CMAKE_COMMAND, {"--install", KELVO_BINARY_DIR, "--prefix", prefix});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

    const QString installed = prefix + "/lib/kelvo-hub/Kelvo Hub.app";
    EXPECT_TRUE(QFile::exists(installed + "/Contents/Info.plist"));
    EXPECT_TRUE(QFile::exists(installed + "/Contents/MacOS/kelvo-open"));
    EXPECT_TRUE(
        QFile::exists(installed + "/Contents/Resources/KelvoApps_KelvoApps.bundle/Resources/catalog.json"));
    EXPECT_TRUE(QFile::exists(prefix + "/share/icons/hicolor/scalable/apps/labs.kelvo.apps.svg"));
    const QString entry =
        QString::fromUtf8(TestSupport::readBytes(prefix + "/share/applications/labs.kelvo.apps.desktop"));
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(entry.contains("\nName=Kelvo Hub\n"));
    EXPECT_TRUE(entry.contains("\nIcon=labs.kelvo.apps\n"));
    // Exec quotes the path because it contains a space.
    const QString exec = "\nExec=\"" + installed + executableInBundle + "\"\n";
    ASSERT_TRUE(entry.contains(exec)) << entry.toStdString();

    // The installed copy itself must start and listen.
    QProcess& hub = launch(installed);
    ASSERT_TRUE(listening());
    terminate(hub);
    EXPECT_EQ(exitCode(hub), 0);
}

} // namespace
