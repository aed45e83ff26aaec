// Collection symbols and their pictures from the icon theme or the hub's own drawings.
#include "KelvoApps/Interface/Symbols.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

// The mapping is an exact match on the collection's name: any other spelling falls back to the
// stack symbol, so "audio" in lower case, "PDF " with a trailing space and the empty name all give
// "square.stack.3d.up".
TEST(Symbols, CollectionsMapExactlyAndEverythingElseIsTheStack) {
    const std::pair<QString, QString> cases[] = {
        {"Audio", "waveform"},
        {"Image", "photo"},
        {"Video", "film"},
        {"PDF", "doc.richtext"},
        {"Markdown", "text.alignleft"},
        {"Utilities", "square.stack.3d.up"},
        {"", "square.stack.3d.up"},
        {"audio", "square.stack.3d.up"},
        {"PDF ", "square.stack.3d.up"},
    };
    for (const auto& [collection, symbol] : cases)
        EXPECT_EQ(KelvoApps::symbol(collection), symbol) << collection.toStdString();
}

/// Whether `pixmap` has a pixel of `colour` (ignoring alpha) and some transparent pixel.
bool drawnIn(const QPixmap& pixmap, QRgb colour) {
    // Converting to straight ARGB32 makes pixel() return unpremultiplied values, so a pixel's RGB
    // can be compared with the asked colour whatever format the provider drew in.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    bool coloured = false;
    bool clear = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Only fully opaque pixels count as coloured, so anti-aliased edges with partial alpha
            // neither pass nor fail the check; the mask 0xFFFFFF drops the alpha byte from both
            // sides.
            if (qAlpha(pixel) == 0)
                clear = true;
            else if (qAlpha(pixel) == 255 && (pixel & 0xFFFFFF) == (colour & 0xFFFFFF))
                coloured = true;
        }
    }
    // Both are needed: a square filled entirely with the colour, or an entirely clear one, is not
    // a drawing.
    return coloured && clear;
}

TEST(Symbols, EverySymbolTheWindowUsesIsDrawnInTheColourAsked) {
    KelvoApps::SymbolTable::prepareIconTheme();
    KelvoApps::SymbolImageProvider provider;
    const QString symbols[] = {"waveform",
                               "photo",
                               "film",
                               "doc.richtext",
                               "text.alignleft",
                               "square.stack.3d.up",
                               "square.grid.2x2",
                               "internaldrive",
                               "arrow.down.circle",
                               "apple.logo",
                               "checkmark.shield",
                               "slider.horizontal.3",
                               "gearshape",
                               "arrow.clockwise"};
    for (const QString& symbol : symbols) {
        QSize size;
        // The colour travels in the id's query as ARGB with full alpha, ff765015; drawnIn then
        // looks for its low 24 bits, 0x765015.
        const QPixmap pixmap = provider.requestPixmap(symbol + "?color=ff765015", &size, QSize(32, 32));
        // The provider reports the size it drew through the out-parameter, which must equal the
        // requested 32×32.
        EXPECT_EQ(size, QSize(32, 32)) << symbol.toStdString();
        EXPECT_TRUE(drawnIn(pixmap, 0x765015)) << symbol.toStdString();
    }
}

TEST(Symbols, AnUnknownSymbolIsBlankAndNeverReachesOutsideItsFolder) {
    KelvoApps::SymbolImageProvider provider;
    // The second id climbs out of the folder with "..": like an unknown name, it must give a
    // picture of the requested size whose centre pixel (8,8) is fully transparent.
    for (const QString& id : {QString("no.such.symbol"), QString("../symbols/apple.logo")}) {
        const QImage image = provider.requestPixmap(id, nullptr, QSize(16, 16)).toImage();
        EXPECT_EQ(image.size(), QSize(16, 16));
        EXPECT_EQ(qAlpha(image.pixel(8, 8)), 0) << id.toStdString();
    }
    // The lookup refuses the climbing path directly as well, not just through the provider.
    EXPECT_FALSE(KelvoApps::SymbolTable::ownPicture("../symbols/apple.logo"));
}

} // namespace
