#pragma once
// A library model on real parts for tests: a temporary HOME, temporary folder and system
// Applications folder, the real settings file, feeds served by the loopback HTTPS server,
// a clock the test moves, a scripted alert presenter and a login item kept in memory.

#include "KelvoApps/Background/Background.h"
#include "KelvoApps/Model/AppModel.h"
#include "KelvoApps/Model/Wakeup.h"
#include "KelvoBuildConfig.h"
#include "support/FileHelpers.h"
#include "support/HttpsTestServer.h"
#include "support/SignedBundles.h"
#include "support/TemporaryFolder.h"
#include "support/ZipWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <map>
#include <mutex>
#include <system_error>

namespace ModelTesting {

using namespace std::chrono_literals;

/// A monotonic clock that moves only when the test advances it.
class FakeClock : public KelvoApps::ModelClock {
public:
    Instant now() const override { return now_; }

    QCoro::Task<> sleep(std::chrono::nanoseconds duration, std::stop_token stop) override {
        requested_.push_back(duration);
        KelvoApps::Wakeup wakeup;
        sleepers_.push_back({now_ + duration, &wakeup});
        const KelvoApps::WakeOnStop wakeOnStop(wakeup, stop);
        if (duration <= 0ns)
            wakeup.fire();
        co_await wakeup.wait();
    }

    /// Moves time on and wakes every sleep whose end has come.
    void advance(std::chrono::nanoseconds by) {
        now_ += by;
        for (auto& sleeper : sleepers_) {
            if (sleeper.wakeup && sleeper.end <= now_)
                sleeper.wakeup->fire();
        }
        std::erase_if(sleepers_, [](const Sleeper& s) { return !s.wakeup || s.wakeup->fired(); });
    }

    /// How many sleeps wait now.
    int sleeping() const {
        return static_cast<int>(std::count_if(sleepers_.begin(), sleepers_.end(), [](const Sleeper& s) {
            return s.wakeup && !s.wakeup->fired();
        }));
    }
    const std::vector<std::chrono::nanoseconds>& requested() const { return requested_; }

private:
    struct Sleeper {
        Instant end;
        QPointer<KelvoApps::Wakeup> wakeup;
    };
    Instant now_{1000h};
    std::vector<Sleeper> sleepers_;
    std::vector<std::chrono::nanoseconds> requested_;
};

/// Answers alerts from a script; with no scripted answer the alert stays open until
/// answer() is called.
class ScriptedAlerts : public KelvoApps::AlertPresenter {
public:
    QCoro::Task<int> ask(KelvoApps::Alert alert) override {
        asked.push_back(alert);
        if (!answers.empty()) {
            const int answer = answers.front();
            answers.erase(answers.begin());
            co_return answer;
        }
        KelvoApps::Wakeup wakeup;
        open_ = &wakeup;
        co_await wakeup.wait();
        co_return held_;
    }
    /// Closes the open alert with button `index`.
    void answer(int index) {
        held_ = index;
        if (open_)
            open_->fire();
    }
    bool isOpen() const { return open_ && !open_->fired(); }

    std::vector<int> answers;
    std::vector<KelvoApps::Alert> asked;

private:
    QPointer<KelvoApps::Wakeup> open_;
    int held_ = -1;
};

/// A login item kept in memory; registering gives `afterRegister` or throws `failure`. The
/// model changes it on a worker: it notes each change and whether it ran on the main thread.
class MemoryLoginItem : public Platform::LoginItem {
public:
    struct Call {
        bool registering = false;
        bool onMainThread = false;
        friend bool operator==(const Call&, const Call&) = default;
    };

    Status status() const override {
        std::lock_guard lock(mutex_);
        return current;
    }
    void registerItem() override {
        std::lock_guard lock(mutex_);
        note(true);
        if (failure)
            throw std::system_error(*failure, std::generic_category(), "Cannot write the autostart entry");
        current = afterRegister;
    }
    void unregisterItem() override {
        std::lock_guard lock(mutex_);
        note(false);
        if (failure)
            throw std::system_error(*failure, std::generic_category(), "Cannot remove the autostart entry");
        current = Status::notRegistered;
    }
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    Status current = Status::notRegistered;
    Status afterRegister = Status::enabled;
    std::optional<int> failure;

private:
    void note(bool registering) {
        calls_.push_back({registering, QThread::currentThread() == QCoreApplication::instance()->thread()});
    }

    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

/// One feed served by the fixture.
struct Feed {
    int status = 200;
    QByteArray body;
};

/// Runs the event loop until `condition` holds (at most `timeout`).
template <typename Condition> bool waitUntil(Condition condition, std::chrono::milliseconds timeout = 20s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

/// Runs the event loop, moving `clock` on by `step` whenever a sleep waits, until
/// `condition` holds.
template <typename Condition>
bool advanceUntil(FakeClock& clock, std::chrono::nanoseconds step, Condition condition) {
    return waitUntil([&] {
        if (clock.sleeping() > 0)
            clock.advance(step);
        return condition();
    });
}

/// A started coroutine, kept alive until it ends; done() tells when it has.
class Started {
public:
    explicit Started(QCoro::Task<> task) : task_(std::move(task)) {
        task_.then([flag = done_] { *flag = true; });
    }
    bool done() const { return *done_; }
    bool waitForDone() {
        return waitUntil([this] { return done(); });
    }

private:
    std::shared_ptr<bool> done_ = std::make_shared<bool>(false);
    QCoro::Task<> task_;
};

/// Awaits `task` by running the event loop.
inline void run(QCoro::Task<> task) {
    Started started(std::move(task));
    ASSERT_TRUE(started.waitForDone());
}

class Library : public ::testing::Test {
public:
    void SetUp() override {
        home = root.filePath(QStringLiteral("home"));
        temporary = root.filePath(QStringLiteral("tmp"));
        systemApplications = root.filePath(QStringLiteral("Applications"));
        for (const QString& folder : {home, temporary, systemApplications})
            ASSERT_TRUE(QDir().mkpath(folder));
        oldHome = qgetenv("HOME");
        oldTmpdir = qgetenv("TMPDIR");
        qputenv("HOME", QFile::encodeName(home));
        qputenv("TMPDIR", QFile::encodeName(temporary));
        settings = std::make_shared<Platform::SettingsStore>(root.filePath(QStringLiteral("settings.json")));
        server.server().Get(R"(/feeds/(.+)\.json)",
                            [this](const httplib::Request& request, httplib::Response& response) {
                                serveFeed(QString::fromStdString(request.matches[1].str()), response);
                            });
        server.server().Get(R"(/apps/(.+))",
                            [this](const httplib::Request& request, httplib::Response& response) {
                                serveArchive(QString::fromStdString(request.matches[1].str()), response);
                            });
    }

    void TearDown() override {
        if (model) {
            model.reset();
            // A task of the model that goes is cancelled, but its job on the pool may still
            // be on its way out: no job may outlive the test and run into the process's end.
            if (!workers->waitForDone(60000))
                ADD_FAILURE() << "a job of the model still runs a minute after it went";
            QCoreApplication::processEvents();
        }
        qputenv("HOME", oldHome);
        qputenv("TMPDIR", oldTmpdir);
    }

    /// A catalog entry whose feed is served at /feeds/<id>.json on the audio host.
    static CatalogApp app(const QString& id, const QString& name,
                          const QString& category = QStringLiteral("Audio"),
                          const QString& summary = QStringLiteral("An app."),
                          std::optional<QString> bundleID = {}) {
        CatalogApp app;
        app.id = id;
        app.name = name;
        app.category = category;
        app.summary = summary;
        // Unique per test process: running apps are seen machine-wide, and tests run in parallel.
        app.bundleID = bundleID.value_or(
            QStringLiteral("labs.kelvo.test%1.").arg(QCoreApplication::applicationPid()) + id);
        app.manifestURL = HttpsTestServer::url(QString::fromLatin1(KelvoBuildConfig::audioHost),
                                               QStringLiteral("/feeds/") + id + QStringLiteral(".json"));
        app.websiteURL = QUrl(QStringLiteral("https://kelvolabs.example/") + id);
        return app;
    }

    /// A valid release of `version` on the download host.
    static Release release(const QString& version, const QString& sha256 = QString(64, u'a')) {
        return Release{version,
                       HttpsTestServer::url(QString::fromLatin1(KelvoBuildConfig::downloadHost),
                                            QStringLiteral("/apps/") + version + QStringLiteral(".zip")),
                       QStringLiteral("Notes"), sha256};
    }

    void writeCatalog(const QList<CatalogApp>& apps) {
        catalog = apps;
        ASSERT_TRUE(TestSupport::writeBytes(catalogFile(), CatalogApp::encodeCatalog(apps)));
    }
    QString catalogFile() const { return root.filePath(QStringLiteral("catalog.json")); }

    AppModel::Environment environment() {
        AppModel::Environment environment;
        environment.clock = clock;
        environment.workers = workers;
        environment.network = server.sessionConfiguration();
        environment.settings = settings;
        environment.loginItem = loginItem;
        environment.alerts = alerts;
        environment.systemApplicationsFolder = systemApplications;
        environment.systemLog = [this](const QString& line) { logLines.append(line); };
        environment.catalogFile = catalogFile();
        environment.account.network = server.sessionConfiguration();
        return environment;
    }

    AppModel& makeModel() { return makeModel(environment()); }
    AppModel& makeModel(AppModel::Environment environment) {
        if (!QFileInfo::exists(catalogFile()))
            writeCatalog(catalog);
        model = std::make_unique<AppModel>(std::move(environment));
        return *model;
    }

    /// Makes an installed copy `folder`/`name`.app of `bundleID` at `version`.
    QString install(const QString& folder, const QString& name, const QString& bundleID,
                    const QString& version, bool appStore = false) {
        TestSupport::BundleSpec spec;
        spec.bundleID = bundleID;
        spec.version = version;
        if (appStore)
            spec.files.insert(QStringLiteral("Contents/_MASReceipt/receipt"), "receipt");
        return TestSupport::makeBundle(folder, name + QStringLiteral(".app"), spec);
    }

    /// Serves `release` as the feed of app `id`.
    void publish(const QString& id, const Release& release) {
        setFeed(id, Feed{200, QJsonDocument(release.toJson()).toJson(QJsonDocument::Compact)});
    }
    void setFeed(const QString& id, Feed feed) {
        std::lock_guard lock(feedsMutex);
        feeds[id] = std::move(feed);
    }

    /// Publishes `version` of `app` as a real signed zip on the download host and returns
    /// the release (the feed is set too).
    Release publishSigned(const CatalogApp& app, const QString& version) {
        const QString source = root.filePath(QStringLiteral("source-%1-%2").arg(app.id, version));
        TestSupport::BundleSpec spec;
        spec.bundleID = app.bundleID;
        spec.version = version;
        const QString bundle = TestSupport::makeSignedBundle(source, app.name + QStringLiteral(".app"), spec);
        const QString zip = source + QStringLiteral(".zip");
        {
            TestSupport::ZipWriter writer(zip);
            writer.addTree(bundle, (app.name + QStringLiteral(".app")).toUtf8());
            writer.finish();
        }
        const QByteArray bytes = TestSupport::readBytes(zip);
        const QString name = app.id + u'-' + version + QStringLiteral(".zip");
        {
            std::lock_guard lock(feedsMutex);
            archives[name] = bytes;
        }
        const Release release{version,
                              HttpsTestServer::url(QString::fromLatin1(KelvoBuildConfig::downloadHost),
                                                   QStringLiteral("/apps/") + name),
                              QStringLiteral("Notes"), TestSupport::hexDigest(bytes)};
        publish(app.id, release);
        return release;
    }

    int archiveRequests() {
        std::lock_guard lock(feedsMutex);
        return archiveRequestCount;
    }

    /// Work folders the installer left in the temporary folder.
    QStringList workFolders() const {
        return QDir(temporary).entryList({QStringLiteral("kelvo-apps-*")}, QDir::AllEntries | QDir::Hidden);
    }

    int feedRequests(const QString& id) {
        std::lock_guard lock(feedsMutex);
        return requests[id];
    }
    int totalFeedRequests() {
        std::lock_guard lock(feedsMutex);
        int total = 0;
        for (const auto& [id, count] : requests)
            total += count;
        return total;
    }

    TemporaryFolder root;
    HttpsTestServer server;
    QString home;
    QString temporary;
    QString systemApplications;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<ScriptedAlerts> alerts = std::make_shared<ScriptedAlerts>();
    std::shared_ptr<MemoryLoginItem> loginItem = std::make_shared<MemoryLoginItem>();
    std::shared_ptr<Platform::SettingsStore> settings;
    QStringList logLines;
    QList<CatalogApp> catalog;
    /// The model's pool, as large as the hub's.
    std::shared_ptr<QThreadPool> workers =
        KelvoApps::makeWorkerPool(std::max(8, QThread::idealThreadCount()));
    std::unique_ptr<AppModel> model;

    /// Feed requests wait while this is set (to hold fetches in flight).
    std::atomic<bool> holdFeeds{false};
    /// Archive downloads send half and then wait while this is set.
    std::atomic<bool> holdDownloads{false};
    std::atomic<int> downloadsWaiting{0};
    std::atomic<int> inFlight{0};
    std::atomic<int> peakInFlight{0};

private:
    void serveFeed(const QString& id, httplib::Response& response) {
        const int now = ++inFlight;
        int peak = peakInFlight.load();
        while (now > peak && !peakInFlight.compare_exchange_weak(peak, now)) {
        }
        while (holdFeeds && !server.isStopping())
            std::this_thread::sleep_for(5ms);
        Feed feed{404, {}};
        {
            std::lock_guard lock(feedsMutex);
            ++requests[id];
            if (const auto it = feeds.find(id); it != feeds.end())
                feed = it->second;
        }
        response.status = feed.status;
        response.set_content(feed.body.toStdString(), "application/json");
        --inFlight;
    }

    void serveArchive(const QString& name, httplib::Response& response) {
        QByteArray bytes;
        {
            std::lock_guard lock(feedsMutex);
            ++archiveRequestCount;
            if (const auto it = archives.find(name); it != archives.end())
                bytes = it->second;
        }
        if (bytes.isEmpty()) {
            response.status = 404;
            return;
        }
        response.set_content_provider(size_t(bytes.size()), "application/zip",
                                      [this, bytes](size_t offset, size_t, httplib::DataSink& sink) {
                                          const size_t half = size_t(bytes.size()) / 2;
                                          if (offset >= half && holdDownloads) {
                                              ++downloadsWaiting;
                                              while (holdDownloads && !server.isStopping() &&
                                                     sink.is_writable())
                                                  std::this_thread::sleep_for(5ms);
                                              --downloadsWaiting;
                                          }
                                          const size_t end = offset < half ? half : size_t(bytes.size());
                                          return sink.write(bytes.constData() + offset, end - offset);
                                      });
    }

    QByteArray oldHome;
    QByteArray oldTmpdir;
    std::mutex feedsMutex;
    std::map<QString, Feed> feeds;
    std::map<QString, int> requests;
    std::map<QString, QByteArray> archives;
    int archiveRequestCount = 0;
};

/// A library of three catalog apps: notes, clips and tunes.
class ThreeAppLibrary : public Library {
public:
    void SetUp() override {
        Library::SetUp();
        notes = app(QStringLiteral("notes"), QStringLiteral("Kelvo Notes"));
        clips = app(QStringLiteral("clips"), QStringLiteral("Kelvo Clips"));
        tunes = app(QStringLiteral("tunes"), QStringLiteral("Kelvo Tunes"));
        writeCatalog({notes, clips, tunes});
    }
    AppRecord* record(const CatalogApp& app) { return model->record(app.id); }

    CatalogApp notes, clips, tunes;
};

} // namespace ModelTesting

namespace ModelTesting {

/// A real process running from an app bundle: a copy of sleep(1) as the bundle's executable.
class RunningChild {
public:
    /// Starts the bundle at `bundle` (made by Library::install). With `ignoreTerminate` the
    /// process ignores SIGTERM, as an app that refuses to quit.
    explicit RunningChild(const QString& bundle, bool ignoreTerminate = false) {
        const QString executable = bundle + QStringLiteral("/Contents/MacOS/Sample");
        QFile::remove(executable);
        if (!QFile::copy(QStringLiteral("/bin/sleep"), executable))
            throw std::runtime_error("cannot copy sleep");
        QFile::setPermissions(executable, QFile::permissions(executable) | QFileDevice::ExeOwner);
        if (ignoreTerminate)
            process_.setChildProcessModifier([] { ::signal(SIGTERM, SIG_IGN); });
        process_.start(executable, {QStringLiteral("600")});
        if (!process_.waitForStarted())
            throw std::runtime_error("cannot start the child");
    }
    ~RunningChild() { stop(); }

    qint64 processIdentifier() const { return process_.processId(); }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        process_.waitForFinished();
    }
    /// Waits until the process has ended on its own (e.g. after SIGTERM).
    /// waitForFinished() is false for a process whose end the event loop has already seen.
    bool waitForEnd() { return process_.state() == QProcess::NotRunning || process_.waitForFinished(10000); }

private:
    QProcess process_;
};

} // namespace ModelTesting
