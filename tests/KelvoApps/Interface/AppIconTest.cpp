// The app icon: the catalog's picture when it loads, the collection's tile otherwise.
#include "KelvoApps/Interface/Appearance.h"
#include "KelvoApps/Model/AppRecord.h"
#include "QmlHarness.h"

#include <QQuickItem>
#include <gtest/gtest.h>

namespace {

// Only the category and the icon name vary between tests; the category picks the tile's symbol,
// and the icon name picks which bundled picture is tried.
CatalogApp catalogApp(const QString& category, std::optional<QString> icon) {
    CatalogApp app;
    app.id = QStringLiteral("sample");
    app.name = QStringLiteral("Kelvo Sample");
    app.category = category;
    app.summary = QStringLiteral("A sample.");
    app.bundleID = QStringLiteral("labs.kelvo.sample");
    app.manifestURL = QUrl(QStringLiteral("https://audio.kelvolabs.example/sample/latest.json"));
    app.websiteURL = QUrl(QStringLiteral("https://kelvolabs.example/sample"));
    app.icon = std::move(icon);
    return app;
}

// As the first test pairs them, an icon name such as "kelvo-audio" is looked up as the bundle
// resource Icons/kelvo-audio.png.
class AppIconTest : public ::testing::Test {
protected:
    // Builds an AppIcon from inline QML at the given size, with the record handed in as a QObject
    // property. The record must outlive the returned item's use.
    QQuickItem* icon(AppRecord& record, int size) {
        auto* item = qobject_cast<QQuickItem*>(
            harness.create("import KelvoApps\nAppIcon { size: " + QByteArray::number(size) + " }",
                           {{"record", QVariant::fromValue(static_cast<QObject*>(&record))}}));
        return item;
    }
    // Finds a descendant by objectName; the result is null when no such object exists.
    static QObject* child(QQuickItem* item, const char* name) { return item->findChild<QObject*>(name); }
    // The symbol image's source URL, which encodes the symbol name and, per the tile test, a color
    // query.
    static QString fallbackSource(QQuickItem* item) {
        return child(item, "fallbackSymbol")->property("source").toUrl().toString();
    }

    InterfaceTest::TestBundle bundle;
    InterfaceTest::QmlHarness harness;
};

// A readable 64 by 64 picture replaces the tile, and the item keeps the requested 44 by 44 size
// whatever the picture's own size.
TEST_F(AppIconTest, AReadablePictureIsShownInPlaceOfTheTile) {
    bundle.addResource("Icons/kelvo-audio.png", InterfaceTest::pngPicture(64, 64, 0x336699));
    AppRecord record(catalogApp("Audio", "kelvo-audio"));
    QQuickItem* item = icon(record, 44);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->property("showsPicture").toBool());
    EXPECT_FALSE(child(item, "fallbackTile")->property("visible").toBool());
    EXPECT_EQ(item->width(), 44);
    EXPECT_EQ(item->height(), 44);
}

// Three failure paths share one expected tile: no name, a name with no file, and a file whose
// bytes are not an image. At size 80 the tile's radius is 0.24 × 80 = 19.2 and the symbol's width
// is 0.45 × 80 = 36. The Audio category gives the waveform symbol.
TEST_F(AppIconTest, NoNameAMissingFileAndAnUnreadableFileAllGiveTheTile) {
    bundle.addResource("Icons/broken.png", "not a picture");
    struct {
        const char* label;
        std::optional<QString> icon;
    } const cases[] = {{"no icon name", std::nullopt}, {"missing file", "absent"}, {"unreadable", "broken"}};
    for (const auto& entry : cases) {
        AppRecord record(catalogApp("Audio", entry.icon));
        QQuickItem* item = icon(record, 80);
        ASSERT_TRUE(item) << entry.label;
        EXPECT_FALSE(item->property("showsPicture").toBool()) << entry.label;
        QObject* tile = child(item, "fallbackTile");
        EXPECT_TRUE(tile->property("visible").toBool()) << entry.label;
        EXPECT_DOUBLE_EQ(tile->property("radius").toDouble(), 0.24 * 80) << entry.label;
        EXPECT_DOUBLE_EQ(child(item, "fallbackSymbol")->property("width").toDouble(), 0.45 * 80)
            << entry.label;
        EXPECT_TRUE(fallbackSource(item).startsWith("image://symbol/waveform?")) << entry.label;
    }
}

// The light scheme is forced so the colors compared are fixed, and the override is cleared at the
// end. Category matching is case-sensitive: "audio" gets the same default symbol as the unknown
// "Utilities", not the waveform that "Audio" gets.
TEST_F(AppIconTest, TheTileShowsTheCollectionsSymbolInAccentOnAFaintWash) {
    KelvoApps::Appearance::shared().force(KelvoApps::Appearance::Scheme::light);
    const std::pair<QString, QString> cases[] = {
        {"Video", "film"}, {"Utilities", "square.stack.3d.up"}, {"audio", "square.stack.3d.up"}};
    for (const auto& [category, symbol] : cases) {
        AppRecord record(catalogApp(category, std::nullopt));
        QQuickItem* item = icon(record, 40);
        ASSERT_TRUE(item);
        EXPECT_EQ(fallbackSource(item).toStdString(),
                  ("image://symbol/" + symbol + "?color=ff765015").toStdString());
        const QColor tile = child(item, "fallbackTile")->property("color").value<QColor>();
        EXPECT_EQ(tile.rgb() & 0xFFFFFF, 0x233A4Bu);
        EXPECT_NEAR(tile.alphaF(), 0.06, 0.005);
    }
    KelvoApps::Appearance::shared().force(std::nullopt);
}

// A 200 by 100 picture in a 60 square is scaled by 60 / 200 = 0.3 to 60 by 30. The whole picture
// is fitted with its proportions kept, not cropped to fill.
TEST_F(AppIconTest, ANonSquarePictureIsShownWholeInsideTheSquare) {
    bundle.addResource("Icons/wide.png", InterfaceTest::pngPicture(200, 100, 0x884422));
    AppRecord record(catalogApp("Image", "wide"));
    QQuickItem* item = icon(record, 60);
    ASSERT_TRUE(item);
    QObject* picture = child(item, "appIconPicture");
    ASSERT_TRUE(picture);
    EXPECT_TRUE(item->property("showsPicture").toBool());
    EXPECT_DOUBLE_EQ(picture->property("paintedWidth").toDouble(), 60);
    EXPECT_DOUBLE_EQ(picture->property("paintedHeight").toDouble(), 30);
}

} // namespace
