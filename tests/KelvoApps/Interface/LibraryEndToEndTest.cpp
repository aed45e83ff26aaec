// The library screen driven as a user drives it: install an app from the list against the
// loopback server, watch its phases and progress, see it installed, and open it.
#include "ViewFixture.h"

#include "support/FileHelpers.h"
#include "support/ZipWriter.h"

#include <QCryptographicHash>

#include <csignal>

using namespace ViewTesting;

namespace {

// Fixture that serves the echo archive from the loopback server in two halves, pausing between
// them while holdArchive is set, and kills any app the test launched.
class EndToEnd : public Views {
public:
    void SetUp() override {
        Views::SetUp();
        // The pattern accepts any /views/echo-<version>.zip path and serves whatever `archive`
        // holds, ignoring the captured version, so publishEcho must have filled `archive` before
        // the install asks for it.
        server.server().Get(R"(/views/echo-(.+)\.zip)", [this](const httplib::Request&,
                                                              httplib::Response& response) {
            // Taken by value into the provider, so every chunk of one response comes from the same
            // bytes.
            const QByteArray bytes = archive;
            // With its length, so that the download can report its progress.
            response.set_content_provider(size_t(bytes.size()), "application/zip",
                                          [this, bytes](size_t offset, size_t, httplib::DataSink& sink) {
                                              // Worked example: for a 10-byte archive half is 5;
                                              // the first call at offset 0 writes bytes 0..4, the
                                              // next call at offset 5 waits while held, then
                                              // writes bytes 5..9.
                                              const size_t half = size_t(bytes.size()) / 2;
                                              // Half the archive, then wait until the test lets the rest go.
                                              while (offset >= half && holdArchive && !server.isStopping())
                                                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                              // The length httplib offers is ignored: below the
                                              // half the write stops at the half, from the half on
                                              // it sends everything left, so one response takes at
                                              // most two writes.
                                              const size_t end = offset < half ? half : size_t(bytes.size());
                                              sink.write(bytes.constData() + offset, end - offset);
                                              // Returning true keeps the response open; httplib
                                              // calls again at the new offset until the declared
                                              // length has been written.
                                              return true;
                                          });
        });
    }

    // Clearing holdArchive first lets a provider still waiting at the half write the rest and
    // return before the base teardown runs.
    void TearDown() override {
        holdArchive = false;
        // pid is nonzero only after the launched app wrote its marker; SIGKILL ends its `exec
        // sleep 60` so it does not outlive the test.
        if (pid > 0)
            ::kill(pid, SIGKILL);
        Views::TearDown();
    }

    /// A signed "Kelvo Echo.app" 1.0 whose executable writes its process id to `marker` and
    /// stays running, zipped, with its feed.
    void publishEcho() {
        // The bundle ID comes from the first catalog entry, so writeCatalog must run before this;
        // at() throws on an empty catalog.
        TestSupport::BundleSpec spec;
        spec.bundleID = catalog.at(0).bundleID;
        spec.version = QStringLiteral("1.0");
        // The script writes its pid to a .part file and renames it, so the marker never appears
        // half written; exec keeps that pid as the running process.
        spec.executableContent =
            QStringLiteral("#!/bin/sh\necho $$ > '%1.part' && mv '%1.part' '%1'\nexec sleep 60\n")
                .arg(marker())
                .toUtf8();
        // Large enough that the download reports progress before it ends.
        spec.files.insert(QStringLiteral("Contents/Resources/padding"), QByteArray(4 << 20, 'x'));
        // The signed bundle is built under the test root and zipped beside it as source.zip with
        // "Kelvo Echo.app" at the archive's top.
        const QString source = root.filePath(QStringLiteral("source"));
        const QString bundle = TestSupport::makeSignedBundle(source, QStringLiteral("Kelvo Echo.app"), spec);
        TestSupport::ZipWriter zip(source + QStringLiteral(".zip"));
        zip.addTree(bundle, "Kelvo Echo.app");
        zip.finish();
        // Read after finish() so the served bytes and the SHA-256 digest in the release below
        // describe the same complete archive.
        archive = TestSupport::readBytes(source + QStringLiteral(".zip"));
        // Version, download URL on the configured download host, release notes and hex digest, in
        // that order.
        Release echo{
            QStringLiteral("1.0"),
            HttpsTestServer::url(QString::fromLatin1(KelvoBuildConfig::downloadHost),
                                 QStringLiteral("/views/echo-1.0.zip")),
            QStringLiteral("First release."),
            QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex())};
        publish(QStringLiteral("echo"), echo);
    }

    // The path the script's %1 receives; its existence signals that the app has started.
    QString marker() const { return root.filePath(QStringLiteral("echo.pid")); }

    QByteArray archive;
    // Atomic because the provider reads it on the server's thread while the test sets and clears
    // it.
    std::atomic<bool> holdArchive{false};
    pid_t pid = 0;
};

TEST_F(EndToEnd, InstallFromTheListAndOpen) {
    writeCatalog({app(QStringLiteral("echo"), QStringLiteral("Kelvo Echo"), QStringLiteral("Audio"),
                      QStringLiteral("Adds echo."))});
    publishEcho();
    makeModel();
    load(QStringLiteral("LibraryContent"), {{"model", QVariant::fromValue(model.get())}}, 1000, 700);
    AppRecord* echo = model->record(QStringLiteral("echo"));

    // Before the first check there is no release: Install is disabled.
    EXPECT_EQ(text("installButton"), QStringLiteral("Install"));
    EXPECT_FALSE(read("installButton", "enabled").toBool());
    model->startRefresh();
    ASSERT_TRUE(ModelTesting::waitUntil([&] { return !model->checking() && echo->release(); }));
    settle();
    ASSERT_TRUE(read("installButton", "enabled").toBool());
    EXPECT_EQ(text("versionLabel"), QStringLiteral("1.0"));

    // holdFeeds keeps the release check pending so the checking phase can be seen; holdArchive
    // will stop the download at its half.
    holdFeeds = true;
    holdArchive = true;
    click(QStringLiteral("installButton"));
    ASSERT_TRUE(ModelTesting::waitUntil([&] { return echo->phase() == InstallPhase::checking; }));
    settle();
    EXPECT_EQ(text("statusLine"), QStringLiteral("Checking release…"));
    EXPECT_TRUE(isShown("spinner"));
    EXPECT_TRUE(isShown("cancelButton"));
    // With nothing waiting, the active install alone counts as one in the queue.
    EXPECT_EQ(text("queueText"), QStringLiteral("· 1 in queue"));
    snapshot(QStringLiteral("Checking"));

    holdFeeds = false;
    // With feeds released the download begins and stalls at the half, so progress is above zero
    // yet below one.
    ASSERT_TRUE(ModelTesting::waitUntil([&] { return echo->downloadProgress().value_or(0) > 0; }));
    settle();
    EXPECT_EQ(text("statusLine"), QStringLiteral("Downloading & verifying…"));
    ASSERT_TRUE(isShown("progressCircle"));
    const double shownProgress = read("progressCircle", "value").toDouble();
    EXPECT_GT(shownProgress, 0.0);
    EXPECT_LT(shownProgress, 1.0);
    EXPECT_TRUE(read("progressCircle", "toolTip").toString().startsWith(QStringLiteral("Downloaded ")));
    snapshot(QStringLiteral("Downloading"));

    // The 60-second allowance covers the second half, verification and installation together.
    holdArchive = false;
    ASSERT_TRUE(ModelTesting::waitUntil([&] { return !model->activeID() && echo->installed(); },
                                        std::chrono::seconds(60)))
        << echo->operationError().value_or(QString()).toStdString();
    settle();
    EXPECT_EQ(text("openButton"), QStringLiteral("Open"));
    EXPECT_EQ(text("versionNote"), QStringLiteral("Up to date"));
    EXPECT_FALSE(isShown("queueText"));
    EXPECT_TRUE(QFileInfo::exists(systemApplications + QStringLiteral("/Kelvo Echo.app")));

    click(QStringLiteral("openButton"));
    ASSERT_TRUE(ModelTesting::waitUntil([&] { return QFileInfo::exists(marker()); }));
    // trimmed() drops the newline that echo writes after the pid.
    pid = TestSupport::readBytes(marker()).trimmed().toInt();
    ASSERT_GT(pid, 0);
    // Signal 0 sends nothing; kill returns 0 while the process exists and can be signalled.
    EXPECT_EQ(::kill(pid, 0), 0);
    EXPECT_EQ(echo->operationError(), std::nullopt);
}

} // namespace
