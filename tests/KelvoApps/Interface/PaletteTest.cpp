// The brand palette resolved per appearance, as QML reads it.
#include "KelvoApps/Interface/Palette.h"
#include "KelvoApps/Interface/Appearance.h"
#include "QmlHarness.h"

#include <QColor>
#include <gtest/gtest.h>

namespace {

using KelvoApps::Appearance;

// One Brand property and its expected colour for the light and dark appearance.
struct PaletteCase {
    const char* name;
    QString light;
    QString dark;
};

// Compared with QColor::name(), which yields lowercase "#rrggbb", so entries must be written that
// way.
const PaletteCase paletteCases[] = {
    {"accent", "#765015", "#f4c66c"}, {"ink", "#233a4b", "#fff3df"},   {"canvas", "#fff3df", "#1e1e1e"},
    {"panel", "#faf0dc", "#2a2a2a"},  {"muted", "#43514f", "#d0d0d0"}, {"warning", "#873c20", "#ffaf78"},
    {"wash", "#233a4b", "#ffffff"},
};

class PaletteTest : public ::testing::Test {
protected:
    // Appearance::shared() is process-wide, so the forced scheme and portal preference are cleared
    // to keep one test's appearance from leaking into the next.
    ~PaletteTest() override {
        Appearance::shared().force(std::nullopt);
        Appearance::shared().setPortalPreference(std::nullopt);
    }

    // Each property binds to the Brand singleton, so reading them after an appearance change shows
    // whether the bindings re-evaluated.
    QObject* paletteReader() {
        return harness.create(R"(
            import QtQuick
            import KelvoApps
            QtObject {
                property color accent: Brand.accent
                property color ink: Brand.ink
                property color canvas: Brand.canvas
                property color panel: Brand.panel
                property color muted: Brand.muted
                property color warning: Brand.warning
                property color wash: Brand.wash
                property bool dark: Brand.dark
            })");
    }

    InterfaceTest::QmlHarness harness;
};

TEST_F(PaletteTest, EachColourResolvesForTheForcedAppearanceAndFollowsItLive) {
    QObject* reader = paletteReader();
    ASSERT_TRUE(reader);
    // Light, dark, then light again on the same reader checks switching in both directions, not
    // just the first change.
    for (const auto scheme :
         {Appearance::Scheme::light, Appearance::Scheme::dark, Appearance::Scheme::light}) {
        Appearance::shared().force(scheme);
        const bool dark = scheme == Appearance::Scheme::dark;
        EXPECT_EQ(reader->property("dark").toBool(), dark);
        for (const PaletteCase& colour : paletteCases) {
            const QColor value = reader->property(colour.name).value<QColor>();
            EXPECT_EQ(value.name().toStdString(), (dark ? colour.dark : colour.light).toStdString())
                << colour.name << (dark ? " dark" : " light");
            // Every brand colour must be fully opaque.
            EXPECT_EQ(value.alphaF(), 1.0) << colour.name;
        }
    }
}

TEST_F(PaletteTest, ThePortalsPreferenceDecidesAndNoPreferenceFallsBackToTheLightPalette) {
    QObject* reader = paletteReader();
    ASSERT_TRUE(reader);
    struct {
        std::optional<uint> portal;
        bool dark;
    } const cases[] = {{1u, true}, {2u, false}, {0u, false}, {7u, false}, {std::nullopt, false}};
    for (const auto& entry : cases) {
        Appearance::shared().setPortalPreference(entry.portal);
        // value_or(99) labels the no-preference row in failure messages.
        EXPECT_EQ(reader->property("dark").toBool(), entry.dark) << entry.portal.value_or(99);
        EXPECT_EQ(reader->property("canvas").value<QColor>().name().toStdString(),
                  entry.dark ? "#1e1e1e" : "#fff3df");
    }
}

TEST_F(PaletteTest, AForcedAppearanceOutranksThePortal) {
    Appearance::shared().setPortalPreference(1u);
    // The portal alone would give dark; the forced light scheme wins, and clearing the force lets
    // the portal's dark through again.
    Appearance::shared().force(Appearance::Scheme::light);
    EXPECT_FALSE(Appearance::shared().dark());
    Appearance::shared().force(std::nullopt);
    EXPECT_TRUE(Appearance::shared().dark());
}

TEST(BrandColor, SplitsTheValueIntoSrgbComponents) {
    // 0x123456 is split by bytes into red 0x12, green 0x34, blue 0x56 for the light side;
    // resolve(true) returns the second value, 0xABCDEF, as "#abcdef".
    const QColor colour = KelvoApps::brandColor(0x123456, 0xABCDEF).resolve(false);
    EXPECT_EQ(colour.red(), 0x12);
    EXPECT_EQ(colour.green(), 0x34);
    EXPECT_EQ(colour.blue(), 0x56);
    EXPECT_EQ(KelvoApps::brandColor(0x123456, 0xABCDEF).resolve(true).name(), "#abcdef");
}

} // namespace
