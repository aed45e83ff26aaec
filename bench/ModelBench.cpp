// The library model's speed, each figure beside a baseline measured or computed in the same
// run:
//
//   1. refresh() of 100 feeds, each answered after 50 ms, against the bound of six fetches in
//      flight: 1.1 × ceil(100 / 6) × 50 ms;
//   2. scanInstalled() over 100 catalog apps with 5,000 bundles in the lookup folders: the
//      first scan over new bundles and repeated scans over unchanged ones, with their
//      Info.plist reads, against the same scan reading every Info.plist (as it did before
//      unchanged files were skipped) and the goal of 15 ms for a repeated scan; and the pass
//      over the processes that follows each scan on a worker thread;
//   3. the first release check of N = 100, 1,000 and 5,000 installed apps, every feed bringing
//      an update (every record's row moves), against the later checks that change nothing: the
//      GUI thread's CPU time, and beside it the re-sort of the whole list per answer that the
//      list made before it placed one record at a time;
//   4. an idle, started model over some minutes of real time: its timer and notifier
//      wake-ups, against one per 60 s tick.
#include "AppsCore/LocalizedText.h"
#include "KelvoApps/Model/AppModel.h"
#include "KelvoBuildConfig.h"
#include "Platform/PropertyList.h"
#include "Platform/RunningApplications.h"
#include "QuietDesktop.h"
#include "support/FileHelpers.h"
#include "support/HttpsTestServer.h"
#include "support/SignedBundles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int appCount = 100;
constexpr int bundleCount = 5000;
constexpr double repeatScanGoalMs = 15;
constexpr auto feedLatency = 50ms;

template <typename Condition> void runUntil(Condition condition) {
    while (!condition())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void runToEnd(QCoro::Task<> task) {
    auto done = std::make_shared<bool>(false);
    task.then([done] { *done = true; });
    runUntil([&] { return *done; });
}

/// Runs the event loop until `task` has ended, sleeping while nothing happens, so that the
/// GUI thread's CPU time is the model's own.
void awaitTask(QCoro::Task<> task) {
    QEventLoop loop;
    bool done = false;
    auto finished = task.then([&] {
        done = true;
        loop.quit();
    });
    if (!done)
        loop.exec();
}

QString appID(int i) {
    return QStringLiteral("bench%1").arg(i);
}

/// Counts the timer and socket-notifier events the main thread handles.
class WakeCounter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer || event->type() == QEvent::SockAct)
            ++wakeUps;
        return QObject::eventFilter(watched, event);
    }
    int wakeUps = 0;
};

class Bench {
public:
    Bench() {
        home = folder.filePath(QStringLiteral("home"));
        QDir().mkpath(home);
        QDir().mkpath(folder.filePath(QStringLiteral("tmp")));
        qputenv("HOME", QFile::encodeName(home));
        qputenv("TMPDIR", QFile::encodeName(folder.filePath(QStringLiteral("tmp"))));
        const QByteArray feed =
            QJsonDocument(Release{QStringLiteral("1.0"),
                                  HttpsTestServer::url(QString::fromLatin1(KelvoBuildConfig::downloadHost),
                                                       QStringLiteral("/app.zip")),
                                  QStringLiteral("Notes"), QString(64, u'a')}
                              .toJson())
                .toJson();
        server.server().Get(R"(/feeds/(.+)\.json)",
                            [feed](const httplib::Request&, httplib::Response& response) {
                                std::this_thread::sleep_for(feedLatency);
                                response.set_content(feed.toStdString(), "application/json");
                            });
        const QByteArray update =
            QJsonDocument(Release{QStringLiteral("1.1"),
                                  HttpsTestServer::url(QString::fromLatin1(KelvoBuildConfig::downloadHost),
                                                       QStringLiteral("/app.zip")),
                                  QStringLiteral("Notes"), QString(64, u'a')}
                              .toJson())
                .toJson();
        server.server().Get(R"(/updates/(.+)\.json)",
                            [update](const httplib::Request&, httplib::Response& response) {
                                response.set_content(update.toStdString(), "application/json");
                            });
        QList<CatalogApp> apps;
        for (int i = 0; i < appCount; ++i) {
            CatalogApp app;
            app.id = appID(i);
            app.name = QStringLiteral("Bench App %1").arg(i);
            app.category = QStringLiteral("Audio");
            app.summary = QStringLiteral("A benchmark app.");
            app.bundleID = QStringLiteral("labs.kelvo.bench.") + app.id;
            app.manifestURL =
                HttpsTestServer::url(QString::fromLatin1(KelvoBuildConfig::audioHost),
                                     QStringLiteral("/feeds/") + app.id + QStringLiteral(".json"));
            app.websiteURL = QUrl(QStringLiteral("https://kelvolabs.example/"));
            apps.append(app);
        }
        TestSupport::writeBytes(folder.filePath(QStringLiteral("catalog.json")),
                                CatalogApp::encodeCatalog(apps));
    }

    std::unique_ptr<AppModel> model(std::shared_ptr<Platform::ApplicationMonitor> monitor = nullptr,
                                    const QString& name = QString()) {
        AppModel::Environment environment;
        environment.runningApplications = std::move(monitor);
        environment.network = server.sessionConfiguration();
        environment.settings = std::make_shared<Platform::SettingsStore>(
            folder.filePath(QStringLiteral("settings%1.json").arg(name)));
        environment.loginItem = std::make_shared<QuietDesktop::NoLoginItem>();
        environment.alerts = std::make_shared<QuietDesktop::AnsweringAlerts>(1);
        environment.systemApplicationsFolder = folder.filePath(QStringLiteral("Applications") + name);
        environment.catalogFile = folder.filePath(QStringLiteral("catalog%1.json").arg(name));
        environment.account.network = server.sessionConfiguration();
        return std::make_unique<AppModel>(std::move(environment));
    }

    /// A catalog of `count` apps, each installed at 1.0 in a system Applications folder of
    /// their own, whose feeds answer at once with 1.1.
    void makeInstalledLibrary(int count) {
        const QString name = QString::number(count);
        QList<CatalogApp> apps;
        TestSupport::BundleSpec spec;
        spec.version = QStringLiteral("1.0");
        for (int i = 0; i < count; ++i) {
            CatalogApp app;
            app.id = QStringLiteral("first%1").arg(i);
            app.name = QStringLiteral("Library App %1").arg(i);
            app.category = QStringLiteral("Audio");
            app.summary = QStringLiteral("A benchmark app.");
            app.bundleID = QStringLiteral("labs.kelvo.library%1.").arg(count) + app.id;
            app.manifestURL =
                HttpsTestServer::url(QString::fromLatin1(KelvoBuildConfig::audioHost),
                                     QStringLiteral("/updates/") + app.id + QStringLiteral(".json"));
            app.websiteURL = QUrl(QStringLiteral("https://kelvolabs.example/"));
            spec.bundleID = app.bundleID;
            TestSupport::makeBundle(folder.filePath(QStringLiteral("Applications") + name),
                                    app.name + QStringLiteral(".app"), spec);
            apps.append(app);
        }
        TestSupport::writeBytes(folder.filePath(QStringLiteral("catalog%1.json").arg(name)),
                                CatalogApp::encodeCatalog(apps));
    }

    /// A model of the library of `count` apps that knows no release yet.
    std::unique_ptr<AppModel> freshLibraryModel(int count) {
        const QString name = QString::number(count);
        QFile::remove(folder.filePath(QStringLiteral("settings%1.json").arg(name)));
        return model(nullptr, name);
    }

    /// 5,000 bundles over the lookup folders: the catalog's 100 under other names in
    /// ~/Downloads, 4,900 other apps on the Desktop.
    void makeBundles() {
        TestSupport::BundleSpec spec;
        for (int i = 0; i < bundleCount; ++i) {
            const bool catalogApp = i < appCount;
            spec.bundleID = catalogApp ? QStringLiteral("labs.kelvo.bench.") + appID(i)
                                       : QStringLiteral("labs.other.app%1").arg(i);
            spec.version = QStringLiteral("1.0");
            TestSupport::makeBundle(
                QDir(home).filePath(catalogApp ? QStringLiteral("Downloads") : QStringLiteral("Desktop")),
                QStringLiteral("Renamed %1.app").arg(i), spec);
        }
    }

    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/kelvo-model-bench-XXXXXX")};
    QString home;
    HttpsTestServer server;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void refreshBench(Bench& bench) {
    auto model = bench.model();
    std::vector<double> seconds;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        runToEnd(model->refresh());
        seconds.push_back(timer.nsecsElapsed() / 1e9);
    }
    const double bound = 1.1 * std::ceil(appCount / 6.0) * std::chrono::duration<double>(feedLatency).count();
    std::printf(
        "refresh, %d feeds at %lld ms: median %.3f s, bound 1.1 x ceil(%d/6) x %lld ms = %.3f s, ratio "
        "%.2f (goal <= 1.00)\n",
        appCount, static_cast<long long>(feedLatency.count()), median(seconds), appCount,
        static_cast<long long>(feedLatency.count()), bound, median(seconds) / bound);
}

// The scan as it was before unchanged bundles were skipped: every Info.plist in the lookup
// folders read for the index, then each app's candidates read again.
double scanReadingEveryInfoPlist(const AppModel& model, const QStringList& folders,
                                 const QString& systemApplications) {
    QElapsedTimer timer;
    timer.start();
    QHash<QString, QString> index;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList(
                 {QStringLiteral("*.app")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
            const auto info = Platform::PropertyList::readDictionary(dir.filePath(name) +
                                                                     QStringLiteral("/Contents/Info.plist"));
            const auto id =
                info ? Platform::PropertyList::stringValue(*info, QStringLiteral("CFBundleIdentifier"))
                     : std::nullopt;
            if (id && !index.contains(*id))
                index.insert(*id, dir.filePath(name));
        }
    }
    for (const AppRecord* record : model.records()) {
        const QString name = record->app().name + QStringLiteral(".app");
        for (const QString& candidate : {QDir(systemApplications).filePath(name),
                                         QDir::home().filePath(QStringLiteral("Applications/") + name),
                                         index.value(record->app().bundleID)}) {
            if (InstalledApp::read(QUrl::fromLocalFile(candidate), record->app().bundleID))
                break;
        }
    }
    return timer.nsecsElapsed() / 1e6;
}

double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Gives every Info.plist under `folder` (bundles one level deep) a new time an hour or so
// ago, so that the next scan reads each again as it reads new bundles.
void changeEveryInfoPlist(const QString& folder, int round) {
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.app")}, QDir::Dirs)) {
        const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600 - round, 0}};
        ::utimensat(
            AT_FDCWD,
            QFile::encodeName(dir.filePath(name) + QStringLiteral("/Contents/Info.plist")).constData(), times,
            0);
    }
}

double processCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

struct Sample {
    double wallMs = 0;
    /// The process's CPU time: the scan's work, on whichever thread it ran.
    double cpuMs = 0;
    /// The GUI thread's share of it.
    double guiCpuMs = 0;
    quint64 reads = 0;
};

Sample medianOf(std::vector<Sample> samples) {
    std::vector<double> wall, cpu, gui;
    for (const Sample& sample : samples) {
        wall.push_back(sample.wallMs);
        cpu.push_back(sample.cpuMs);
        gui.push_back(sample.guiCpuMs);
    }
    return {median(wall), median(cpu), median(gui), samples.front().reads};
}

/// Watches no process: a scan's figures hold the scan alone. The pass over the processes that
/// follows every scan is measured on its own.
class UnwatchedApplications : public Platform::ApplicationMonitor {
public:
    void watchRunning() override {}
};

void scanBench(Bench& bench) {
    auto model = bench.model(std::make_shared<UnwatchedApplications>());
    bench.makeBundles();
    // Bundles on a disk are older than the two seconds in which a file's time may not tell a
    // change from the write before it.
    std::this_thread::sleep_for(2100ms);
    const auto timed = [](const std::function<void()>& work) {
        const quint64 before = Platform::PropertyList::readCount();
        const double cpu = processCpuMs();
        const double gui = threadCpuMs();
        QElapsedTimer timer;
        timer.start();
        work();
        return Sample{timer.nsecsElapsed() / 1e6, processCpuMs() - cpu, threadCpuMs() - gui,
                      Platform::PropertyList::readCount() - before};
    };
    const auto scan = [&] { return timed([&] { awaitTask(model->scanInstalled()); }); };
    const Platform::Workspace workspace(bench.folder.filePath(QStringLiteral("Applications")));
    const QString systemApplications = bench.folder.filePath(QStringLiteral("Applications"));
    const Sample first = scan();
    std::vector<Sample> repeated;
    for (int run = 0; run < 10; ++run)
        repeated.push_back(scan());
    // More first scans: every Info.plist changed, interleaved with the scan as it was before.
    std::vector<Sample> changed, before;
    for (int round = 1; round <= 3; ++round) {
        for (const QString& folder : workspace.lookupFolders())
            changeEveryInfoPlist(folder, round);
        changed.push_back(scan());
        before.push_back(
            timed([&] { scanReadingEveryInfoPlist(*model, workspace.lookupFolders(), systemApplications); }));
    }
    int found = 0;
    for (const AppRecord* record : model->records())
        found += record->installed().has_value();
    const Sample baseline = medianOf(before);
    const Sample again = medianOf(repeated);
    const Sample fresh = medianOf(changed);
    std::printf("scanInstalled, %d apps, %d bundles, %d copies found (times: wall until applied, the "
                "process's CPU, and the GUI thread's share of it):\n",
                appCount, bundleCount, found);
    std::printf(
        "  the scan before (every Info.plist read on the GUI thread, %llu reads): median %.1f ms, CPU "
        "%.1f ms\n",
        static_cast<unsigned long long>(baseline.reads), baseline.wallMs, baseline.cpuMs);
    std::printf(
        "  first scan over new bundles: %.1f ms, CPU %.1f ms (GUI %.1f ms), %llu reads; over changed "
        "bundles: median %.1f ms, CPU %.1f ms (GUI %.1f ms), %llu reads; CPU ratio to the scan before "
        "%.2f (goal <= 1.00)\n",
        first.wallMs, first.cpuMs, first.guiCpuMs, static_cast<unsigned long long>(first.reads), fresh.wallMs,
        fresh.cpuMs, fresh.guiCpuMs, static_cast<unsigned long long>(fresh.reads),
        fresh.cpuMs / baseline.cpuMs);
    std::printf(
        "  repeated scan over unchanged bundles: median %.1f ms, CPU %.1f ms (GUI %.1f ms), %llu reads "
        "(goal <= %.0f ms; the scan before: 140-185 ms on an idle machine)\n",
        again.wallMs, again.cpuMs, again.guiCpuMs, static_cast<unsigned long long>(again.reads),
        repeatScanGoalMs);

    std::vector<double> passes;
    std::size_t listed = 0;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        listed = Platform::RunningApplications::all().size();
        passes.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf(
        "  the pass over the processes after each scan (a worker thread, not the GUI's): median %.1f ms "
        "over %lld processes, %zu running from bundles\n",
        median(passes),
        static_cast<long long>(
            QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs).size()),
        listed);
}

double cpuOf(const std::function<void()>& work) {
    const double before = threadCpuMs();
    work();
    return threadCpuMs() - before;
}

// What every answer cost the list before it placed one record at a time: the kept records
// sorted again in full, names compared with the collator.
void sortAsBefore(QList<AppRecord*> records) {
    std::stable_sort(records.begin(), records.end(), [](const AppRecord* a, const AppRecord* b) {
        const bool aUpdate = a->hasUpdate();
        const bool bUpdate = b->hasUpdate();
        if (aUpdate != bUpdate)
            return aUpdate;
        return LocalizedText::compare(a->app().name, b->app().name) < 0;
    });
}

void firstCheckBench(Bench& bench) {
    std::printf("first release check against the later ones, every app installed, every feed an update "
                "(GUI thread CPU; goal: first <= 2 x later):\n");
    for (const int count : {100, 1000, 5000}) {
        bench.makeInstalledLibrary(count);
        // Bundles on a disk are older than the two seconds in which a file's time may not tell a
        // change from the write before it.
        std::this_thread::sleep_for(2100ms);
        // Each first check on a model of its own (its settings hold no release), median of three.
        std::unique_ptr<AppModel> model;
        std::vector<double> first, firstWall;
        QElapsedTimer wall;
        for (int run = 0; run < 3; ++run) {
            model = bench.freshLibraryModel(count);
            wall.restart();
            first.push_back(cpuOf([&] { awaitTask(model->refresh()); }));
            firstWall.push_back(wall.nsecsElapsed() / 1e6);
        }
        int updates = 0;
        for (const AppRecord* record : model->records())
            updates += record->hasUpdate();
        std::vector<double> later, laterWall;
        for (int run = 0; run < 3; ++run) {
            wall.restart();
            later.push_back(cpuOf([&] { awaitTask(model->refresh()); }));
            laterWall.push_back(wall.nsecsElapsed() / 1e6);
        }
        // The re-sorts the list made before, one per answer, over the records as they are now
        // (every one with an update: the later answers of a first check).
        const double resorts = cpuOf([&] {
            for (int answer = 0; answer < count; ++answer)
                sortAsBefore(model->records());
        });
        std::printf(
            "  N = %4d: first check median %8.1f ms CPU (%.0f ms wall, %d updates), later checks median "
            "%7.1f ms CPU (%.0f ms wall): ratio %.2f; the re-sort per answer before: %9.1f ms "
            "CPU more\n",
            count, median(first), median(firstWall), updates, median(later), median(laterWall),
            median(first) / median(later), resorts);
        std::fflush(stdout);
    }
}

void idleBench(Bench& bench, int seconds) {
    auto model = bench.model();
    model->start();
    runUntil([&] { return model->lastChecked().has_value(); });
    WakeCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    QElapsedTimer timer;
    timer.start();
    runUntil([&] { return timer.elapsed() >= seconds * 1000LL; });
    QCoreApplication::instance()->removeEventFilter(&counter);
    std::printf("idle model, %d s of real time: %d timer/notifier wake-ups, bound one per 60 s tick = %d\n",
                seconds, counter.wakeUps, seconds / 60 + 1);
}

} // namespace

int main(int argc, char** argv) {
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication application(argc, argv);
    TestSupport::installTestTrustAnchors();
    const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 180;
    Bench bench;
    refreshBench(bench);
    firstCheckBench(bench);
    scanBench(bench);
    idleBench(bench, idleSeconds);
    return 0;
}
