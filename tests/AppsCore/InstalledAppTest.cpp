/*
 * Checks that InstalledApp::read accepts a bundle only when its Info.plist, in XML or binary form,
 * holds exactly the expected identifier and a string short version, and yields nothing otherwise.
 * The fixture writes Info.plist files into a per-test temporary folder through
 * Platform::PropertyList. Its read helper turns a local path into a file URL and passes it with
 * one fixed bundle ID. Other tests cover missing or non-regular Info.plist files, App Store
 * receipt detection, and a URL reached through a symbolic link being kept as given.
 */
#include "AppsCore/InstalledApp.h"
#include "Platform/PropertyList.h"
#include "support/CaseNames.h"
#include "support/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The only identifier any read accepts. The NotTheApp cases show that the match is exact,
// including letter case and trailing spaces.
const QString bundleID = QStringLiteral("labs.kelvo.audio");

enum class PlistFormat { xml, binary };

class InstalledAppTest : public ::testing::Test {
protected:
    // Makes "<folder>/<name>/Contents" with an Info.plist holding `info`; returns the bundle's path.
    QString makeBundle(const QString& name, const QVariantMap& info, PlistFormat format = PlistFormat::xml) {
        const QString bundle = folder.filePath(name);
        EXPECT_TRUE(QDir().mkpath(bundle + "/Contents"));
        const QString plist = bundle + "/Contents/Info.plist";
        if (format == PlistFormat::xml)
            Platform::PropertyList::writeXml(info, plist);
        else
            Platform::PropertyList::writeBinary(info, plist);
        return bundle;
    }

    // An invalid QVariant leaves its key out, so info(QVariant(), "1.0") gives a map with a bundle
    // name and version but no identifier. CFBundleName keeps the map from ever being empty.
    static QVariantMap info(const QVariant& identifier, const QVariant& version) {
        QVariantMap map{{"CFBundleName", "Kelvo Audio"}};
        if (identifier.isValid())
            map.insert("CFBundleIdentifier", identifier);
        if (version.isValid())
            map.insert("CFBundleShortVersionString", version);
        return map;
    }

    static std::optional<InstalledApp> read(const QString& path) {
        return InstalledApp::read(QUrl::fromLocalFile(path), bundleID);
    }

    // gtest makes a new fixture for each test, so each test gets its own empty folder.
    TemporaryFolder folder;
};

TEST_F(InstalledAppTest, ReadsXmlAndBinaryInfo) {
    for (const PlistFormat format : {PlistFormat::xml, PlistFormat::binary}) {
        // Both formats share one folder, so each gets its own bundle name.
        const QString name = format == PlistFormat::xml ? "Xml.app" : "Binary.app";
        const QString bundle = makeBundle(name, info(bundleID, "1.4.2"), format);
        const auto installed = read(bundle);
        ASSERT_TRUE(installed) << name.toStdString();
        EXPECT_EQ(installed->url, QUrl::fromLocalFile(bundle));
        EXPECT_EQ(installed->version, "1.4.2");
        // With no receipt under Contents, the bundle is not counted as an App Store copy.
        EXPECT_FALSE(installed->appStore);
    }
}

TEST_F(InstalledAppTest, KeepsAnyVersionTextUnparsed) {
    // The version is kept as written, including an empty string and non-numeric text; nothing
    // parses it.
    for (const QString version : {"1.4.2 (318)", "", "not a version"}) {
        const auto installed = read(makeBundle("Odd.app", info(bundleID, version)));
        ASSERT_TRUE(installed) << version.toStdString();
        EXPECT_EQ(installed->version, version);
    }
}

struct ForeignBundle {
    const char* description;
    QVariant identifier;
    QVariant version;
};

void PrintTo(const ForeignBundle& c, std::ostream* os) {
    *os << c.description;
}

// Joins the fixture with parameters so that each case can use makeBundle and read.
class NotTheApp : public InstalledAppTest, public ::testing::WithParamInterface<ForeignBundle> {};

TEST_P(NotTheApp, YieldsNothing) {
    const ForeignBundle c = GetParam();
    EXPECT_FALSE(read(makeBundle("Foreign.app", info(c.identifier, c.version)))) << c.description;
}

// The identifier must be a string equal to the expected one. The short version must be present and
// be a string; an integer or a real is rejected rather than converted.
INSTANTIATE_TEST_SUITE_P(
    Bundles, NotTheApp,
    ::testing::Values(ForeignBundle{"identifier differs in case", "labs.kelvo.Audio", "1.0"},
                      ForeignBundle{"another identifier", "labs.kelvo.video", "1.0"},
                      ForeignBundle{"identifier with a trailing space", "labs.kelvo.audio ", "1.0"},
                      ForeignBundle{"no identifier", QVariant(), "1.0"},
                      ForeignBundle{"identifier is a number", qint64(7), "1.0"},
                      ForeignBundle{"no short version", bundleID, QVariant()},
                      ForeignBundle{"short version is a number", bundleID, qint64(2)},
                      ForeignBundle{"short version is a real", bundleID, 1.5}),
    CaseNames::ByDescription());

// A Contents folder with no Info.plist, a bundle path that does not exist, and text that is not a
// property list all yield nothing.
TEST_F(InstalledAppTest, UnreadableInfoYieldsNothing) {
    const QString emptyFolder = folder.filePath("Empty.app");
    ASSERT_TRUE(QDir().mkpath(emptyFolder + "/Contents"));
    EXPECT_FALSE(read(emptyFolder));
    EXPECT_FALSE(read(folder.filePath("Missing.app")));

    const QString garbage = makeBundle("Garbage.app", info(bundleID, "1.0"));
    QFile plist(garbage + "/Contents/Info.plist");
    ASSERT_TRUE(plist.open(QIODevice::WriteOnly | QIODevice::Truncate));
    plist.write("CFBundleIdentifier = labs.kelvo.audio");
    plist.close();
    EXPECT_FALSE(read(garbage));
}

// A hostile bundle must not hang the scan: a FIFO blocks an open, and /dev/zero never ends.
TEST_F(InstalledAppTest, InfoThatIsNoRegularFileYieldsNothing) {
    const QString fifoBundle = folder.filePath("Fifo.app");
    ASSERT_TRUE(QDir().mkpath(fifoBundle + "/Contents"));
    // Opening a FIFO with no writer blocks, so read must decline it before opening or this test
    // hangs.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifoBundle + "/Contents/Info.plist").constData(), 0600), 0);
    EXPECT_FALSE(read(fifoBundle));

    const QString deviceBundle = folder.filePath("Device.app");
    ASSERT_TRUE(QDir().mkpath(deviceBundle + "/Contents"));
    // Reached through the link, the plist is a character device and not a regular file, and it
    // must still yield nothing.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), deviceBundle + "/Contents/Info.plist"));
    EXPECT_FALSE(read(deviceBundle));
}

// A receipt counts when "_MASReceipt/receipt" exists as a file, as a directory, or as a link to an
// existing file. A dangling link or an empty receipt folder does not count, so the check goes
// through links to see whether their target exists.
TEST_F(InstalledAppTest, AppStoreReceiptAsFileDirectoryOrLinkCounts) {
    const QString asFile = makeBundle("File.app", info(bundleID, "1.0"));
    ASSERT_TRUE(QDir().mkpath(asFile + "/Contents/_MASReceipt"));
    QFile receipt(asFile + "/Contents/_MASReceipt/receipt");
    ASSERT_TRUE(receipt.open(QIODevice::WriteOnly));
    receipt.close();

    const QString asDirectory = makeBundle("Directory.app", info(bundleID, "1.0"));
    ASSERT_TRUE(QDir().mkpath(asDirectory + "/Contents/_MASReceipt/receipt"));

    const QString asLink = makeBundle("Link.app", info(bundleID, "1.0"));
    ASSERT_TRUE(QDir().mkpath(asLink + "/Contents/_MASReceipt"));
    ASSERT_TRUE(
        QFile::link(asFile + "/Contents/_MASReceipt/receipt", asLink + "/Contents/_MASReceipt/receipt"));

    const QString danglingLink = makeBundle("Dangling.app", info(bundleID, "1.0"));
    ASSERT_TRUE(QDir().mkpath(danglingLink + "/Contents/_MASReceipt"));
    ASSERT_TRUE(QFile::link(folder.filePath("nowhere"), danglingLink + "/Contents/_MASReceipt/receipt"));

    const QString receiptFolderOnly = makeBundle("Folder.app", info(bundleID, "1.0"));
    ASSERT_TRUE(QDir().mkpath(receiptFolderOnly + "/Contents/_MASReceipt"));

    EXPECT_TRUE(read(asFile)->appStore);
    EXPECT_TRUE(read(asDirectory)->appStore);
    EXPECT_TRUE(read(asLink)->appStore);
    EXPECT_FALSE(read(danglingLink)->appStore);
    EXPECT_FALSE(read(receiptFolderOnly)->appStore);
}

// The URL comes back as given, not resolved to Real.app, and path() gives the link's local path.
TEST_F(InstalledAppTest, UrlThroughASymbolicLinkIsReturnedUnchanged) {
    const QString bundle = makeBundle("Real.app", info(bundleID, "1.0"));
    const QString link = folder.filePath("Linked.app");
    ASSERT_TRUE(QFile::link(bundle, link));
    const QUrl viaLink = QUrl::fromLocalFile(link);
    const auto installed = InstalledApp::read(viaLink, bundleID);
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->url, viaLink);
    EXPECT_EQ(installed->path(), link);
}

} // namespace
