// The App Store screen, loaded offscreen in a window: filter and search, the cards, the QR
// popover with its copied link, and the unavailable state.
#include "AppStore/AppStoreCatalog.h"
#include "FrameWait.h"
#include "QmlHarness.h"
#include "support/CaseNames.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace KelvoApps;

// In file order. A plain or C-locale collation would put "App 10" before "app 9".
const QByteArray fixture = R"([
  {"id": 10, "name": "App 10", "summary": "Ten of them.", "platforms": ["mac", "iphone"]},
  {"id": 9, "name": "app 9", "summary": "Nine.", "platforms": ["ipad"]},
  {"id": 8, "name": "Zebra Notes", "summary": "Notes with a résumé template.", "platforms": ["mac"]},
  {"id": 1, "name": "App 1", "summary": "The first.", "platforms": ["mac"]},
  {"id": 4, "name": "Café Menu", "summary": "Order ahead.", "platforms": ["iphone"]},
  {"id": 2, "name": "tiles", "summary": "Coming soon.", "platforms": ["ipad", "mac"]}
])";
// The names as the screen should list them with no filter, which is not the fixture's file order:
// case is ignored and numbers compare by value, so "App 1" < "app 9" < "App 10" and then "Café
// Menu", "tiles", "Zebra Notes".
const QStringList everyName{"App 1", "app 9", "App 10", "Café Menu", "tiles", "Zebra Notes"};

// Walks the tree depth-first and records matches in tree order. An invisible item and everything
// under it are skipped, so a hidden message or control counts as absent, the same as one that was
// never created.
void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
    if (!item || !item->isVisible())
        return;
    if (item->objectName() == name)
        found.append(item);
    for (QQuickItem* child : item->childItems())
        collect(child, name, found);
}

class AppStoreScreen : public ::testing::Test {
protected:
    void SetUp() override {
        bundle.addResource("app-store.json", fixture);
        // Only App 10 gets a readable 96 × 96 picture. App 9's icon is bytes that are not an
        // image, and every other listing has no icon file, which gives the picture test one case
        // of each.
        bundle.addResource("AppStoreIcons/10.png", InterfaceTest::pngPicture(96, 96, 0x336699));
        bundle.addResource("AppStoreIcons/9.png", "not a picture");
        // The shared catalog is set before any view exists. Tests that need another catalog
        // replace it again before calling show().
        AppStoreCatalog::replaceSharedForTesting(
            AppStoreCatalog::load(bundle.resourcesPath() + "/app-store.json"));
    }
    // Resets the shared catalog to nullopt, so no test can lean on a catalog an earlier test left
    // behind.
    void TearDown() override { AppStoreCatalog::replaceSharedForTesting(std::nullopt); }

    // Builds a 1000 × 720 window that holds one AppStoreView. The `view` alias lets a test write
    // the view's properties, as the wide-screen test does with readableWidth.
    QQuickWindow* show() {
        window = qobject_cast<QQuickWindow*>(harness.create(R"(
            import QtQuick
            import KelvoApps
            Window {
                width: 1000; height: 720
                property alias view: view
                AppStoreView { id: view; anchors.fill: parent }
            })"));
        // Null when the harness could not build the QML or its root is not a QQuickWindow. Every
        // caller asserts on the result.
        if (!window)
            return nullptr;
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        settle();
        return window;
    }

    // Waits until the window has drawn a frame after queued work and deferred deletions ran:
    // its layouts and loaders have finished.
    void settle() { EXPECT_TRUE(InterfaceTest::waitForFrameAtItsSize(window)) << "the window drew no frame"; }

    // Settles first, so a query always sees the layout after the last click, key or resize. Only
    // visible items are returned.
    QList<QQuickItem*> items(const QString& name) {
        settle();
        QList<QQuickItem*> found;
        collect(window->contentItem(), name, found);
        return found;
    }
    // Gives nullptr when nothing visible has the name. The tests use that to mean "not shown".
    QQuickItem* item(const QString& name) {
        const auto found = items(name);
        return found.isEmpty() ? nullptr : found.first();
    }
    // Reads the name label of each visible card in tree order, so comparing against an expected
    // list checks order as well as membership.
    QStringList shownNames() {
        QStringList names;
        for (QQuickItem* label : items("appStoreCardName"))
            names << label->property("text").toString();
        return names;
    }
    // Emits the button's clicked signal directly rather than sending pointer events, so the
    // button's position and anything over it play no part. The ASSERT only leaves this helper, not
    // the calling test.
    void click(QQuickItem* button) {
        ASSERT_TRUE(button);
        QMetaObject::invokeMethod(button, "clicked");
        settle();
    }
    // Focuses the search field and sends one key click per character to the window. Only Latin-1
    // text can be typed this way, and an empty string types nothing but still settles.
    void type(const QString& text) {
        QQuickItem* field = item("appStoreSearch");
        ASSERT_TRUE(field);
        field->forceActiveFocus();
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
        settle();
    }

    InterfaceTest::TestBundle bundle;
    InterfaceTest::QmlHarness harness;
    QQuickWindow* window = nullptr;
};

// platform completes the "platform-" button's object name. search is typed after that click. shown
// is the expected card list in order, and an empty list means the no-match message must appear.
struct FilterCase {
    const char* description;
    QString platform;
    QString search;
    QStringList shown;
};

// Makes gtest print the case's description instead of a byte dump of the struct.
void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.description;
}

class AppStoreScreenFilter : public AppStoreScreen, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(AppStoreScreenFilter, ShowsTheMatchingCardsInNameOrder) {
    const FilterCase c = GetParam();
    ASSERT_TRUE(show());
    click(item("platform-" + c.platform));
    type(c.search);
    EXPECT_EQ(shownNames(), c.shown);
    // The no-match message appears exactly when no card is shown, and the clear button exactly
    // when the typed search is not empty. So with "  " the button appears even though every card
    // stays.
    EXPECT_EQ(item("appStoreNoMatch") != nullptr, c.shown.isEmpty());
    EXPECT_EQ(item("appStoreClearSearch") != nullptr, !c.search.isEmpty());
}

// "resume" finds "résumé" in Zebra Notes' summary, and "CAFE" under iPhone finds "Café Menu", so
// matching ignores both case and accents. "zebra" under iPad finds nothing because Zebra Notes is
// Mac only.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppStoreScreenFilter,
    ::testing::Values(FilterCase{"all", "All", "", everyName},
                      FilterCase{"iPad", "iPad", "", {"app 9", "tiles"}},
                      FilterCase{"Mac and a search", "Mac", "app", {"App 1", "App 10"}},
                      FilterCase{"two spaces", "All", "  ", everyName},
                      FilterCase{"summary without accents", "All", "resume", {"Zebra Notes"}},
                      FilterCase{"name in another case without accent", "iPhone", "CAFE", {"Café Menu"}},
                      FilterCase{"nothing matches", "iPad", "zebra", {}}),
    CaseNames::ByDescription());

TEST_F(AppStoreScreen, ResetFiltersClearsTheSearchAndThePlatform) {
    ASSERT_TRUE(show());
    click(item("platform-iPad"));
    type("zebra");
    // iPad with "zebra" shows no card, which gives the reset button something to undo.
    ASSERT_EQ(shownNames(), QStringList());
    EXPECT_TRUE(InterfaceTest::labelTexts(window->contentItem()).contains("No matching apps"));
    click(item("appStoreResetFilters"));
    EXPECT_EQ(shownNames(), everyName);
    EXPECT_EQ(item("appStoreSearch")->property("text").toString(), "");
    EXPECT_TRUE(item("platform-All")->property("checked").toBool());
    // Reset must move the platform choice back to All as well as empty the field.
    EXPECT_FALSE(item("platform-iPad")->property("checked").toBool());
}

TEST_F(AppStoreScreen, ClearButtonEmptiesTheSearch) {
    ASSERT_TRUE(show());
    type("zebra");
    ASSERT_EQ(shownNames(), QStringList({"Zebra Notes"}));
    click(item("appStoreClearSearch"));
    EXPECT_EQ(shownNames(), everyName);
    // With the search empty again, the clear button is hidden.
    EXPECT_EQ(item("appStoreClearSearch"), nullptr);
}

TEST_F(AppStoreScreen, OnlyCardsWithAMobileVersionOfferAQrCode) {
    ASSERT_TRUE(show());
    QQuickItem* macOnly = item("appStoreCard-App 1");
    QQuickItem* macAndPhone = item("appStoreCard-App 10");
    ASSERT_TRUE(macOnly && macAndPhone);
    QList<QQuickItem*> found;
    collect(macOnly, "appStoreQRButton", found);
    EXPECT_TRUE(found.isEmpty());
    // found is still empty at this point, so the size counts only the buttons in App 10's card.
    collect(macAndPhone, "appStoreQRButton", found);
    EXPECT_EQ(found.size(), 1);
}

TEST_F(AppStoreScreen, CopyingFromThePopoverPutsTheHttpsLinkOnTheClipboard) {
    ASSERT_TRUE(show());
    // Seeds the clipboard, so the later check proves the copy button wrote it.
    QGuiApplication::clipboard()->setText("before");
    QList<QQuickItem*> buttons;
    collect(item("appStoreCard-Café Menu"), "appStoreQRButton", buttons);
    ASSERT_EQ(buttons.size(), 1);
    click(buttons[0]);
    QQuickItem* code = item("appStoreQRImage");
    ASSERT_TRUE(code);
    // The code image must be 144 + 48 = 192 px wide.
    EXPECT_EQ(code->width(), 144 + 2 * 24);
    QQuickItem* copy = item("appStoreCopyLink");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->property("text").toString(), "Copy App Store Link");
    click(copy);
    // The link carries the listing's id. Café Menu has id 4 in the fixture, which gives id4.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://apps.apple.com/app/id4");
    EXPECT_EQ(copy->property("text").toString(), "Link Copied");

    // Escape closes the popover. When it opens again, the button must show its first label, so
    // "Link Copied" does not outlive the popover.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(item("appStoreCopyLink"), nullptr);
    click(buttons[0]);
    ASSERT_TRUE(item("appStoreCopyLink"));
    EXPECT_EQ(item("appStoreCopyLink")->property("text").toString(), "Copy App Store Link");
}

TEST_F(AppStoreScreen, ASingleResultKeepsTheSizeOfACard) {
    ASSERT_TRUE(show());
    QQuickItem* card = item("appStoreCard-Zebra Notes");
    ASSERT_TRUE(card);
    // The card's scene box while all six cards are shown, kept to compare with its size once it is
    // the only result.
    const QRectF among = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
    type("Zebra");
    ASSERT_EQ(shownNames(), QStringList{"Zebra Notes"});
    card = item("appStoreCard-Zebra Notes");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->width(), among.width());
    // Under half of the 1000 px window, so a lone card is not stretched to fill the row.
    EXPECT_LT(card->width(), window->width() / 2) << "not stretched across the screen";
}

TEST_F(AppStoreScreen, InAWideScreenTheCardsKeepToTheReadableWidthAndTheScrollAreaDoesNot) {
    ASSERT_TRUE(show());
    // Sets the readable width on the view itself through the window's `view` alias.
    QQmlProperty::write(window->property("view").value<QObject*>(), "readableWidth", 1120);
    window->resize(2400, 720);
    // Waits for the resize to reach the content item before any measuring.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->contentItem()->width() == 2400; }));
    window->grabWindow(); // a frame drawn: the layouts have settled at the new width
    settle();
    // As in the library: the scroll area (with its scroll bar) runs the whole width, the header
    // and the cards keep to the readable width, centred.
    QQuickItem* grid = item("appStoreGrid");
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->width(), 2400);
    // The centred column: (2400 − 1120) / 2 = 640, so it runs from x 640 to 1760.
    const QRectF column(2400 / 2 - 1120 / 2, 0, 1120, 720);
    QQuickItem* header = item("appStoreHeader");
    ASSERT_TRUE(header);
    const QRectF headerBox = header->mapRectToScene(QRectF(0, 0, header->width(), header->height()));
    EXPECT_EQ(headerBox.left(), column.left());
    EXPECT_EQ(headerBox.right(), column.right());
    // Checks each card's name label, not the card's own box, against the column.
    for (QQuickItem* card : items("appStoreCardName")) {
        const QRectF shown = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        EXPECT_GE(shown.left(), column.left());
        EXPECT_LE(shown.right(), column.right());
    }
}

class AppStoreScreenWidth : public AppStoreScreen, public ::testing::WithParamInterface<int> {};

TEST_P(AppStoreScreenWidth, EveryQrPopoverStaysInsideTheWindow) {
    ASSERT_TRUE(show());
    window->resize(GetParam(), 640);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->contentItem()->width() == GetParam(); }));
    const QList<QQuickItem*> buttons = items("appStoreQRButton");
    // The four listings with an iPhone or iPad version each have a button: App 10, app 9, Café
    // Menu and tiles. App 1 and Zebra Notes are Mac only.
    ASSERT_EQ(buttons.size(), 4);
    const QRectF inside(0, 0, window->width(), window->height());
    for (QQuickItem* button : buttons) {
        click(button);
        QQuickItem* popover = item("appStoreCopyLink");
        // Climbs from the copy button to the item directly under the window's overlay, which is
        // the whole popover frame.
        while (popover && !(popover->parentItem() && popover->parentItem()->inherits("QQuickOverlay")))
            popover = popover->parentItem();
        ASSERT_TRUE(popover) << "the popover lies in the window's overlay";
        ASSERT_TRUE(QTest::qWaitFor([&] { return popover->isVisible() && popover->width() > 0; }))
            << "opened";
        const QRectF frame = popover->mapRectToScene(QRectF(0, 0, popover->width(), popover->height()));
        EXPECT_TRUE(inside.contains(frame)) << GetParam() << ": popover at " << frame.x() << "," << frame.y()
                                            << " " << frame.width() << " wide";
        // Below the button, or beside its card: never over the button or the rest of the card.
        const QRectF control = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        QQuickItem* card = button;
        // Climbs from the button to the card that holds it, found by its "appStoreCard-" name
        // prefix.
        while (card && !card->objectName().startsWith("appStoreCard-"))
            card = card->parentItem();
        ASSERT_TRUE(card);
        const QRectF cardBox = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        EXPECT_FALSE(frame.intersects(control)) << GetParam() << ": over its button";
        // Passes if the popover starts at or below the button's bottom edge, or if it does not
        // touch the card at all.
        EXPECT_TRUE(frame.top() >= control.bottom() || !frame.intersects(cardBox))
            << GetParam() << ": over its card, at " << frame.x() << "," << frame.y();
        QTest::keyClick(window, Qt::Key_Escape);
        // Waits for this popover to close before the next click, so item("appStoreCopyLink") can
        // only find the next button's popover.
        ASSERT_TRUE(QTest::qWaitFor([&] { return item("appStoreCopyLink") == nullptr; })) << "closed";
    }
}

// The two window widths are 740 and 1020, each at a height of 640.
INSTANTIATE_TEST_SUITE_P(SmallestAndDefault, AppStoreScreenWidth, ::testing::Values(960 - 220, 1240 - 220));

TEST_F(AppStoreScreen, CardsShowTheirPictureOrTheTileAtTheSameSize) {
    ASSERT_TRUE(show());
    for (const auto& [name, hasPicture] :
         {std::pair{"App 10", true}, {"app 9", false}, {"Café Menu", false}}) {
        QList<QQuickItem*> pictures, tiles;
        collect(item(QStringLiteral("appStoreCard-") + name), "appStoreIcon", pictures);
        collect(item(QStringLiteral("appStoreCard-") + name), "appStoreIconFallback", tiles);
        ASSERT_EQ(pictures.size(), 1) << name;
        EXPECT_EQ(pictures[0]->property("loaded").toBool(), hasPicture) << name;
        // The fallback tile appears only when the picture did not load, and the picture item stays
        // at 48 × 48 either way.
        EXPECT_EQ(tiles.size(), hasPicture ? 0 : 1) << name;
        EXPECT_EQ(pictures[0]->width(), 48);
        EXPECT_EQ(pictures[0]->height(), 48);
    }
}

TEST_F(AppStoreScreen, UnreadableListingsShowTheUnavailableStateWithoutControls) {
    // A missing catalog (nullopt) replaces the one SetUp loaded, before the view is built.
    AppStoreCatalog::replaceSharedForTesting(std::nullopt);
    ASSERT_TRUE(show());
    const QStringList texts = InterfaceTest::labelTexts(window->contentItem());
    EXPECT_TRUE(texts.contains("App Store catalog unavailable"));
    EXPECT_TRUE(texts.contains("See apps on the App Store"));
    EXPECT_FALSE(texts.contains("No matching apps"));
    EXPECT_EQ(item("appStoreControls"), nullptr);
    EXPECT_EQ(item("appStoreSearch"), nullptr);
    EXPECT_EQ(shownNames(), QStringList());
}

TEST_F(AppStoreScreen, AnEmptyListShowsNoMatchingApps) {
    // An empty list is not a failed load: the controls stay and the no-match message shows.
    AppStoreCatalog::replaceSharedForTesting(QList<AppStoreListing>());
    ASSERT_TRUE(show());
    EXPECT_NE(item("appStoreNoMatch"), nullptr);
    EXPECT_NE(item("appStoreControls"), nullptr);
}

// Every screen (and the sidebar's count) shares one load of the resource bundle's listings,
// also when it failed.
TEST_F(AppStoreScreen, ListingsLoadOnceFromTheResourceBundle) {
    // Each pass forgets the shared catalog and shows a window, which loads from the bundle. It
    // then overwrites the resource with the opposite content and shows again. The second window
    // must still reflect the first load, whether that load succeeded or failed. A non-integer id
    // makes the whole load fail.
    for (const bool readable : {true, false}) {
        bundle.addResource("app-store.json", readable ? fixture : "[{\"id\": 1.5}]");
        AppStoreCatalog::forgetSharedForTesting();
        ASSERT_TRUE(show());
        bundle.addResource("app-store.json", readable ? "not json" : fixture);
        ASSERT_TRUE(show());
        if (readable) {
            // After "not json" replaced the file, the six listings from the first load are still
            // shared.
            EXPECT_EQ(AppStoreCatalog::shared().value_or(QList<AppStoreListing>()).size(), 6);
            EXPECT_EQ(shownNames(), everyName);
        } else {
            // The good fixture written after the failed load is not picked up: the failure itself
            // is kept.
            EXPECT_EQ(AppStoreCatalog::shared(), std::nullopt);
            EXPECT_NE(item("appStoreUnavailable"), nullptr);
        }
    }
}

} // namespace
