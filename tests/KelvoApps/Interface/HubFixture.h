/*
 * Extends the Views fixture with the hub's own update. SetUp makes a bundle of version 1.5 that
 * plays the running hub, points the main bundle at it, and adds two routes to the fixture's HTTPS
 * server: one for the feed and one for archives by version. publishHub builds a signed hub bundle
 * of a given version, zips it, and puts its archive and a feed entry where those routes read them,
 * under a mutex because the server answers on its own threads. checkHub runs one check to its end,
 * and holdHubDownload lets a test stall archive downloads until it is cleared or the server stops.
 */
#pragma once
// The hub's own update for view tests: the running hub played by a bundle in the test's
// folder, and its feed and signed archives served by the fixture's HTTPS server.

#include "ViewFixture.h"

#include "KelvoApps/Model/HubUpdate.h"
#include "Platform/MainBundle.h"

#include <QCryptographicHash>
#include <QJsonObject>

namespace ViewTesting {

class HubViews : public Views {
public:
    void SetUp() override {
        Views::SetUp();
        runningHub = TestSupport::makeBundle(root.filePath(QStringLiteral("Hub")),
                                             QStringLiteral("Kelvo Hub.app"), hubSpec(QStringLiteral("1.5")));
        Platform::MainBundle::setPathForTesting(runningHub);
        server.server().Get("/kelvo-hub/latest.json",
                            [this](const httplib::Request&, httplib::Response& response) {
                                std::lock_guard lock(hubMutex);
                                // Until publishHub is called, the feed answers 404.
                                if (hubFeed.empty())
                                    response.status = 404;
                                else
                                    response.set_content(hubFeed, "application/json");
                            });
        server.server().Get(
            R"(/hub-(.+)\.zip)", [this](const httplib::Request& request, httplib::Response& response) {
                QByteArray bytes;
                {
                    std::lock_guard lock(hubMutex);
                    // Copied under the lock, so the provider below reads its own bytes without
                    // holding the lock; an unknown version gives an empty archive.
                    bytes = hubArchives[request.matches[1].str()];
                }
                response.set_chunked_content_provider(
                    "application/zip", [this, bytes](size_t offset, httplib::DataSink& sink) {
                        // Polls every 5 ms while the hold is set, and gives up once the server is
                        // stopping so shutdown is not held up.
                        while (holdHubDownload && !server.isStopping())
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        // Writes everything from offset on in one call; the next call, with offset
                        // at the end, ends the body.
                        if (offset < size_t(bytes.size()))
                            sink.write(bytes.constData() + offset, size_t(bytes.size()) - offset);
                        else
                            sink.done();
                        return true;
                    });
            });
    }

    void TearDown() override {
        // Cleared first, so a held download finishes before the base fixture stops the server.
        holdHubDownload = false;
        Views::TearDown();
        Platform::MainBundle::setPathForTesting(std::nullopt);
    }

    static TestSupport::BundleSpec hubSpec(const QString& version) {
        TestSupport::BundleSpec spec;
        spec.bundleID = QStringLiteral("labs.kelvo.apps");
        spec.version = version;
        spec.executableName = QStringLiteral("Kelvo Hub");
        return spec;
    }

    /// Announces a signed hub of `version` in the feed, with a wrong checksum when asked.
    void publishHub(const QString& version, bool wrongChecksum = false) {
        const QString source = root.filePath(QStringLiteral("hub-source-") + version);
        const QString app =
            TestSupport::makeSignedBundle(source, QStringLiteral("Kelvo Hub.app"), hubSpec(version));
        TestSupport::ZipWriter zip(source + QStringLiteral(".zip"));
        zip.addTree(app, "Kelvo Hub.app");
        zip.finish();
        const QByteArray archive = TestSupport::readBytes(source + QStringLiteral(".zip"));
        // Sixty-four characters, the length of a hex SHA-256 digest, so only its value is wrong.
        const QString digest =
            wrongChecksum
                ? QString(64, u'0')
                : QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex());
        const QJsonObject release{
            {"version", version},
            {"url", HttpsTestServer::url(QString::fromLatin1(KelvoBuildConfig::downloadHost),
                                         QStringLiteral("/hub-%1.zip").arg(version))
                        .toString()},
            {"notes", "Notes"},
            {"sha256", digest}};
        std::lock_guard lock(hubMutex);
        hubArchives[version.toStdString()] = archive;
        // The feed names only the version published last; archives of earlier versions are still
        // served.
        hubFeed = QJsonDocument(release).toJson().toStdString();
    }

    HubUpdate& hub() { return *model->property("hubUpdate").value<HubUpdate*>(); }

    /// Runs one hub check to its end.
    void checkHub(bool manual, bool download) {
        hub().check(manual, download);
        // On timeout this ASSERT returns from checkHub only, not from the test that called it.
        ASSERT_TRUE(ModelTesting::waitUntil([&] { return !hub().checking(); }, std::chrono::seconds(60)));
        settle();
    }

    QString runningHub;
    std::atomic<bool> holdHubDownload{false};

private:
    std::mutex hubMutex;
    std::string hubFeed;
    std::map<std::string, QByteArray> hubArchives;
};

} // namespace ViewTesting
