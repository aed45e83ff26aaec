// SIGTERM while an app is being swapped into place: the process ends only once the swap is
// over and the installed app is complete.
#include "ShellFixture.h"
#include "support/FileHelpers.h"
#include "support/ZipWriter.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTimer>

#include <csignal>

namespace {

using namespace std::chrono_literals;
using ModelTesting::waitUntil;

/// What the installed bundle looks like when the process is allowed to end.
struct Snapshot {
    // Set to "1.5" when the plist holds that string, otherwise "1.0"; it stays empty if the plist
    // can't be opened.
    QString version;
    qint64 payloadSize = -1;
    // Staging or backup entries found beside the installed app while the swap runs.
    QStringList sideFolders;
};

class QuitDuringSwapTest : public InterfaceTest::Shell {
protected:
    // 48 MiB is 50,331,648 bytes, a multiple of 4, so the quint32 fill covers every byte.
    static constexpr qint64 payloadSize = 48 * 1024 * 1024;

    // Side folders are read from systemApplications whatever bundle is passed.
    Snapshot snapshot(const QString& bundle) const {
        Snapshot shot;
        QFile plist(bundle + "/Contents/Info.plist");
        if (plist.open(QIODevice::ReadOnly))
            shot.version =
                QString::fromUtf8(plist.readAll()).contains("<string>1.5</string>") ? "1.5" : "1.0";
        shot.payloadSize = QFileInfo(bundle + "/Contents/Resources/payload.bin").size();
        for (const QString& entry :
             QDir(systemApplications).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            // A name counts if it starts with ".kelvo-stage-" or ends with ".kelvo-backup".
            if (entry.startsWith(".kelvo-stage-") || entry.endsWith(".kelvo-backup"))
                shot.sideFolders.append(entry);
        }
        return shot;
    }
};

TEST_F(QuitDuringSwapTest, SigtermDuringTheSwapEndsTheProcessOnlyWithACompleteApp) {
    QByteArray payload(payloadSize, Qt::Uninitialized);
    // The fill writes payload.size() / 4 = 12,582,912 random words, so the archive can't shrink
    // much under compression.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(payload.data()), payload.size() / 4);
    TestSupport::BundleSpec newer;
    newer.bundleID = bundleID("slow");
    newer.version = QStringLiteral("1.5");
    newer.files.insert(QStringLiteral("Contents/Resources/payload.bin"), payload);
    const QString source = TestSupport::makeSignedBundle(root.filePath("source"), "Kelvo Slow.app", newer);
    TestSupport::ZipWriter zip(root.filePath("slow.zip"));
    zip.addTree(source, "Kelvo Slow.app");
    zip.finish();
    const auto archive =
        std::make_shared<std::string>(TestSupport::readBytes(root.filePath("slow.zip")).toStdString());
    server.server().Get("/big/slow.zip", [archive](const httplib::Request&, httplib::Response& res) {
        res.set_content(*archive, "application/zip");
    });
    writeCatalog({app("slow", "Kelvo Slow")});
    // The published digest is taken over the exact bytes the handler serves.
    publish("slow", Release{"1.5",
                            HttpsTestServer::url(QString::fromLatin1(KelvoBuildConfig::downloadHost),
                                                 "/big/slow.zip"),
                            "Notes", TestSupport::hexDigest(QByteArray::fromStdString(*archive))});
    // Version 1.0 is installed, so the published 1.5 is an update that must be swapped in.
    const QString installed = install(systemApplications, "Kelvo Slow", bundleID("slow"), "1.0");

    handleSystemQuit = true;
    std::optional<Snapshot> atTermination;
    // Records the bundle's state at the moment termination is handled, which is what the
    // expectations below check.
    onTerminate = [&] { atTermination = snapshot(installed); };
    start();
    ASSERT_TRUE(checkEnded());

    // Signal the process as soon as the staged copy appears beside the installed app.
    bool signalled = false;
    QTimer watch;
    // Polls every millisecond; the signalled flag makes sure SIGTERM is raised only once.
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!signalled && !snapshot(installed).sideFolders.isEmpty()) {
            signalled = true;
            ::raise(SIGTERM);
        }
    });
    watch.start();
    shellModel().requestInstall(shellModel().record("slow"));
    // Allows up to 60 seconds for exactly one termination.
    const bool ended = waitUntil([&] { return terminations == 1; }, 60s);
    watch.stop();
    // The failure message carries the record's error and status to show where the install stopped.
    ASSERT_TRUE(ended) << "signalled " << signalled << "; "
                       << shellModel().record("slow")->operationError().value_or("no error").toStdString()
                       << "; " << shellModel().record("slow")->status().toStdString();

    ASSERT_TRUE(signalled) << "the swap was never seen";
    ASSERT_TRUE(atTermination);
    // No stage or backup may remain, and the version and full payload size prove the swap
    // finished.
    EXPECT_TRUE(atTermination->sideFolders.isEmpty()) << atTermination->sideFolders.join(", ").toStdString();
    EXPECT_EQ(atTermination->version, "1.5") << "the swap under way was finished";
    EXPECT_EQ(atTermination->payloadSize, payloadSize);
    EXPECT_TRUE(alerts->asked.empty()) << "a signal asks nobody";
}

} // namespace
