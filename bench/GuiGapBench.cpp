// How long the GUI thread goes without turning its event loop while the hub works: a frame is
// 16 ms, so a longer gap is a frozen frame. A probe (a 1 ms precise timer on the GUI thread)
// timestamps every turn on the monotonic clock and reads the GUI thread's own CPU clock, so a
// gap the thread spent working is told from one where it waited (the machine, or a call that
// blocks). Scenarios:
//
//   (a) a release check of 100 feeds, each answered after 50 ms;
//   (b) installing a 200 MiB app (download, checksum, unpacking, signature checks, swap,
//       clean-up);
//   (c) restoring the signed-in session from the secret store (a private gnome-keyring);
//   (d) a scan of the installed copies with 5,000 bundles in the lookup folders: the first scan
//       over new bundles, then scans over unchanged ones; baseline: the same look-up made on
//       the GUI thread, as the scan once did;
//   (e) showing a file in the file manager (a file manager on a private session bus that
//       answers after 300 ms);
//   (f) "update all" of 10 apps that run, among ~300 sleeping processes: the queue's walks,
//       then three seconds of its re-polls; and the passes over the processes for 1, 5 and 10
//       queued apps.
//
// For (c), (d) and (e) the same work made on the GUI thread and waited for, as the hub once
// did, is measured beside it as the baseline. Goal: no gap over 16 ms.
#include "BenchArchive.h"
#include "BenchProcess.h"
#include "QuietDesktop.h"

#include "Account/AccountLicenses.h"
#include "Account/SessionStore.h"
#include "KelvoApps/Model/AppModel.h"
#include "KelvoBuildConfig.h"
#include "Platform/ApplicationMonitor.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "Platform/Workspace.h"
#include "support/FakeFileManager.h"
#include "support/FileHelpers.h"
#include "support/HttpsTestServer.h"
#include "support/SignedBundles.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <time.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr double frameMs = 16.0;
constexpr qint64 mebibyte = 1024 * 1024;
constexpr int feedCount = 100;
constexpr auto feedLatency = 50ms;
constexpr int bundleCount = 5000;
constexpr auto fileManagerDelay = 300ms;
constexpr int sleepingProcesses = 300;
constexpr int queuedApps = 10;

double clockMs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Gaps {
    double longestMs = 0;
    /// The GUI thread's CPU time within the longest gap.
    double cpuInLongestMs = 0;
    /// The GUI thread's CPU time over the whole scenario (the probe's own ticks included).
    double cpuMs = 0;
    double wallMs = 0;

    void merge(const Gaps& other) {
        if (other.longestMs > longestMs) {
            longestMs = other.longestMs;
            cpuInLongestMs = other.cpuInLongestMs;
        }
        cpuMs += other.cpuMs;
        wallMs += other.wallMs;
    }
};

/// Timestamps each turn of the GUI thread's event loop through a 1 ms precise timer.
class GapProbe : public QObject {
public:
    GapProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    }

    void start() {
        gaps_ = {};
        startWall_ = lastWall_ = clockMs(CLOCK_MONOTONIC);
        startCpu_ = lastCpu_ = clockMs(CLOCK_THREAD_CPUTIME_ID);
        timer_.start();
    }

    Gaps stop() {
        tick();
        timer_.stop();
        gaps_.cpuMs = lastCpu_ - startCpu_;
        gaps_.wallMs = lastWall_ - startWall_;
        return gaps_;
    }

private:
    void tick() {
        const double wall = clockMs(CLOCK_MONOTONIC);
        const double cpu = clockMs(CLOCK_THREAD_CPUTIME_ID);
        if (wall - lastWall_ > gaps_.longestMs) {
            gaps_.longestMs = wall - lastWall_;
            gaps_.cpuInLongestMs = cpu - lastCpu_;
        }
        lastWall_ = wall;
        lastCpu_ = cpu;
    }

    QTimer timer_;
    Gaps gaps_;
    double startWall_ = 0, lastWall_ = 0, startCpu_ = 0, lastCpu_ = 0;
};

/// Runs the event loop until `done()` holds; the loop sleeps while nothing happens.
void runUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(5);
    if (!done())
        loop.exec();
}

/// The gaps while `start()` runs and the event loop turns until `done()` holds.
Gaps measure(GapProbe& probe, const std::function<void()>& start, const std::function<bool()>& done) {
    runUntil([] { return true; });
    probe.start();
    start();
    runUntil(done);
    return probe.stop();
}

/// The gaps while the task that `start()` begins runs to its end.
Gaps measureTask(GapProbe& probe, const std::function<QCoro::Task<>()>& start) {
    auto done = std::make_shared<bool>(false);
    std::optional<QCoro::Task<>> finished;
    return measure(
        probe, [&] { finished.emplace(start().then([done] { *done = true; })); }, [done] { return *done; });
}

void print(const char* scenario, const Gaps& gaps) {
    std::printf("  %-58s longest gap %7.1f ms (GUI CPU in it %6.1f ms), GUI CPU %7.1f ms over %6.2f s  %s\n",
                scenario, gaps.longestMs, gaps.cpuInLongestMs, gaps.cpuMs, gaps.wallMs / 1e3,
                gaps.longestMs <= frameMs ? "within 16 ms" : "OVER 16 ms");
    std::fflush(stdout);
}

void require(bool condition, const char* what) {
    if (!condition)
        throw std::runtime_error(what);
}

CatalogApp catalogApp(const QString& id, const QString& name, const QString& bundleID) {
    CatalogApp app;
    app.id = id;
    app.name = name;
    app.category = QStringLiteral("Audio");
    app.summary = QStringLiteral("A benchmark app.");
    app.bundleID = bundleID;
    app.manifestURL = HttpsTestServer::url(QString::fromLatin1(KelvoBuildConfig::audioHost),
                                           QStringLiteral("/feeds/") + id + QStringLiteral(".json"));
    app.websiteURL = QUrl(QStringLiteral("https://kelvolabs.example/"));
    return app;
}

QString feedID(int i) {
    return QStringLiteral("feed%1").arg(i);
}

class Workbench {
public:
    Workbench() {
        require(folder.isValid(), "cannot make a scratch folder");
        home = folder.filePath(QStringLiteral("home"));
        for (const QString& path : {home, folder.filePath(QStringLiteral("tmp")), applications()})
            QDir().mkpath(path);
        qputenv("HOME", QFile::encodeName(home));
        qputenv("TMPDIR", QFile::encodeName(folder.filePath(QStringLiteral("tmp"))));
        server.server().Get(
            R"(/feeds/(.+)\.json)", [this](const httplib::Request& request, httplib::Response& response) {
                const std::string id = request.matches[1].str();
                if (id != "app")
                    std::this_thread::sleep_for(feedLatency);
                response.set_content(id == "app" ? appFeed.toStdString() : slowFeed.toStdString(),
                                     "application/json");
            });
        slowFeed = QJsonDocument(Release{QStringLiteral("1.0"), downloadUrl(QStringLiteral("/none.zip")),
                                         QStringLiteral("Notes"), QString(64, u'a')}
                                     .toJson())
                       .toJson();
        QList<CatalogApp> apps{
            catalogApp(QStringLiteral("app"), QStringLiteral("Bench"), QStringLiteral("labs.kelvo.bench"))};
        for (int i = 0; i < feedCount; ++i)
            apps.append(catalogApp(feedID(i), QStringLiteral("Feed App %1").arg(i),
                                   QStringLiteral("labs.kelvo.feed.") + feedID(i)));
        TestSupport::writeBytes(catalogFile(), CatalogApp::encodeCatalog(apps));
    }

    static QUrl downloadUrl(const QString& path) {
        return HttpsTestServer::url(QString::fromLatin1(KelvoBuildConfig::downloadHost), path);
    }
    QString applications() const { return folder.filePath(QStringLiteral("Applications")); }
    QString catalogFile() const { return folder.filePath(QStringLiteral("catalog.json")); }

    std::unique_ptr<AppModel> model(std::shared_ptr<Platform::ApplicationMonitor> runningApplications = {}) {
        AppModel::Environment environment;
        environment.runningApplications = std::move(runningApplications);
        environment.network = server.sessionConfiguration();
        environment.settings =
            std::make_shared<Platform::SettingsStore>(folder.filePath(QStringLiteral("settings.json")));
        environment.loginItem = std::make_shared<QuietDesktop::NoLoginItem>();
        environment.alerts = std::make_shared<QuietDesktop::AnsweringAlerts>(0);
        environment.systemApplicationsFolder = applications();
        environment.catalogFile = catalogFile();
        environment.account.network = server.sessionConfiguration();
        return std::make_unique<AppModel>(std::move(environment));
    }

    /// Serves `archive` from disk in 1 MiB pieces and announces it in the app's feed.
    void publish(const Bench::Archive& archive) {
        Bench::serveFile(server, "/app.zip", archive.path);
        appFeed = QJsonDocument(Release{QStringLiteral("1.0"), downloadUrl(QStringLiteral("/app.zip")),
                                        QStringLiteral("Notes"), archive.sha256}
                                    .toJson())
                      .toJson();
    }

    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/kelvo-gui-gap-bench-XXXXXX")};
    QString home;
    HttpsTestServer server;
    QByteArray slowFeed;
    QByteArray appFeed;
};

void checkScenario(Workbench& bench, GapProbe& probe) {
    auto model = bench.model();
    bool done = false;
    auto task = model->refresh();
    task.then([&] { done = true; });
    runUntil([&] { return done; });
    // The first check warmed the connections and caches; the second is measured.
    done = false;
    Gaps gaps = measure(
        probe,
        [&] {
            task = model->refresh();
            task.then([&] { done = true; });
        },
        [&] { return done; });
    print("(a) check of 100 feeds, each answered after 50 ms", gaps);
}

void installScenario(Workbench& bench, GapProbe& probe) {
    std::printf("  making a 200 MiB app…\n");
    std::fflush(stdout);
    const Bench::Archive archive =
        Bench::makeArchive(bench.folder.path(), QStringLiteral("app"), 200 * mebibyte, 2000);
    bench.publish(archive);
    auto model = bench.model();
    AppRecord* record = model->record(QStringLiteral("app"));
    require(record, "no bench app in the catalog");
    const Gaps gaps = measure(
        probe, [&] { model->requestInstall(record); },
        [&] { return !model->activeID() && model->queue().isEmpty() && !record->phase(); });
    require(record->installed().has_value(), "the app was not installed");
    require(!record->operationError(), "the installation failed");
    print("(b) installing a 200 MiB app", gaps);

    // The work folder's deletion as the hub once made it: a copy of the installed app removed
    // on the GUI thread.
    const QString copy = bench.folder.filePath(QStringLiteral("work-folder"));
    const auto copied = Platform::Process::runCapturingOutput(
        QStringLiteral("/bin/cp"), {QStringLiteral("-a"), record->installed()->path(), copy});
    require(copied.termination.succeeded(), "cannot copy the installed app");
    print("    baseline: deleting such a work folder on the GUI thread",
          measure(
              probe, [&] { Platform::FileSystem::removeTree(copy); }, [] { return true; }));
}

/// The system's running applications, counting the passes over the processes made for the model.
class CountingApplications : public Platform::ApplicationMonitor {
public:
    std::vector<Platform::RunningApplication> withBundleIdentifier(const QString& bundleID) const override {
        ++passes;
        return ApplicationMonitor::withBundleIdentifier(bundleID);
    }
    QHash<QString, std::vector<Platform::RunningApplication>>
    withBundleIdentifiers(const QSet<QString>& bundleIDs) const override {
        ++passes;
        return ApplicationMonitor::withBundleIdentifiers(bundleIDs);
    }
    mutable std::atomic<int> passes{0};
};

int processCount() {
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return int(std::count_if(entries.begin(), entries.end(), [](const QString& entry) {
        bool number = false;
        entry.toLongLong(&number);
        return number;
    }));
}

void updateAllScenario(Workbench& bench, GapProbe& probe) {
    // The first apps of the catalog, installed at 1.0 and running: each waits for its quit.
    Bench::SleepingChildren children;
    QStringList ids;
    QSet<QString> bundleIDs;
    for (int i = 0; i < queuedApps; ++i) {
        TestSupport::BundleSpec spec;
        spec.bundleID = QStringLiteral("labs.kelvo.feed.") + feedID(i);
        spec.version = QStringLiteral("1.0");
        const QString bundle =
            TestSupport::makeBundle(bench.applications(), QStringLiteral("Feed App %1.app").arg(i), spec);
        const QString executable = bundle + QStringLiteral("/Contents/MacOS/Sample");
        QFile::remove(executable);
        require(QFile::copy(QStringLiteral("/bin/sleep"), executable), "cannot copy sleep");
        QFile::setPermissions(executable, QFile::permissions(executable) | QFileDevice::ExeOwner);
        require(children.start(executable), "cannot start an app");
        ids.append(feedID(i));
        bundleIDs.insert(*spec.bundleID);
    }
    while (children.count() < sleepingProcesses)
        require(children.start(QStringLiteral("/bin/sleep")), "cannot start a sleeping process");
    std::printf("  %d processes on the machine, %d of them started here (%d apps)\n", processCount(),
                children.count(), queuedApps);

    const auto queueApps = [&](AppModel& model, int count) {
        for (int i = 0; i < count; ++i)
            model.record(ids.at(i))->setRelease(Release{QStringLiteral("1.1"),
                                                        Workbench::downloadUrl(QStringLiteral("/none.zip")),
                                                        QStringLiteral("Notes"), QString(64, u'a')});
    };
    const auto allWaiting = [&](AppModel& model, int count) {
        return std::all_of(ids.begin(), ids.begin() + count, [&](const QString& id) {
            return model.record(id)->phase() == InstallPhase::waitingForQuit;
        });
    };
    for (const int count : {1, 5, queuedApps}) {
        // "Update all": the requests come in one turn of the event loop.
        const auto applications = std::make_shared<CountingApplications>();
        auto model = bench.model(applications);
        queueApps(*model, count);
        const Gaps queued = measure(
            probe, [&] { model->updateAll(); }, [&] { return allWaiting(*model, count); });
        const int passes = applications->passes;
        QElapsedTimer polling;
        const Gaps rePolls = measure(
            probe, [&] { polling.start(); }, [&] { return polling.elapsed() >= 3000; });
        const int rePollPasses = applications->passes - passes;
        model.reset();

        // One request at a time, each walk ending before the next request.
        const auto single = std::make_shared<CountingApplications>();
        model = bench.model(single);
        queueApps(*model, count);
        for (int i = 0; i < count; ++i) {
            model->requestInstall(model->record(ids.at(i)));
            runUntil([&] { return allWaiting(*model, i + 1); });
        }
        std::printf(
            "  K = %2d queued apps: passes over the processes: update all %d, one request at a time %d, "
            "3 s of re-polls %d (the walk that asked per app: %d)\n",
            count, passes, single->passes.load(), rePollPasses, count * (count + 1) / 2);
        if (count == queuedApps) {
            print("(f) update all of 10 running apps, ~300 processes", queued);
            print("    then 3 s of the queue's re-polls", rePolls);
        }
    }
    // What one question cost when the walk asked on the GUI thread, once per queued app.
    print("    baseline: one pass over the processes on the GUI thread",
          measure(
              probe, [&] { Platform::RunningApplications::withBundleIdentifiers(bundleIDs); },
              [] { return true; }));
}

void restoreScenario(GapProbe& probe) {
    const Account::Session session{.token = QStringLiteral("token"),
                                   .exp = 1e10,
                                   .refresh = QStringLiteral("refresh"),
                                   .subject = QStringLiteral("subject"),
                                   .email = QStringLiteral("someone@example.com")};
    Account::SessionStore::save(session);
    Gaps ours;
    Gaps baseline;
    for (int run = 0; run < 5; ++run) {
        AccountLicenses account;
        ours.merge(measure(
            probe, [&] { account.restore(); }, [&] { return !account.email().isEmpty(); }));
        require(account.email() == session.email, "the session was not restored");
        baseline.merge(measure(
            probe, [] { require(Account::SessionStore::read().has_value(), "no stored session"); },
            [] { return true; }));
    }
    Account::SessionStore::remove();
    print("(c) session restore (5 runs)", ours);
    print("    baseline: the same read made on the GUI thread", baseline);
}

void scanScenario(Workbench& bench, GapProbe& probe) {
    auto model = bench.model();
    const auto scan = [&] { return model->scanInstalled(); };
    Gaps empty;
    for (int run = 0; run < 5; ++run)
        empty.merge(measureTask(probe, scan));
    print("(d) scan with no other bundles (longest of 5)", empty);
    std::printf("  making %d bundles…\n", bundleCount);
    std::fflush(stdout);
    TestSupport::BundleSpec spec;
    spec.version = QStringLiteral("1.0");
    for (int i = 0; i < bundleCount; ++i) {
        const bool catalogApp = i < feedCount;
        spec.bundleID = catalogApp ? QStringLiteral("labs.kelvo.feed.") + feedID(i)
                                   : QStringLiteral("labs.other.app%1").arg(i);
        TestSupport::makeBundle(
            QDir(bench.home).filePath(catalogApp ? QStringLiteral("Downloads") : QStringLiteral("Desktop")),
            QStringLiteral("Renamed %1.app").arg(i), spec);
    }
    print("    scan over 5,000 new bundles", measureTask(probe, scan));
    Gaps unchanged;
    for (int run = 0; run < 5; ++run)
        unchanged.merge(measureTask(probe, scan));
    print("    scans over 5,000 unchanged bundles (longest of 5)", unchanged);

    // The look-up as the scan made it before, on the GUI thread.
    std::vector<KelvoApps::InstalledCopyScan::Wanted> wanted;
    for (const AppRecord* record : model->records())
        wanted.push_back({record->app().bundleID, record->app().name, std::nullopt});
    const Platform::Workspace workspace(bench.applications());
    Gaps before;
    for (int run = 0; run < 3; ++run)
        before.merge(measure(
            probe, [&] { KelvoApps::InstalledCopyScan::find(wanted, workspace, bench.applications()); },
            [] { return true; }));
    print("    baseline: that look-up on the GUI thread, longest of 3", before);
}

void revealScenario(Workbench& bench, GapProbe& probe) {
    FakeFileManager fileManager(FakeFileManager::Answer::reply, fileManagerDelay);
    const QString file = QDir(bench.applications()).filePath(QStringLiteral("Bench.app"));
    Gaps ours;
    Gaps baseline;
    for (int run = 0; run < 3; ++run) {
        const int answered = fileManager.answered();
        ours.merge(measure(
            probe, [&] { Platform::Workspace(QString()).revealFile(file); },
            [&] { return fileManager.answered() > answered; }));
        runUntil([] { return true; });
        baseline.merge(measure(
            probe,
            [&] {
                auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                           QStringLiteral("/org/freedesktop/FileManager1"),
                                                           QStringLiteral("org.freedesktop.FileManager1"),
                                                           QStringLiteral("ShowItems"));
                call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
                QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
            },
            [] { return true; }));
    }
    print("(e) showing a file (the file manager answers after 300 ms, 3 runs)", ours);
    print("    baseline: the same D-Bus call waited for on the GUI thread", baseline);
}

/// Runs this process again on a session bus of its own beside a private, unlocked
/// gnome-keyring, so that neither the user's keyring nor their file manager is touched.
void runOnPrivateBus(char** argv) {
    if (std::getenv("KELVO_PRIVATE_KEYRING"))
        return;
    const QByteArray self = QFile::encodeName(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    std::vector<const char*> arguments{"dbus-run-session", "--", "/bin/bash",
                                       KELVO_SOURCE_DIR "/tests/support/with-private-keyring.sh",
                                       self.constData()};
    for (char** argument = argv + 1; *argument; ++argument)
        arguments.push_back(*argument);
    arguments.push_back(nullptr);
    std::fflush(stdout);
    ::execvp(arguments[0], const_cast<char* const*>(arguments.data()));
    std::perror("gui-gap-bench: dbus-run-session");
    std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
    runOnPrivateBus(argv);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication application(argc, argv);
    TestSupport::installTestTrustAnchors();
    try {
        Workbench bench;
        GapProbe probe;
        std::printf(
            "GUI thread: longest gap between event-loop turns per scenario (goal: none over %.0f ms)\n",
            frameMs);
        {
            QElapsedTimer idle;
            print("the probe alone, 1 s with nothing to do",
                  measure(
                      probe, [&] { idle.start(); }, [&] { return idle.elapsed() >= 1000; }));
        }
        // Scenarios to run, by letter (default: all).
        const QString chosen = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("abcdef");
        if (chosen.contains(u'a'))
            checkScenario(bench, probe);
        if (chosen.contains(u'b'))
            installScenario(bench, probe);
        if (chosen.contains(u'c'))
            restoreScenario(probe);
        if (chosen.contains(u'e'))
            revealScenario(bench, probe);
        if (chosen.contains(u'f'))
            updateAllScenario(bench, probe);
        if (chosen.contains(u'd'))
            scanScenario(bench, probe);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "gui-gap-bench: %s\n", error.what());
        return 1;
    }
}
