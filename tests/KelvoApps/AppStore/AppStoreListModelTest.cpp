/*
 * Tests the app-store catalog loader and the list model built on it. The loader turns a JSON file
 * into listings sorted by name, comparing digits as numbers and ignoring case, and keeps file
 * order for equal names. The model then narrows those listings by a platform index and a search
 * text. It also acts on one listing, found by its id given as text: opening its store page,
 * copying its link, or making a QR image. Every model test builds from the same seven-listing
 * fixture written to a temporary file. Each test also gives the model a callback that receives
 * every URL it opens and returns whether opening worked.
 */
#include "AppStore/AppStoreListModel.h"
#include "support/CaseNames.h"
#include "support/TemporaryFolder.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

using namespace KelvoApps;
using Platform = AppStoreListing::Platform;

// In file order. Plain code-point or C-locale order would put "App 10" before "app 9".
const QByteArray fixture = R"([
  {"id": 10, "name": "App 10", "summary": "Ten of them.", "platforms": ["mac", "iphone"]},
  {"id": 9, "name": "app 9", "summary": "Nine.", "platforms": ["ipad"]},
  {"id": 9223372036854775807, "name": "Zebra Notes", "summary": "Notes with a résumé template.", "platforms": ["mac"]},
  {"id": 1, "name": "App 1", "summary": "The first.", "platforms": ["mac"]},
  {"id": 4, "name": "Café Menu", "summary": "Order ahead.", "platforms": ["iphone"]},
  {"id": 3, "name": "Tiles", "summary": "Coming soon.", "platforms": []},
  {"id": 2, "name": "tiles", "summary": "Same name, later in the file.", "platforms": ["ipad", "mac"]}
])";

// Writes the fixture to a temporary file and loads it through AppStoreCatalog::load, so each
// caller gets freshly parsed listings; load has read the file before the folder goes at return.
AppStoreCatalog::Listings fixtureListings() {
    TemporaryFolder folder;
    QFile file(folder.filePath("app-store.json"));
    file.open(QIODevice::WriteOnly);
    file.write(fixture);
    file.close();
    return AppStoreCatalog::load(file.fileName());
}

// Reads NameRole from every row of column 0, giving the names in the order the model shows them.
QStringList shownNames(const QAbstractItemModel& model) {
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.index(row, 0).data(AppStoreListModel::NameRole).toString();
    return names;
}

// "App 1", "app 9", "App 10" shows that digits compare as numbers and case is ignored. ids.mid(4,
// 2) being {3, 2} shows that "Tiles" (id 3) stays before "tiles" (id 2), as in the file.
TEST(AppStoreCatalog, LoadsAndOrdersNamesByNumberValueKeepingTheFileOrderOfEqualNames) {
    const auto listings = fixtureListings();
    ASSERT_TRUE(listings);
    QStringList names;
    QList<qint64> ids;
    for (const AppStoreListing& l : *listings) {
        names << l.name;
        ids << l.id;
    }
    EXPECT_EQ(names, QStringList({"App 1", "app 9", "App 10", "Café Menu", "Tiles", "tiles", "Zebra Notes"}));
    EXPECT_EQ(ids.mid(4, 2), QList<qint64>({3, 2}));
}

// An absent file gives nullopt, and so do an unknown platform "tv", a string id and text that is
// not JSON: one bad entry fails the whole file. "[]" instead gives an empty list, which differs
// from nullopt.
TEST(AppStoreCatalog, MissingOrUndecodableResourceIsNoListings) {
    TemporaryFolder folder;
    EXPECT_EQ(AppStoreCatalog::load(folder.filePath("absent.json")), std::nullopt);
    for (const QByteArray& broken :
         {QByteArray(R"([{"id": 1, "name": "A", "summary": "B", "platforms": ["tv"]}])"),
          QByteArray(R"([{"id": "1", "name": "A", "summary": "B", "platforms": []}])"),
          QByteArray("not json")}) {
        QFile file(folder.filePath("broken.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(broken);
        file.close();
        EXPECT_EQ(AppStoreCatalog::load(file.fileName()), std::nullopt) << broken.constData();
    }
    QFile empty(folder.filePath("empty.json"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.write("[]");
    empty.close();
    EXPECT_EQ(AppStoreCatalog::load(empty.fileName()), QList<AppStoreListing>());
}

// platformIndex indexes platformTitles ("All", "Mac", "iPhone", "iPad"), so 0 shows every listing
// and 3 only the iPad ones; shown is the expected names in order.
struct FilterCase {
    const char* description;
    int platformIndex;
    QString search;
    QStringList shown;
};

// Lets gtest print a failing parameter by its description.
void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.description;
}

// The cases show a blank or space-wrapped query trimmed away, "CAFE" matching "Café", and "resume"
// matching only a summary. Platform and search combine: "app" on iPhone leaves App 10 alone. "10"
// matches App 10 but not App 1.
const QList<FilterCase> filterCases{
    {"all", 0, "", {"App 1", "app 9", "App 10", "Café Menu", "Tiles", "tiles", "Zebra Notes"}},
    {"iPad", 3, "", {"app 9", "tiles"}},
    {"Mac", 1, "", {"App 1", "App 10", "tiles", "Zebra Notes"}},
    {"iPhone", 2, "", {"App 10", "Café Menu"}},
    {"two spaces", 0, "  ", {"App 1", "app 9", "App 10", "Café Menu", "Tiles", "tiles", "Zebra Notes"}},
    {"name without case or accent", 0, "CAFE", {"Café Menu"}},
    {"summary only", 0, "resume", {"Zebra Notes"}},
    {"query inside white space and line breaks", 0, "\n app 9 \t", {"app 9"}},
    {"platform and search together", 2, "app", {"App 10"}},
    {"number in a name", 0, "10", {"App 10"}},
    {"nothing matches", 3, "zebra", {}},
};

class AppStoreListModelFilter : public ::testing::TestWithParam<FilterCase> {};

// Fatal mode makes QAbstractItemModelTester abort the test at the first broken model invariant
// signalled while the filters change.
TEST_P(AppStoreListModelFilter, ShowsTheMatchingListingsInNameOrder) {
    const FilterCase c = GetParam();
    AppStoreListModel model(fixtureListings(), [](const QUrl&) { return false; });
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setPlatformIndex(c.platformIndex);
    model.setSearch(c.search);
    EXPECT_EQ(shownNames(model), c.shown);
    EXPECT_EQ(model.count(), c.shown.size());
}

// CaseNames::ByDescription names each instance after its description.
INSTANTIATE_TEST_SUITE_P(Cases, AppStoreListModelFilter, ::testing::ValuesIn(filterCases),
                         CaseNames::ByDescription());

// Runs every filter case in a row on one model; no modelReset but some countChanged and
// rowsInserted show the model moves rows with insert and remove signals.
TEST(AppStoreListModel, FilterChangesMoveRowsWithoutResettingTheModel) {
    AppStoreListModel model(fixtureListings(), [](const QUrl&) { return false; });
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy counts(&model, &AppStoreListModel::countChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    for (const FilterCase& c : filterCases) {
        model.setPlatformIndex(c.platformIndex);
        model.setSearch(c.search);
        EXPECT_EQ(shownNames(model), c.shown) << c.description;
    }
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GT(counts.count(), 0);
    EXPECT_GT(inserted.count(), 0);
}

// Index 7 lies past the four titles and leaves the index at 3; resetFilters then restores index 0,
// an empty search and all seven rows.
TEST(AppStoreListModel, StartsUnfilteredAndResetFiltersClearsPlatformAndSearch) {
    AppStoreListModel model(fixtureListings(), [](const QUrl&) { return false; });
    EXPECT_EQ(model.platformTitles(), QStringList({"All", "Mac", "iPhone", "iPad"}));
    EXPECT_EQ(model.platformIndex(), 0);
    EXPECT_EQ(model.search(), "");
    model.setPlatformIndex(3);
    model.setSearch("zebra");
    ASSERT_EQ(model.count(), 0);
    model.setPlatformIndex(7);
    EXPECT_EQ(model.platformIndex(), 3);
    model.resetFilters();
    EXPECT_EQ(model.platformIndex(), 0);
    EXPECT_EQ(model.search(), "");
    EXPECT_EQ(model.count(), 7);
}

// 9223372036854775807 is the largest qint64, and the role gives it as text, so the exact digits
// survive; the web URL is built from the same digits. For the "tiles" search, row 1 is lowercase
// "tiles" (id 2), whose ["ipad", "mac"] give titles "iPad", "Mac".
TEST(AppStoreListModel, RowsCarryTheListingWithItsExactIdAsText) {
    AppStoreListModel model(fixtureListings(), [](const QUrl&) { return false; });
    model.setSearch("zebra");
    ASSERT_EQ(model.count(), 1);
    const QModelIndex row = model.index(0);
    EXPECT_EQ(row.data(AppStoreListModel::ListingIDRole), "9223372036854775807");
    EXPECT_EQ(row.data(AppStoreListModel::SummaryRole), "Notes with a résumé template.");
    EXPECT_EQ(row.data(AppStoreListModel::PlatformTitlesRole).toStringList(), QStringList({"Mac"}));
    EXPECT_EQ(row.data(AppStoreListModel::HasMobileVersionRole), false);
    EXPECT_EQ(row.data(AppStoreListModel::WebURLRole), "https://apps.apple.com/app/id9223372036854775807");
    model.setSearch("tiles");
    EXPECT_EQ(model.index(1).data(AppStoreListModel::PlatformTitlesRole).toStringList(),
              QStringList({"iPad", "Mac"}));
}

// With no listings the model is unavailable and shows zero rows whatever the filters; an empty
// list is still available, and an empty callback is accepted at construction.
TEST(AppStoreListModel, UnreadableListingsShowNothingAndSayUnavailable) {
    AppStoreListModel model(std::nullopt, [](const QUrl&) { return false; });
    EXPECT_FALSE(model.available());
    EXPECT_EQ(model.count(), 0);
    model.setSearch("a");
    model.resetFilters();
    EXPECT_EQ(model.count(), 0);
    EXPECT_TRUE(AppStoreListModel(QList<AppStoreListing>(), {}).available());
}

// acceptsMacLinks decides what the callback returns for non-https URLs; opened is every URL
// expected, in order.
struct OpenCase {
    const char* description;
    QString listingID;
    bool acceptsMacLinks;
    QStringList opened;
};

void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.description;
}

class AppStoreListModelOpen : public ::testing::TestWithParam<OpenCase> {};

// The callback accepts https every time and macappstore links only when acceptsMacLinks is set;
// openStorePage must report true in each case.
TEST_P(AppStoreListModelOpen, OpensTheMacAppStoreFirstOnlyForMacApps) {
    const OpenCase c = GetParam();
    QStringList opened;
    AppStoreListModel model(fixtureListings(), [&](const QUrl& url) {
        opened << url.toString();
        return url.scheme() == "https" || c.acceptsMacLinks;
    });
    EXPECT_TRUE(model.openStorePage(c.listingID));
    EXPECT_EQ(opened, c.opened);
}

// A Mac-only listing tries the macappstore link first and falls back to https when it is refused;
// id 10 (Mac and iPhone) also tries macappstore first; iPhone-only and no-platform listings go
// straight to https.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppStoreListModelOpen,
    ::testing::Values(
        OpenCase{"Mac only, store app present", "1", true, {"macappstore://apps.apple.com/app/id1"}},
        OpenCase{"Mac only, no store app",
                 "1",
                 false,
                 {"macappstore://apps.apple.com/app/id1", "https://apps.apple.com/app/id1"}},
        OpenCase{"Mac and iPhone", "10", true, {"macappstore://apps.apple.com/app/id10"}},
        OpenCase{"iPhone only", "4", true, {"https://apps.apple.com/app/id4"}},
        OpenCase{"no platforms", "3", true, {"https://apps.apple.com/app/id3"}}),
    CaseNames::ByDescription());

// An unknown or non-numeric id returns false without calling the callback; the developer page
// always goes through the callback.
TEST(AppStoreListModel, OpensNothingForAnUnknownIdAndTheDeveloperPageOnRequest) {
    QList<QUrl> opened;
    AppStoreListModel model(fixtureListings(), [&](const QUrl& url) {
        opened << url;
        return true;
    });
    EXPECT_FALSE(model.openStorePage("77"));
    EXPECT_FALSE(model.openStorePage("x"));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(model.openDeveloperPage());
    EXPECT_EQ(opened, QList<QUrl>({QUrl("https://apps.apple.com/developer/kelvo-labs/id1700000000")}));
}

// A failed copy leaves the clipboard as it was.
TEST(AppStoreListModel, CopyPutsTheHttpsLinkOnTheClipboard) {
    AppStoreListModel model(fixtureListings(), {});
    QGuiApplication::clipboard()->setText("before");
    EXPECT_TRUE(model.copyLink("10"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://apps.apple.com/app/id10");
    EXPECT_FALSE(model.copyLink("77"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://apps.apple.com/app/id10");
}

// Id 1 is Mac-only and gets a null variant, as does an unknown id; id 9 is iPad-only and gets a
// non-null image.
TEST(AppStoreListModel, QrCodeOnlyForMobileListings) {
    AppStoreListModel model(fixtureListings(), {});
    EXPECT_EQ(model.qrCode("1").typeId(), QMetaType::Nullptr);
    EXPECT_EQ(model.qrCode("9").value<QImage>().width() % 6, 0);
    EXPECT_FALSE(model.qrCode("9").value<QImage>().isNull());
    EXPECT_EQ(model.qrCode("77").typeId(), QMetaType::Nullptr);
}

// shared() returns the same object on every call, and replaceSharedForTesting changes what it
// holds, nullopt included.
TEST(AppStoreCatalog, SharedListingsAreKeptUntilReplaced) {
    AppStoreCatalog::replaceSharedForTesting(fixtureListings());
    const auto* first = &AppStoreCatalog::shared();
    EXPECT_EQ(first, &AppStoreCatalog::shared());
    ASSERT_TRUE(AppStoreCatalog::shared());
    EXPECT_EQ(AppStoreCatalog::shared()->size(), 7);
    AppStoreCatalog::replaceSharedForTesting(std::nullopt);
    EXPECT_EQ(AppStoreCatalog::shared(), std::nullopt);
}

} // namespace
