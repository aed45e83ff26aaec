// Opening apps through the workspace: real bundles, real processes, and for bringing a running
// app forward a private X server (Xvfb) with a real window manager (openbox).
#include "Platform/Workspace.h"

#include "Platform/AppLaunch.h"
#include "Platform/RunningApplications.h"
#include "support/SignedBundles.h"
#include "support/TemporaryFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>
#include <xcb/xcb.h>

using namespace Platform;
using namespace std::chrono_literals;

namespace {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qSleep(10);
    }
    return true;
}

// Sets an environment variable (or removes it, when `value` is null) for one scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// The processes that run from `bundle`, as the running-app detection sees them.
std::vector<qint64> processesOf(const QString& bundle) {
    const QString canonical = QFileInfo(bundle).canonicalFilePath();
    std::vector<qint64> found;
    for (const RunningApplication& application : RunningApplications::all()) {
        if (QFileInfo(application.bundlePath).canonicalFilePath() == canonical)
            found.push_back(application.processIdentifier);
    }
    return found;
}

bool runsFrom(const QString& bundle, qint64 process) {
    const auto processes = processesOf(bundle);
    return std::find(processes.begin(), processes.end(), process) != processes.end();
}

// Children of this process that have ended and that nobody has waited for.
std::vector<qint64> defunctChildren() {
    std::vector<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 process = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid …": the name may hold spaces and parentheses.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[0] == "Z" &&
            fields[1].toLongLong() == QCoreApplication::applicationPid())
            found.push_back(process);
    }
    return found;
}

bool hasEnded(const Process::StartedProcess& process, std::chrono::milliseconds timeout = 10s) {
    pollfd ended{process.descriptor(), POLLIN, 0};
    return ::poll(&ended, 1, static_cast<int>(timeout.count())) == 1;
}

// A bundle whose executable is a shell script that runs until it is ended.
QString makeScriptApp(const QString& folder, const QString& name) {
    TestSupport::BundleSpec spec;
    spec.executableContent = "#!/bin/sh\nwhile :; do sleep 1; done\n";
    return TestSupport::makeBundle(folder, name, spec);
}

// A bundle whose executable shows one X11 window that names its process.
QString makeWindowApp(const QString& folder, const QString& name) {
    QFile helper(QStringLiteral(KELVO_WINDOW_HELPER));
    EXPECT_TRUE(helper.open(QIODevice::ReadOnly));
    TestSupport::BundleSpec spec;
    spec.executableContent = helper.readAll();
    return TestSupport::makeBundle(folder, name, spec);
}

class Started {
public:
    Started() = default;
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    ~Started() {
        for (qint64 process : processes)
            ::kill(static_cast<pid_t>(process), SIGKILL);
    }
    void add(const std::optional<Process::StartedProcess>& process) {
        if (process)
            processes.push_back(process->id());
    }
    std::vector<qint64> processes;
};

// Xvfb on a display number of its own choosing, with openbox managing its windows; DISPLAY
// names it for this process and its children while the fixture lives.
class PrivateDesktop {
public:
    PrivateDesktop() {
        server_.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp")});
        if (!server_.waitForStarted() ||
            !waitUntil([this] { return server_.waitForReadyRead(100) || server_.canReadLine(); }))
            return;
        const QByteArray number = server_.readLine().trimmed();
        display_.emplace("DISPLAY", (":" + number).constData());
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_))
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        manager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        ready_ = manager_.waitForStarted() && managesNewWindows();
    }
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;
    ~PrivateDesktop() {
        if (connection_)
            xcb_disconnect(connection_);
        for (QProcess* process : {&manager_, &server_}) {
            process->kill();
            process->waitForFinished();
        }
    }

    bool ready() const { return ready_; }

    /// The managed top-level windows of `process`.
    std::vector<xcb_window_t> windowsOf(qint64 process) {
        std::vector<xcb_window_t> found;
        for (xcb_window_t window : windows("_NET_CLIENT_LIST")) {
            const auto owner = values(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
            if (!owner.empty() && owner.front() == process)
                found.push_back(window);
        }
        return found;
    }

    xcb_window_t activeWindow() {
        const auto active = windows("_NET_ACTIVE_WINDOW");
        return active.empty() ? XCB_WINDOW_NONE : active.front();
    }

    /// Names `host` as the machine that shows `window`.
    void setClientMachine(xcb_window_t window, const QByteArray& host) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLIENT_MACHINE,
                            XCB_ATOM_STRING, 8, static_cast<uint32_t>(host.size()), host.constData());
        roundTrip();
    }

    /// Takes `hint` off the hints the manager lists as supported, for the rest of the desktop's life.
    void dropSupportedHint(const char* hint) {
        const xcb_atom_t supportedAtom = atom("_NET_SUPPORTED");
        std::vector<uint32_t> supported = values(root_, supportedAtom, XCB_ATOM_ATOM);
        std::erase(supported, atom(hint));
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, supportedAtom, XCB_ATOM_ATOM, 32,
                            static_cast<uint32_t>(supported.size()), supported.data());
        roundTrip();
    }

private:
    // openbox names itself on the root window before it manages new windows: ready once a
    // window of ours shows up in its client list.
    bool managesNewWindows() {
        const xcb_window_t probe = xcb_generate_id(connection_);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, probe, root_, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const bool managed = waitUntil([&] {
            xcb_map_window(connection_, probe);
            xcb_flush(connection_);
            const auto clients = windows("_NET_CLIENT_LIST");
            return std::find(clients.begin(), clients.end(), probe) != clients.end();
        });
        xcb_destroy_window(connection_, probe);
        xcb_flush(connection_);
        return managed && waitUntil([&] { return windows("_NET_CLIENT_LIST").empty(); });
    }

    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t found = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return found;
    }

    std::vector<uint32_t> values(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, property, type, 0, 4096), nullptr);
        std::vector<uint32_t> found;
        if (reply && reply->format == 32) {
            const auto* first = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            found.assign(first, first + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return found;
    }

    std::vector<uint32_t> windows(const char* rootProperty) {
        return values(root_, atom(rootProperty), XCB_ATOM_WINDOW);
    }

    // Once the reply arrives, the server has carried out every earlier request.
    void roundTrip() {
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    QProcess server_;
    QProcess manager_;
    std::optional<ScopedEnvironment> display_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    bool ready_ = false;
};

// A display that accepts connections and never says a word, as a hung X server does: an
// abstract Unix socket at the address X clients try first for ":<number>". (This libxcb
// cannot name a socket in a folder of our own in DISPLAY.) Closing it resets any connection
// still waiting.
class SilentDisplay {
public:
    SilentDisplay() {
        for (int number = 4000; number < 4100 && display_.isEmpty(); ++number) {
            const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
            std::memcpy(address.sun_path + 1, path.constData(), size_t(path.size()));
            const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(path.size()));
            if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                ::listen(listener, 8) == 0) {
                listener_ = listener;
                display_ = ":" + QByteArray::number(number);
            } else {
                ::close(listener);
            }
        }
    }
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;
    ~SilentDisplay() { close(); }

    void close() {
        if (listener_ >= 0)
            ::close(listener_);
        listener_ = -1;
    }

    /// The DISPLAY value that names it; empty when no address was free.
    const QByteArray& display() const { return display_; }

private:
    int listener_ = -1;
    QByteArray display_;
};

class WorkspaceOpeningTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    Workspace workspace{folder.filePath(QStringLiteral("Applications"))};
    ScopedEnvironment noWayland{"WAYLAND_DISPLAY", nullptr};
    ScopedEnvironment noSessionType{"XDG_SESSION_TYPE", nullptr};
};

} // namespace

TEST_F(WorkspaceOpeningTest, anOpenedAppThatEndsLeavesNoDefunctChild) {
    const ScopedEnvironment noDisplay("DISPLAY", nullptr);
    const QString bundle = makeScriptApp(folder.path(), QStringLiteral("Clip Shelf.app"));
    Started started;
    const auto app = workspace.openApplication(bundle);
    ASSERT_TRUE(app);
    started.add(app);
    ASSERT_TRUE(waitUntil([&] { return runsFrom(bundle, app->id()); }));

    ASSERT_EQ(::kill(static_cast<pid_t>(app->id()), SIGTERM), 0);
    ASSERT_TRUE(hasEnded(*app));
    EXPECT_TRUE(defunctChildren().empty());
}

TEST_F(WorkspaceOpeningTest, openingAnAppThatCannotStartReportsTheSystemsReason) {
    const struct {
        const char* name;
        QByteArray executable;
        QFile::Permissions permissions;
        std::errc error;
    } cases[] = {
        {"not executable", "#!/bin/sh\n", QFile::ReadOwner, std::errc::executable_format_error},
        {"missing interpreter", "#!/nonexistent/interpreter\n", QFile::ReadOwner | QFile::ExeOwner,
         std::errc::no_such_file_or_directory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name) + QStringLiteral(".app");
        TestSupport::BundleSpec spec;
        spec.executableContent = c.executable;
        const QString bundle = TestSupport::makeBundle(folder.path(), name, spec);
        ASSERT_TRUE(QFile::setPermissions(bundle + QStringLiteral("/Contents/MacOS/Sample"), c.permissions));
        try {
            workspace.openApplication(bundle);
            ADD_FAILURE() << "opened";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), c.error);
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("“%1”").arg(name)))
                << error.what();
        }
    }
    EXPECT_TRUE(defunctChildren().empty());
}

TEST_F(WorkspaceOpeningTest, openingARunningAppWithAWindowActivatesItsWindow) {
    PrivateDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const QString bundle = makeWindowApp(folder.path(), QStringLiteral("Clip Shelf.app"));
    Started started;
    const auto app = workspace.openApplication(bundle);
    ASSERT_TRUE(app);
    started.add(app);
    ASSERT_TRUE(waitUntil([&] { return desktop.windowsOf(app->id()).size() == 1; }));
    const xcb_window_t appWindow = desktop.windowsOf(app->id()).front();

    // Another window, outside any bundle, takes the focus.
    QProcess other;
    other.start(QStringLiteral(KELVO_WINDOW_HELPER), {});
    ASSERT_TRUE(other.waitForStarted());
    ASSERT_TRUE(waitUntil([&] {
        const auto windows = desktop.windowsOf(other.processId());
        return windows.size() == 1 && desktop.activeWindow() == windows.front();
    }));

    const auto again = workspace.openApplication(bundle);
    started.add(again);
    EXPECT_FALSE(again);
    EXPECT_EQ(processesOf(bundle), std::vector<qint64>{app->id()});
    EXPECT_TRUE(waitUntil([&] { return desktop.activeWindow() == appWindow; }));
    other.kill();
    other.waitForFinished();
}

// Where the running app's window cannot be activated, a second copy starts and the app's own
// single-instance handling decides.
TEST_F(WorkspaceOpeningTest, openingARunningAppStartsASecondCopyWhereNoWindowCanBeActivated) {
    PrivateDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    SilentDisplay silent;
    ASSERT_FALSE(silent.display().isEmpty());
    enum class Change { none, foreignMachine, noActivationHint };
    const struct {
        const char* name;
        bool showsWindow;
        const char* variable; // set to `value` (null: removed) for the second open
        const char* value;
        Change change = Change::none;
    } cases[] = {
        {"no window", false, nullptr, nullptr},
        {"Wayland session", true, "WAYLAND_DISPLAY", "wayland-0"},
        {"Wayland session type with an X display", true, "XDG_SESSION_TYPE", "wayland"},
        {"no X display", true, "DISPLAY", nullptr},
        {"X display that never answers", false, "DISPLAY", silent.display().constData()},
        {"window of another machine", true, nullptr, nullptr, Change::foreignMachine},
        // Last: the manager's hints stay changed for the rest of the desktop's life.
        {"manager without _NET_ACTIVE_WINDOW", true, nullptr, nullptr, Change::noActivationHint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name) + QStringLiteral(".app");
        const QString bundle =
            c.showsWindow ? makeWindowApp(folder.path(), name) : makeScriptApp(folder.path(), name);
        // Started from elsewhere (the desktop's menu), not moments ago by this workspace.
        Started started;
        const auto executable = AppLaunch::executableOf(bundle);
        ASSERT_TRUE(executable);
        const std::optional<Process::StartedProcess> first = AppLaunch::startDetached(*executable, {});
        started.add(first);
        if (c.showsWindow)
            ASSERT_TRUE(waitUntil([&] { return desktop.windowsOf(first->id()).size() == 1; }));
        ASSERT_TRUE(waitUntil([&] { return runsFrom(bundle, first->id()); }));

        if (c.change == Change::foreignMachine)
            desktop.setClientMachine(desktop.windowsOf(first->id()).front(), "elsewhere.example");
        if (c.change == Change::noActivationHint)
            desktop.dropSupportedHint("_NET_ACTIVE_WINDOW");
        std::optional<ScopedEnvironment> environment;
        if (c.variable)
            environment.emplace(c.variable, c.value);
        // On a thread of its own, so that an opening that never gives up fails the test
        // instead of holding it.
        auto opening = std::async(std::launch::async, [&] { return workspace.openApplication(bundle); });
        if (opening.wait_for(30s) != std::future_status::ready) {
            silent.close(); // lets the waiting opening end
            FAIL() << "opening never gave up";
        }
        const auto second = opening.get();
        started.add(second);
        ASSERT_TRUE(second);
        EXPECT_NE(second->id(), first->id());
    }
}

// "Open" clicked again before the app's first window shows: the copy just started is the app.
TEST_F(WorkspaceOpeningTest, anAppStartedMomentsAgoThatStillRunsIsNotStartedAgain) {
    const ScopedEnvironment noDisplay("DISPLAY", nullptr);
    const QString bundle = makeScriptApp(folder.path(), QStringLiteral("Clip Shelf.app"));
    Started started;
    // Two clicks at once, each opening on a worker of its own.
    auto firstClick = std::async(std::launch::async, [&] { return workspace.openApplication(bundle); });
    auto secondClick = std::async(std::launch::async, [&] { return workspace.openApplication(bundle); });
    std::vector<std::optional<Process::StartedProcess>> clicks{firstClick.get(), secondClick.get()};
    for (const auto& click : clicks)
        started.add(click);
    std::erase(clicks, std::nullopt);
    ASSERT_EQ(clicks.size(), 1u);
    const Process::StartedProcess app = *clicks.front();
    EXPECT_FALSE(workspace.openApplication(bundle));

    // Once that copy has ended, opening starts the app again.
    ASSERT_EQ(::kill(static_cast<pid_t>(app.id()), SIGTERM), 0);
    ASSERT_TRUE(hasEnded(app));
    const auto again = workspace.openApplication(bundle);
    started.add(again);
    ASSERT_TRUE(again);
    EXPECT_NE(again->id(), app.id());
}
