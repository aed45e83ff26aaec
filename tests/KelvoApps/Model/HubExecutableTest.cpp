// Runs the hub executable built into the hub bundle of the build tree.
#include "AppsCore/CatalogApp.h"
#include "support/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// The path is pasted together at compile time from a directory the build defines; the listing test
// asserts the file exists before it runs it.
const QString hubExecutable = QStringLiteral(KELVO_HUB_EXECUTABLE_DIR "/Kelvo Hub");

struct HubRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the program with no arguments and waits with no timeout. A crash or other abnormal exit
// is reported as -1, so it cannot pass for a real status such as 0 or 1. Both streams are decoded
// as UTF-8.
HubRun runHub(const QString& program) {
    QProcess process;
    process.start(program, {});
    EXPECT_TRUE(process.waitForFinished(-1)) << program.toStdString();
    return HubRun{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                  QString::fromUtf8(process.readAllStandardOutput()),
                  QString::fromUtf8(process.readAllStandardError())};
}

// The hub's output is compared with the catalog decoded from the source tree. This keeps the test
// in step with catalog.json whenever its entries change.
TEST(HubExecutable, ListsTheCatalogFromItsResourceBundle) {
    ASSERT_TRUE(QFile::exists(hubExecutable));
    QFile catalogFile(QStringLiteral(KELVO_SOURCE_DIR "/src/KelvoApps/Resources/catalog.json"));
    ASSERT_TRUE(catalogFile.open(QIODevice::ReadOnly));
    const auto catalog = CatalogApp::decodeCatalog(catalogFile.readAll());

    const HubRun run = runHub(hubExecutable);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    QStringList expected;
    for (const CatalogApp& app : catalog)
        expected.append(app.name + "\tNot installed");
    EXPECT_EQ(run.out.split('\n', Qt::SkipEmptyParts), expected);
}

// A copy of the hub in a bundle of its own under `folder`, with `catalog` as its catalog
// resource unless it is null (then the bundle has no resource bundle at all).
QString hubCopy(const TemporaryFolder& folder, const QByteArray& catalog) {
    // Only Contents/MacOS and, when a catalog is given, Contents/Resources are made. That is just
    // enough for the copy to look for its resource bundle inside its own bundle.
    const QString bundle = folder.filePath("Kelvo Hub.app");
    EXPECT_TRUE(QDir().mkpath(bundle + "/Contents/MacOS"));
    const QString copy = bundle + "/Contents/MacOS/Kelvo Hub";
    EXPECT_TRUE(QFile::copy(hubExecutable, copy));
    if (!catalog.isNull()) {
        const QString resources = bundle + "/Contents/Resources/KelvoApps_KelvoApps.bundle/Resources";
        EXPECT_TRUE(QDir().mkpath(resources));
        QFile file(resources + "/catalog.json");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(catalog);
    }
    return copy;
}

TEST(HubExecutable, StopsWithoutItsResourceBundle) {
    TemporaryFolder folder;
    const HubRun run = runHub(hubCopy(folder, QByteArray()));
    EXPECT_EQ(run.exitCode, 1);
    // With a null catalog no Resources folder exists. The hub is then expected to print only this
    // line to standard error, write nothing to standard output and exit with 1.
    EXPECT_EQ(run.err, "unable to find bundle named KelvoApps_KelvoApps\n");
    EXPECT_EQ(run.out, "");
}

TEST(HubExecutable, StopsWithTheDecodingErrorOfABadCatalog) {
    TemporaryFolder folder;
    // The single entry has only an id, so decoding fails. The decoder's message, with its
    // typographic apostrophe, is expected on standard error.
    const HubRun run = runHub(hubCopy(folder, R"([{"id":"kelvo-audio"}])"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, QString::fromUtf16(u"The data couldn\u2019t be read because it is missing.\n"));
    EXPECT_EQ(run.out, "");
}

} // namespace
