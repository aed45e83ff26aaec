/*
 * Tests Release's rules without a network: validation, decoding from JSON bytes, encoding with
 * toJson and fromJson, and equality. Validation rows run through isInvalidRelease, while a second
 * table checks which DecodingError kind each bad feed raises. Round-trip tests require that
 * whatever decode accepts comes back equal after encoding, both as a JSON object and as serialized
 * bytes.
 */
#include "AppsCore/Release.h"
#include "AppsCore/DecodingError.h"
#include "support/CaseNames.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// 64 lower-case hex digits, the only length validation accepts. Rows derive 63-digit, 65-digit and
// upper-case variants from it.
const QString checksum = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// Fields are given in aggregate order version, url, notes, sha256. The decode test expects exactly
// these values.
Release validRelease() {
    return Release{"1.4.2", QUrl("https://download.kelvolabs.example/kelvo-audio/KelvoAudio-1.4.2.zip"),
                   "Faster export.", checksum};
}

// True only for the invalidRelease case. A different code of that error type, or no exception,
// gives false, and any other exception type escapes and fails the test.
bool isInvalidRelease(const Release& release) {
    try {
        release.validate();
        return false;
    } catch (const Kelvo::CaseError<KelvoManagedInstallError>& error) {
        return error.code() == KelvoManagedInstallError::invalidRelease;
    }
}

// sha256 is a QString so rows can derive it with toUpper, left and concatenation. valid is the
// expected verdict.
struct ValidationCase {
    const char* description;
    const char* version;
    const char* url;
    QString sha256;
    bool valid;
};

void PrintTo(const ValidationCase& c, std::ostream* os) {
    *os << c.description;
}

class ReleaseValidation : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(ReleaseValidation, AcceptsOnlyWellFormedReleases) {
    const ValidationCase c = GetParam();
    // notes is fixed because no row varies it.
    const Release release{c.version, QUrl(c.url), "notes", c.sha256};
    EXPECT_EQ(!isInvalidRelease(release), c.valid) << c.description;
}

const char* const zipUrl = "https://download.kelvolabs.example/a/App.zip";

// The accepted and rejected rows pin the rules. A version has one to four numeric parts, and only
// https is allowed, on hosts of the same domain but not foreign ones. The path's last segment must
// end in lower-case .zip; a query or folder naming .zip does not count. The checksum must be
// exactly 64 ASCII hex digits in either case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReleaseValidation,
    ::testing::Values(
        ValidationCase{"well formed", "1.4.2", zipUrl, checksum, true},
        ValidationCase{"upper-case checksum", "1.4.2", zipUrl, checksum.toUpper(), true},
        ValidationCase{"query after the name", "1.4.2", "https://audio.kelvolabs.example/App.zip?build=7",
                       checksum, true},
        ValidationCase{"double extension ending in zip", "2", "https://kelvolabs.example/App.tar.zip",
                       checksum, true},
        ValidationCase{"five components", "1.2.3.4.5", zipUrl, checksum, false},
        ValidationCase{"suffix", "1.4-beta", zipUrl, checksum, false},
        ValidationCase{"empty version", "", zipUrl, checksum, false},
        ValidationCase{"http", "1.4.2", "http://download.kelvolabs.example/a/App.zip", checksum, false},
        ValidationCase{"foreign host", "1.4.2", "https://evil.example/a/App.zip", checksum, false},
        ValidationCase{"upper-case extension", "1.4.2", "https://download.kelvolabs.example/a/App.ZIP",
                       checksum, false},
        ValidationCase{"no extension", "1.4.2", "https://download.kelvolabs.example/a/App", checksum, false},
        ValidationCase{"zip only in the query", "1.4.2", "https://download.kelvolabs.example/a/App?f=App.zip",
                       checksum, false},
        ValidationCase{"zip only in a folder", "1.4.2", "https://download.kelvolabs.example/a.zip/App",
                       checksum, false},
        ValidationCase{"63 digits", "1.4.2", zipUrl, checksum.left(63), false},
        ValidationCase{"65 digits", "1.4.2", zipUrl, checksum + "0", false},
        ValidationCase{"one non-hexadecimal digit", "1.4.2", zipUrl, checksum.left(63) + "g", false},
        ValidationCase{"full-width digit", "1.4.2", zipUrl, checksum.left(63) + QChar(0xFF11), false},
        ValidationCase{"empty checksum", "1.4.2", zipUrl, QString(), false}),
    CaseNames::ByDescription());

TEST(Release, DecodesTheFourKeysAndIgnoresOthers) {
    // The "extra" key with an array value must be skipped, and the order of keys in the text does
    // not matter.
    const Release release = Release::decode(R"({"version":"1.4.2","notes":"Faster export.","extra":[1],
        "url":"https://download.kelvolabs.example/kelvo-audio/KelvoAudio-1.4.2.zip",
        "sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"})");
    EXPECT_EQ(release, validRelease());
}

// A feed that must fail to decode, and the DecodingError kind it must raise.
struct BadFeed {
    const char* description;
    QByteArray json;
    DecodingError::Kind kind;
};

void PrintTo(const BadFeed& c, std::ostream* os) {
    *os << c.description;
}

class ReleaseDecodingFailure : public ::testing::TestWithParam<BadFeed> {};

TEST_P(ReleaseDecodingFailure, ThrowsTheDecodingError) {
    const BadFeed c = GetParam();
    // FAIL() records a failure and returns when decode succeeds. An exception other than
    // DecodingError escapes the catch and fails the test too.
    try {
        Release::decode(c.json);
        FAIL() << c.description << " decoded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), c.kind) << c.description << ": " << error.detail().toStdString();
    }
}

// The checksum "x" in most rows shows decoding does not validate. keyNotFound marks a missing key,
// and typeMismatch a wrong value type or a non-object root. dataCorrupted covers unparsable text,
// unpaired or misordered UTF-16 surrogate escapes in any string, and a URL with a second '#'.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReleaseDecodingFailure,
    ::testing::Values(
        BadFeed{"no notes", R"({"version":"1","url":"https://kelvolabs.example/a.zip","sha256":"x"})",
                DecodingError::Kind::keyNotFound},
        BadFeed{"numeric version",
                R"({"version":1,"url":"https://kelvolabs.example/a.zip","notes":"","sha256":"x"})",
                DecodingError::Kind::typeMismatch},
        BadFeed{"array", R"([{"version":"1"}])", DecodingError::Kind::typeMismatch},
        BadFeed{"empty", "", DecodingError::Kind::dataCorrupted},
        BadFeed{"truncated", R"({"version":"1")", DecodingError::Kind::dataCorrupted},
        BadFeed{"lone high surrogate in the url",
                R"({"version":"1","url":"https://kelvolabs.example/a\ud800.zip","notes":"","sha256":"x"})",
                DecodingError::Kind::dataCorrupted},
        BadFeed{"lone low surrogate in the notes",
                R"({"version":"1","url":"https://kelvolabs.example/a.zip","notes":"\udc00x","sha256":"x"})",
                DecodingError::Kind::dataCorrupted},
        BadFeed{"high surrogate ending the version",
                R"({"version":"1\ud83d","url":"https://kelvolabs.example/a.zip","notes":"","sha256":"x"})",
                DecodingError::Kind::dataCorrupted},
        BadFeed{"second hash sign in the url",
                R"({"version":"1","url":"https://kelvolabs.example/a.zip#x#y","notes":"","sha256":"x"})",
                DecodingError::Kind::dataCorrupted},
        BadFeed{
            "surrogates in reverse order",
            R"({"version":"1","url":"https://kelvolabs.example/a.zip","notes":"","sha256":"\ude00\ud83d"})",
            DecodingError::Kind::dataCorrupted}),
    CaseNames::ByDescription());

TEST(Release, DecodingErrorsDescribeThemselves) {
    // The messages use the typographic apostrophe U+2019, so a plain ASCII apostrophe would not
    // match.
    EXPECT_STREQ(DecodingError(DecodingError::Kind::keyNotFound, {}).what(),
                 "The data couldn\u2019t be read because it is missing.");
    EXPECT_STREQ(DecodingError(DecodingError::Kind::typeMismatch, {}).what(),
                 "The data couldn\u2019t be read because it isn\u2019t in the correct format.");
}

TEST(Release, EncodesAllFourKeysAndRoundTrips) {
    const Release release{"1.0", QUrl("https://download.kelvolabs.example/a%20b/App.zip?build=7"), "",
                          checksum};
    const QJsonObject object = release.toJson();
    // QJsonObject keeps its keys sorted, so the expected list is alphabetical rather than in field
    // order.
    EXPECT_EQ(object.keys(), (QStringList{"notes", "sha256", "url", "version"}));
    // The percent escape %20 must survive encoding as written, not be decoded to a space.
    EXPECT_EQ(object.value("url").toString(), "https://download.kelvolabs.example/a%20b/App.zip?build=7");
    EXPECT_EQ(Release::fromJson(object), release);
    EXPECT_EQ(Release::decode(QJsonDocument(object).toJson()), release);
}

// Whatever decodes comes back equal from its own encoding: a cached release never looks
// changed when nothing changed.
TEST(Release, EveryDecodedReleaseSurvivesItsEncoding) {
    // JSON texts: the escapes are JSON's.
    const QStringList urls{
        R"(https://download.kelvolabs.example/a/App.zip)",
        R"(https://download.kelvolabs.example/\u00e4/\ud83d\ude00.zip)",
        R"(https://download.kelvolabs.example/a%ED%A0%80b.zip)",
        R"(https://download.kelvolabs.example/a%FF.zip?x=%C3%A4&y=\ud83d\ude00)",
        R"(https://download.kelvolabs.example/a%2Fb%41.zip)",
    };
    // Each URL is pasted into JSON text, so JSON escapes inside it are resolved by the parser.
    // validate() throwing would fail the test, so round trips are only checked for releases that
    // pass validation.
    for (const QString& url : urls) {
        const QByteArray feed = QStringLiteral(R"({"version":"1","url":"%1","notes":"\ud83d\ude00 \u2019",)"
                                               R"("sha256":"%2"})")
                                    .arg(url, checksum)
                                    .toUtf8();
        const Release release = Release::decode(feed);
        release.validate();
        // Both paths are checked: through serialized bytes and directly through the JSON object.
        EXPECT_EQ(Release::decode(QJsonDocument(release.toJson()).toJson()), release) << url.toStdString();
        EXPECT_EQ(Release::fromJson(release.toJson()), release) << url.toStdString();
    }
}

// Each field is changed on its own and must break equality. The upper-case checksum shows sha256
// compares case-sensitively, even though validation accepts both cases.
TEST(Release, EqualityComparesEveryField) {
    const Release base = validRelease();
    Release other = base;
    EXPECT_EQ(other, base);
    other.version = "1.4.3";
    EXPECT_NE(other, base);
    other = base;
    other.url = QUrl("https://download.kelvolabs.example/other.zip");
    EXPECT_NE(other, base);
    other = base;
    other.notes = "Other notes.";
    EXPECT_NE(other, base);
    other = base;
    other.sha256 = checksum.toUpper();
    EXPECT_NE(other, base);
}

} // namespace
