/*
 * Tests AppStoreListing::decodeList on JSON arrays built by two small helpers, and what a decoded
 * listing then offers. One parameterized suite checks every field of single good listings. Another
 * checks that one bad listing fails the whole array with a DecodingError of the expected kind.
 * Further tests cover the store addresses and the platform enumeration. The QR code is scanned by
 * the external zbarimg tool and its pixel grid is inspected. A last test decodes the shipped
 * resource file and checks its icons.
 */
#include "AppsCore/AppStoreListing.h"
#include "AppsCore/DecodingError.h"
#include "support/CaseNames.h"
#include "support/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>

namespace {

using Platform = AppStoreListing::Platform;

// Name and summary are fixed; id and platforms are pasted in as raw JSON text. This lets callers
// pass ids such as "\"42\"", "null" or "[42]", and an empty platforms text yields an empty array.
QByteArray listing(const QByteArray& id, const QByteArray& platforms) {
    return "{\"id\": " + id +
           ", \"name\": \"Kelvo Scan\", \"summary\": \"Scan documents.\", \"platforms\": [" + platforms +
           "]}";
}

// An empty list gives "[]".
QByteArray arrayOf(std::initializer_list<QByteArray> listings) {
    QByteArrayList parts(listings);
    return '[' + parts.join(",\n") + ']';
}

// One decodable input and what it must yield; `mobile` says whether hasMobileVersion is true and a
// QR code exists.
struct GoodCase {
    const char* description;
    QByteArray json;
    qint64 id;
    QList<Platform> platforms;
    bool mobile;
};

// Lets GoogleTest name a failing case by its description rather than by the struct's bytes.
void PrintTo(const GoodCase& c, std::ostream* os) {
    *os << c.description;
}

class AppStoreListingDecoding : public ::testing::TestWithParam<GoodCase> {};

TEST_P(AppStoreListingDecoding, DecodesIdAndPlatformsExactly) {
    const GoodCase c = GetParam();
    const auto listings = AppStoreListing::decodeList(c.json);
    // Exactly one listing is expected, so a decoder that split or merged objects fails here.
    ASSERT_EQ(listings.size(), 1);
    const AppStoreListing& l = listings[0];
    EXPECT_EQ(l.id, c.id);
    EXPECT_EQ(l.name, "Kelvo Scan");
    EXPECT_EQ(l.summary, "Scan documents.");
    EXPECT_EQ(l.platforms, c.platforms);
    EXPECT_EQ(l.hasMobileVersion(), c.mobile);
    EXPECT_EQ(l.qrCode().has_value(), c.mobile);
    // For id 42 the path must be "/app/id42".
    EXPECT_EQ(l.webURL().path(), "/app/id" + QString::number(c.id));
}

// `mobile` is true whenever an iPad or iPhone platform is present. 9007199254740993 is 2^53 + 1,
// which a double rounds to 2^53, so ids must be read as integers. In the last case the escaped key
// counts as "id" and the later id wins. Ids nested in other values and brackets inside strings are
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppStoreListingDecoding,
    ::testing::Values(
        GoodCase{"mac only", arrayOf({listing("42", "\"mac\"")}), 42, {Platform::mac}, false},
        GoodCase{"iPad only", arrayOf({listing("42", "\"ipad\"")}), 42, {Platform::ipad}, true},
        GoodCase{"iPhone only", arrayOf({listing("42", "\"iphone\"")}), 42, {Platform::iphone}, true},
        GoodCase{"empty platforms", arrayOf({listing("42", "")}), 42, {}, false},
        GoodCase{"platforms keep the file order",
                 arrayOf({listing("7", "\"ipad\", \"mac\", \"iphone\"")}),
                 7,
                 {Platform::ipad, Platform::mac, Platform::iphone},
                 true},
        GoodCase{"byte order mark and white space around the id",
                 "\xEF\xBB\xBF\r\n[ {\"id\"\t:\n 12 ,\"name\":\"Kelvo Scan\",\"summary\":\"Scan documents.\","
                 "\"platforms\":[\"mac\"]} ]\n",
                 12,
                 {Platform::mac},
                 false},
        GoodCase{"negative id", arrayOf({listing("-17", "\"mac\"")}), -17, {Platform::mac}, false},
        GoodCase{"largest id",
                 arrayOf({listing("9223372036854775807", "\"mac\"")}),
                 std::numeric_limits<qint64>::max(),
                 {Platform::mac},
                 false},
        GoodCase{"smallest id",
                 arrayOf({listing("-9223372036854775808", "\"mac\"")}),
                 std::numeric_limits<qint64>::min(),
                 {Platform::mac},
                 false},
        GoodCase{"id a double cannot hold",
                 arrayOf({listing("9007199254740993", "\"mac\"")}),
                 9007199254740993,
                 {Platform::mac},
                 false},
        GoodCase{"escaped key, repeated key and other keys",
                 "[{\"\\u0069d\": 1, \"id\": 9007199254740995, \"extra\": [1, {\"id\": 3}], \"note\": \"a "
                 "\\\"quoted\\\" ] }, text\", \"name\": \"Kelvo "
                 "Scan\", \"summary\": \"Scan documents.\", \"platforms\": [\"mac\"]}]",
                 9007199254740995,
                 {Platform::mac},
                 false}),
    CaseNames::ByDescription());

// One input that must not decode, and the error kind it must raise.
struct BadCase {
    const char* description;
    QByteArray json;
    DecodingError::Kind kind;
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.description;
}

class AppStoreListingDecodingFailure : public ::testing::TestWithParam<BadCase> {};

TEST_P(AppStoreListingDecodingFailure, FailsTheWholeArray) {
    const BadCase c = GetParam();
    try {
        AppStoreListing::decodeList(c.json);
        // Reaching this line means decodeList returned instead of throwing.
        FAIL() << c.description << " decoded";
    } catch (const DecodingError& error) {
        // On a wrong kind, the error's detail text is printed to show what the decoder complained
        // about.
        EXPECT_EQ(error.kind(), c.kind) << c.description << ": " << error.detail().toStdString();
    }
}

// Put first in several bad cases, so a valid listing before a bad one still yields no partial
// result.
const QByteArray good = listing("1", "\"mac\"");

// Unknown or differently cased platform names, ids with a fraction, an exponent or outside the
// qint64 range give dataCorrupted, even the whole value 42.0. A wrong JSON type gives
// typeMismatch, null gives valueNotFound, and a missing key gives keyNotFound.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppStoreListingDecodingFailure,
    ::testing::Values(
        BadCase{"unknown platform after a good listing", arrayOf({good, listing("2", "\"mac\", \"watch\"")}),
                DecodingError::Kind::dataCorrupted},
        BadCase{"platform in another case", arrayOf({listing("2", "\"Mac\"")}),
                DecodingError::Kind::dataCorrupted},
        BadCase{"platform is a number", arrayOf({listing("2", "1")}), DecodingError::Kind::typeMismatch},
        BadCase{"string id", arrayOf({good, listing("\"42\"", "\"mac\"")}),
                DecodingError::Kind::typeMismatch},
        BadCase{"fractional id", arrayOf({listing("42.5", "\"mac\"")}), DecodingError::Kind::dataCorrupted},
        BadCase{"id with a zero fraction", arrayOf({listing("42.0", "\"mac\"")}),
                DecodingError::Kind::dataCorrupted},
        BadCase{"id with an exponent", arrayOf({listing("42e0", "\"mac\"")}),
                DecodingError::Kind::dataCorrupted},
        BadCase{"id one beyond 64 bits", arrayOf({listing("9223372036854775808", "\"mac\"")}),
                DecodingError::Kind::dataCorrupted},
        BadCase{"id one below 64 bits", arrayOf({listing("-9223372036854775809", "\"mac\"")}),
                DecodingError::Kind::dataCorrupted},
        BadCase{"id far beyond 64 bits", arrayOf({listing("123456789012345678901234567890", "\"mac\"")}),
                DecodingError::Kind::dataCorrupted},
        BadCase{"id is null", arrayOf({listing("null", "\"mac\"")}), DecodingError::Kind::valueNotFound},
        BadCase{"id is an array", arrayOf({listing("[42]", "\"mac\"")}), DecodingError::Kind::typeMismatch},
        BadCase{"no id", "[{\"name\": \"A\", \"summary\": \"B\", \"platforms\": []}]",
                DecodingError::Kind::keyNotFound},
        BadCase{"no platforms", "[{\"id\": 1, \"name\": \"A\", \"summary\": \"B\"}]",
                DecodingError::Kind::keyNotFound},
        BadCase{"platforms is a string",
                "[{\"id\": 1, \"name\": \"A\", \"summary\": \"B\", \"platforms\": \"mac\"}]",
                DecodingError::Kind::typeMismatch},
        BadCase{"no summary", "[{\"id\": 1, \"name\": \"A\", \"platforms\": []}]",
                DecodingError::Kind::keyNotFound},
        BadCase{"name is a number", "[{\"id\": 1, \"name\": 5, \"summary\": \"B\", \"platforms\": []}]",
                DecodingError::Kind::typeMismatch},
        BadCase{"listing is a number", "[1]", DecodingError::Kind::typeMismatch},
        BadCase{"top level is an object", good, DecodingError::Kind::typeMismatch},
        BadCase{"not JSON", "[{\"id\": 1", DecodingError::Kind::dataCorrupted}),
    CaseNames::ByDescription());

TEST(AppStoreListing, EmptyArrayDecodesToNoListings) {
    // White space around an empty array is accepted.
    EXPECT_TRUE(AppStoreListing::decodeList(" [ ] ").isEmpty());
}

TEST(AppStoreListing, Id42AddressesTheStorePageOnTheWebAndInTheMacAppStore) {
    const AppStoreListing l = AppStoreListing::decodeList(arrayOf({listing("42", "\"mac\"")})).at(0);
    EXPECT_EQ(l.webURL().toString(), "https://apps.apple.com/app/id42");
    // The Mac link differs from the web address only in its scheme.
    EXPECT_EQ(l.macURL().toString(), "macappstore://apps.apple.com/app/id42");
    EXPECT_TRUE(l.webURL().isValid());
    EXPECT_TRUE(l.macURL().isValid());
}

TEST(AppStoreListing, PlatformsInDisplayOrderWithTitlesAndRawValues) {
    QStringList titles, raw;
    // Each raw value must map back to its own platform.
    for (const Platform p : AppStoreListing::allCases) {
        titles << AppStoreListing::title(p);
        raw << AppStoreListing::rawValue(p);
        EXPECT_EQ(AppStoreListing::platform(AppStoreListing::rawValue(p)), p);
    }
    EXPECT_EQ(titles, QStringList({"Mac", "iPhone", "iPad"}));
    EXPECT_EQ(raw, QStringList({"mac", "iphone", "ipad"}));
    // An unknown raw value gives no platform rather than a default.
    EXPECT_EQ(AppStoreListing::platform("tv"), std::nullopt);
    // Platform works as a QSet key, and a repeated value counts once.
    EXPECT_EQ(QSet<Platform>({Platform::mac, Platform::ipad, Platform::mac}).size(), 2);
}

// Reads a QR code the way a phone would: with a real decoder, from a picture on a white ground.
QString scanned(const QImage& code) {
    // A 48-pixel white margin on each side gives the reader a quiet zone around the code.
    QImage page(code.width() + 96, code.height() + 96, QImage::Format_RGB32);
    page.fill(Qt::white);
    for (int y = 0; y < code.height(); ++y)
        for (int x = 0; x < code.width(); ++x)
            page.setPixel(x + 48, y + 48, code.pixel(x, y));
    TemporaryFolder folder;
    const QString file = folder.filePath("code.png");
    if (!page.save(file))
        return "(not saved)";
    QProcess zbar;
    // Every symbology but QR is disabled, and raw output gives just the decoded text.
    zbar.start("zbarimg", {"--quiet", "--raw", "-Sdisable", "-Sqrcode.enable", file});
    // Returns a marker string with zbarimg's error output instead of failing, so the comparison
    // below shows why the scan failed.
    if (!zbar.waitForFinished(30000) || zbar.exitCode() != 0)
        return "(not decoded: " + QString::fromUtf8(zbar.readAllStandardError()) + ")";
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

TEST(AppStoreListingQrCode, AReaderDecodesTheWebAddressNeverTheMacLink) {
    // The ids range up to the largest qint64, the longest address a listing can have.
    for (const QByteArray& id :
         {QByteArray("42"), QByteArray("6450112204"), QByteArray("9223372036854775807")}) {
        const AppStoreListing l =
            AppStoreListing::decodeList(arrayOf({listing(id, "\"mac\", \"iphone\"")})).at(0);
        const auto code = l.qrCode();
        ASSERT_TRUE(code) << id.constData();
        const QString text = scanned(*code);
        EXPECT_EQ(text, l.webURL().toString()) << id.constData();
        // The code must carry the web address, which a phone can open, not the Mac-only link.
        EXPECT_NE(text, l.macURL().toString());
    }
}

TEST(AppStoreListingQrCode, DarkModulesOfSixBySixPixelsOnALightGround) {
    const auto code = AppStoreListing::decodeList(arrayOf({listing("42", "\"ipad\"")})).at(0).qrCode();
    ASSERT_TRUE(code);
    const QImage image = *code;
    ASSERT_EQ(image.width(), image.height());
    // Modules are 6 pixels wide, so a side that is not a multiple of 6 means a stretched or
    // cropped grid.
    ASSERT_EQ(image.width() % 6, 0);
    // A one-module light border, then the finder pattern: a dark run of seven modules.
    EXPECT_EQ(qGray(image.pixel(0, 0)), 255);
    int run = 0;
    // Counts the dark pixels along row 6, starting one module in, across the top of the finder
    // pattern.
    while (6 + run < image.width() && qGray(image.pixel(6 + run, 6)) == 0)
        ++run;
    // A run of seven modules of 6 pixels each is 42 pixels.
    EXPECT_EQ(run, 7 * 6);
    // Every module is one uniform 6 × 6 square of pure dark or pure light.
    for (int top = 0; top < image.height(); top += 6) {
        for (int left = 0; left < image.width(); left += 6) {
            // The top-left pixel of each 6 × 6 block sets the gray value its other pixels must
            // match.
            const int gray = qGray(image.pixel(left, top));
            ASSERT_TRUE(gray == 0 || gray == 255);
            for (int y = top; y < top + 6; ++y)
                for (int x = left; x < left + 6; ++x)
                    ASSERT_EQ(qGray(image.pixel(x, y)), gray) << x << "," << y;
        }
    }
}

TEST(AppStoreListingQrCode, EachCallDrawsTheSameCodeAgain) {
    const AppStoreListing l = AppStoreListing::decodeList(arrayOf({listing("42", "\"iphone\"")})).at(0);
    // Drawing is deterministic, so repeated calls give identical images.
    EXPECT_EQ(*l.qrCode(), *l.qrCode());
}

TEST(AppStoreListing, ShippedResourceCoversEveryPlatformMixAndNamesItsIconsByListing) {
    // KELVO_SOURCE_DIR is a compile definition, so the file is read from the source tree, not from
    // an installed copy.
    const QDir resources(QStringLiteral(KELVO_SOURCE_DIR "/src/KelvoApps/Resources"));
    QFile file(resources.filePath("app-store.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto listings = AppStoreListing::decodeList(file.readAll());
    QSet<qint64> ids;
    QSet<QList<Platform>> mixes;
    for (const AppStoreListing& l : listings) {
        ids.insert(l.id);
        mixes.insert(l.platforms);
        EXPECT_GT(l.id, 0);
    }
    // Every id appears once in the file.
    EXPECT_EQ(ids.size(), listings.size());
    // The file must hold each single platform, all three in display order, and an empty platform
    // list.
    for (const QList<Platform>& mix : {QList<Platform>{Platform::mac},
                                       {Platform::iphone},
                                       {Platform::ipad},
                                       {Platform::mac, Platform::iphone, Platform::ipad},
                                       {}})
        EXPECT_TRUE(mixes.contains(mix));

    const QStringList icons = QDir(resources.filePath("AppStoreIcons")).entryList(QDir::Files);
    // Some listings have icons and some do not: more than half, but not all.
    EXPECT_GT(icons.size(), listings.size() / 2);
    EXPECT_LT(icons.size(), listings.size());
    for (const QString& icon : icons) {
        EXPECT_TRUE(icon.endsWith(".png")) << icon.toStdString();
        // Each icon is named "<id>.png"; chopped(4) drops the extension, and the id must belong to
        // a listing.
        EXPECT_TRUE(ids.contains(icon.chopped(4).toLongLong())) << icon.toStdString();
        EXPECT_FALSE(QImageReader(resources.filePath("AppStoreIcons/" + icon)).read().isNull())
            << icon.toStdString();
    }
}

} // namespace
