// The library model's speed, each figure beside a baseline measured or computed in the same
// run:
//
//   1. refresh() of 100 feeds, each answered after 50 ms, against the bound of six fetches in
//      flight: 1.1 × ceil(100 / 6) × 50 ms;
//   2. scanInstalled() over 100 catalog apps with 500 bundles in the lookup folders: its time
//      and its Info.plist reads, against one read per bundle plus the candidates per app
//      (and the 50,000 of one lookup walk per app);
//   3. an idle, started model over some minutes of real time: its timer and notifier
//      wake-ups, against one per 60 s tick.
#include "KelvoApps/Model/AppModel.h"
#include "KelvoBuildConfig.h"
#include "Platform/PropertyList.h"
#include "QuietDesktop.h"
#include "support/FileHelpers.h"
#include "support/HttpsTestServer.h"
#include "support/SignedBundles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int appCount = 100;
constexpr int bundleCount = 500;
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

    std::unique_ptr<AppModel> model() {
        AppModel::Environment environment;
        environment.network = server.sessionConfiguration();
        environment.settings =
            std::make_shared<Platform::SettingsStore>(folder.filePath(QStringLiteral("settings.json")));
        environment.loginItem = std::make_shared<QuietDesktop::NoLoginItem>();
        environment.alerts = std::make_shared<QuietDesktop::AnsweringAlerts>(1);
        environment.systemApplicationsFolder = folder.filePath(QStringLiteral("Applications"));
        environment.catalogFile = folder.filePath(QStringLiteral("catalog.json"));
        environment.account.network = server.sessionConfiguration();
        return std::make_unique<AppModel>(std::move(environment));
    }

    /// 500 bundles over the lookup folders: the catalog's 100 under other names in ~/Downloads,
    /// 400 other apps on the Desktop.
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

void scanBench(Bench& bench) {
    bench.makeBundles();
    auto model = bench.model();
    std::vector<double> seconds;
    quint64 reads = 0;
    for (int run = 0; run < 10; ++run) {
        const quint64 before = Platform::PropertyList::readCount();
        QElapsedTimer timer;
        timer.start();
        model->scanInstalled();
        seconds.push_back(timer.nsecsElapsed() / 1e9);
        reads = Platform::PropertyList::readCount() - before;
    }
    int found = 0;
    for (const AppRecord* record : model->records())
        found += record->installed().has_value();
    std::printf(
        "scanInstalled, %d apps, %d bundles: median %.1f ms, %llu Info.plist reads per scan "
        "(bound %d bundles + 4 x %d candidates = %d; one lookup walk per app would read %d), %d copies "
        "found\n",
        appCount, bundleCount, median(seconds) * 1000, static_cast<unsigned long long>(reads), bundleCount,
        appCount, bundleCount + 4 * appCount, appCount * bundleCount, found);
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
    scanBench(bench);
    idleBench(bench, idleSeconds);
    return 0;
}
