/*
 * Checks that the catalog decoder turns a JSON array of app entries into CatalogApp values in
 * their order, and that a defect in any single entry makes the whole call throw a DecodingError of
 * one expected kind. Every case starts from one complete entry and changes a single key through
 * the `with` and `without` helpers, so each failure can be traced to one field. Further tests
 * check that encoding leaves out an absent icon and round-trips, that equality and hashing see
 * every field, and that the shipped catalog file keeps the rules the app relies on.
 */
#include "AppsCore/CatalogApp.h"
#include "AppsCore/DecodingError.h"
#include "KelvoSelfUpdater/KelvoSelfUpdater.h"
#include "support/CaseNames.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// The baseline entry with all eight keys, icon included. The encoding test compares encoder output
// to this object key for key, so a value changed here changes what that test expects.
QJsonObject entry() {
    return QJsonObject{
        {"id", "kelvo-audio"},
        {"name", "Kelvo Audio"},
        {"category", "Audio"},
        {"summary", "Record audio."},
        {"bundleID", "labs.kelvo.audio"},
        {"manifestURL", "https://audio.kelvolabs.example/kelvo-audio/latest.json"},
        {"websiteURL", "https://kelvolabs.example/kelvo-audio"},
        {"icon", "kelvo-audio"},
    };
}

// Builds a top-level JSON array in the order given; QJsonDocument::toJson writes indented text by
// default, so the decoder is fed whitespace and newlines.
QByteArray catalogOf(std::initializer_list<QJsonObject> entries) {
    QJsonArray array;
    for (const QJsonObject& e : entries)
        array.append(e);
    return QJsonDocument(array).toJson();
}

// Takes the object by value, so the caller's entry() copy is never altered.
QJsonObject without(QJsonObject object, const QString& key) {
    object.remove(key);
    return object;
}

// QJsonObject::insert overwrites an existing key, so with(entry(), "id", "tape-deck") keeps the
// other seven keys and replaces only the id.
QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value) {
    object.insert(key, value);
    return object;
}

// The first entry carries an unknown "extra" key, which must be ignored rather than rejected. The
// second both renames its id and drops its icon, showing that order is kept and that the icon is
// optional.
TEST(CatalogApp, DecodesEveryFieldInOrderAndIgnoresOtherKeys) {
    const auto apps = CatalogApp::decodeCatalog(
        catalogOf({with(entry(), "extra", 42), without(with(entry(), "id", "tape-deck"), "icon")}));
    ASSERT_EQ(apps.size(), 2);
    const CatalogApp& first = apps[0];
    EXPECT_EQ(first.id, "kelvo-audio");
    EXPECT_EQ(first.name, "Kelvo Audio");
    EXPECT_EQ(first.category, "Audio");
    EXPECT_EQ(first.summary, "Record audio.");
    EXPECT_EQ(first.bundleID, "labs.kelvo.audio");
    EXPECT_EQ(first.manifestURL, QUrl("https://audio.kelvolabs.example/kelvo-audio/latest.json"));
    EXPECT_EQ(first.websiteURL, QUrl("https://kelvolabs.example/kelvo-audio"));
    EXPECT_EQ(first.icon, "kelvo-audio");
    EXPECT_EQ(apps[1].id, "tape-deck");
    // An absent icon decodes as nullopt, not as an empty string; the equality test relies on the
    // two being different.
    EXPECT_EQ(apps[1].icon, std::nullopt);
}

// "[]" is valid and yields no apps, whereas the "empty data" case below must fail as
// dataCorrupted.
TEST(CatalogApp, EmptyArrayIsAnEmptyCatalog) {
    EXPECT_TRUE(CatalogApp::decodeCatalog("[]").isEmpty());
}

// One failing input, its expected error kind, and a description that CaseNames::ByDescription
// turns into the test's name.
struct BadCatalog {
    const char* description;
    QByteArray json;
    DecodingError::Kind kind;
};

// gtest calls this to print the parameter, so failure output shows the description instead of raw
// bytes.
void PrintTo(const BadCatalog& c, std::ostream* os) {
    *os << c.description;
}

class CatalogDecodingFailure : public ::testing::TestWithParam<BadCatalog> {};

// A catalog holding one bad entry, even after a good one, must throw and return no partial list;
// the FAIL line is reached only when nothing is thrown.
TEST_P(CatalogDecodingFailure, FailsTheWholeCatalog) {
    const BadCatalog c = GetParam();
    try {
        CatalogApp::decodeCatalog(c.json);
        FAIL() << c.description << " decoded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), c.kind) << c.description << ": " << error.detail().toStdString();
        // The error must also carry non-empty what() text, not just the right kind.
        EXPECT_NE(std::string(error.what()), "") << c.description;
    }
}

// A missing key gives keyNotFound, and an explicit null gives valueNotFound. A wrong JSON type
// gives typeMismatch, whether in a field, in an array element or at the top level. A value of the
// right type that cannot be used, such as an empty or malformed URL, unparsable bytes or empty
// input, gives dataCorrupted.
INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogDecodingFailure,
    ::testing::Values(
        BadCatalog{"second entry without websiteURL", catalogOf({entry(), without(entry(), "websiteURL")}),
                   DecodingError::Kind::keyNotFound},
        BadCatalog{"entry without id", catalogOf({without(entry(), "id")}), DecodingError::Kind::keyNotFound},
        BadCatalog{"name is a number", catalogOf({with(entry(), "name", 3)}),
                   DecodingError::Kind::typeMismatch},
        BadCatalog{"icon is a number", catalogOf({with(entry(), "icon", 1)}),
                   DecodingError::Kind::typeMismatch},
        BadCatalog{"summary is null", catalogOf({with(entry(), "summary", QJsonValue::Null)}),
                   DecodingError::Kind::valueNotFound},
        BadCatalog{"manifestURL is an object", catalogOf({with(entry(), "manifestURL", QJsonObject{})}),
                   DecodingError::Kind::typeMismatch},
        BadCatalog{"manifestURL is empty", catalogOf({with(entry(), "manifestURL", "")}),
                   DecodingError::Kind::dataCorrupted},
        BadCatalog{"websiteURL is not a URL",
                   catalogOf({with(entry(), "websiteURL", "https://exa mple.com/%zz")}),
                   DecodingError::Kind::dataCorrupted},
        BadCatalog{"entry is a string", "[\"kelvo-audio\"]", DecodingError::Kind::typeMismatch},
        BadCatalog{"top level is an object", QJsonDocument(entry()).toJson(),
                   DecodingError::Kind::typeMismatch},
        BadCatalog{"not JSON", "[{", DecodingError::Kind::dataCorrupted},
        BadCatalog{"empty data", "", DecodingError::Kind::dataCorrupted}),
    CaseNames::ByDescription());

// The first encoded object equals entry() exactly, so the encoder adds no keys and keeps the value
// types. The second lacks "icon" entirely instead of holding null, and decoding the encoded bytes
// gives back equal values.
TEST(CatalogApp, EncodingLeavesAnAbsentIconOutAndRoundTrips) {
    const auto apps = CatalogApp::decodeCatalog(catalogOf({entry(), without(entry(), "icon")}));
    const QJsonArray encoded = QJsonDocument::fromJson(CatalogApp::encodeCatalog(apps)).array();
    EXPECT_EQ(encoded[0].toObject(), entry());
    EXPECT_EQ(encoded[1].toObject(), without(entry(), "icon"));
    EXPECT_EQ(CatalogApp::decodeCatalog(CatalogApp::encodeCatalog(apps)), apps);
}

// Each key is changed in turn. Keys ending in "URL" get a well-formed URL so that the entry still
// decodes and only equality is under test.
TEST(CatalogApp, EqualityAndHashCoverEveryField) {
    const CatalogApp base = CatalogApp::fromJson(entry());
    const QStringList keys{"id",       "name",        "category",   "summary",
                           "bundleID", "manifestURL", "websiteURL", "icon"};
    QSet<CatalogApp> all{base};
    for (const QString& key : keys) {
        const QString changed =
            key.endsWith("URL") ? QStringLiteral("https://kelvolabs.example/other") : "other";
        const CatalogApp other = CatalogApp::fromJson(with(entry(), key, changed));
        EXPECT_NE(other, base) << key.toStdString();
        all.insert(other);
    }
    const CatalogApp withoutIcon = CatalogApp::fromJson(without(entry(), "icon"));
    // A missing icon and an empty-string icon must compare unequal.
    EXPECT_NE(withoutIcon, CatalogApp::fromJson(with(entry(), "icon", "")));
    all.insert(withoutIcon);
    // The set holds the base, eight changed copies and the icon-less copy: 1 + 8 + 1 = 10 =
    // keys.size() + 2. Any two comparing or hashing as equal would shrink the count.
    EXPECT_EQ(all.size(), keys.size() + 2);
    // A freshly decoded copy of the base is found, so lookup goes by value and not by identity.
    EXPECT_TRUE(all.contains(CatalogApp::fromJson(entry())));
}

TEST(CatalogApp, ShippedCatalogDecodesWithUniqueIdsInTheSixCollections) {
    // The file comes from the source tree through a compile-time directory macro, so the test
    // checks the catalog that ships and not a copy.
    QFile file(QStringLiteral(KELVO_SOURCE_DIR "/src/KelvoApps/Resources/catalog.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto apps = CatalogApp::decodeCatalog(file.readAll());
    ASSERT_FALSE(apps.isEmpty());
    const QStringList collections{"Audio", "Image", "Video", "PDF", "Markdown", "Utilities"};
    QSet<QString> ids;
    for (const CatalogApp& app : apps) {
        EXPECT_TRUE(collections.contains(app.category)) << app.id.toStdString();
        EXPECT_FALSE(ids.contains(app.id)) << app.id.toStdString();
        ids.insert(app.id);
        // Every manifest URL must pass the self-updater's release-URL check, and every bundle ID
        // must share the fixed prefix on the next line.
        EXPECT_TRUE(KelvoSelfUpdater::isTrustedReleaseURL(app.manifestURL)) << app.id.toStdString();
        EXPECT_TRUE(app.bundleID.startsWith("labs.kelvo.")) << app.id.toStdString();
    }
}

} // namespace
