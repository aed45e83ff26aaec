#pragma once
// A newer hub for the hub's own update: the running hub is a bundle in a test folder
// (version 1.0), and the maker's web and download hosts serve a signed hub 2.0 on loopback.

#include "KelvoBuildConfig.h"
#include "Platform/MainBundle.h"
#include "support/FileHelpers.h"
#include "support/HttpsTestServer.h"
#include "support/SignedBundles.h"
#include "support/ZipWriter.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <string>

namespace InterfaceTest {

class HubRelease {
public:
    /// Makes "<folder>/Hub/Kelvo Hub.app" the running bundle and serves hub 2.0 from `server`.
    HubRelease(const QString& folder, HttpsTestServer& server) {
        TestSupport::BundleSpec running;
        running.bundleID = QStringLiteral("labs.kelvo.apps");
        running.version = QStringLiteral("1.0");
        running.executableName = QStringLiteral("Kelvo Hub");
        runningHub = TestSupport::makeBundle(folder + "/Hub", "Kelvo Hub.app", running);
        Platform::MainBundle::setPathForTesting(runningHub);

        TestSupport::BundleSpec newer = running;
        newer.version = QStringLiteral("2.0");
        const QString source = TestSupport::makeSignedBundle(folder + "/HubSource", "Kelvo Hub.app", newer);
        TestSupport::ZipWriter zip(folder + "/hub.zip");
        zip.addTree(source, "Kelvo Hub.app");
        zip.finish();
        auto archive =
            std::make_shared<std::string>(TestSupport::readBytes(folder + "/hub.zip").toStdString());
        const QJsonObject release{
            {"version", "2.0"},
            {"url", HttpsTestServer::url(QString::fromLatin1(KelvoBuildConfig::downloadHost), "/hub.zip")
                        .toString()},
            {"notes", "Notes"},
            {"sha256", TestSupport::hexDigest(QByteArray::fromStdString(*archive))}};
        auto feed = std::make_shared<std::string>(QJsonDocument(release).toJson().toStdString());
        server.server().Get("/kelvo-hub/latest.json",
                            [feed](const httplib::Request&, httplib::Response& res) {
                                res.set_content(*feed, "application/json");
                            });
        server.server().Get("/hub.zip", [archive](const httplib::Request&, httplib::Response& res) {
            res.set_content(*archive, "application/zip");
        });
    }
    ~HubRelease() { Platform::MainBundle::setPathForTesting(std::nullopt); }

    QString runningHub;
};

} // namespace InterfaceTest
