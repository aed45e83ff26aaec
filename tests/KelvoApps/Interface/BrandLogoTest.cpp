// The maker's logo in the variant of the current appearance.
#include "KelvoApps/Interface/Appearance.h"
#include "QmlHarness.h"

#include <QQuickItem>
#include <gtest/gtest.h>

namespace {

using KelvoApps::Appearance;

class BrandLogoTest : public ::testing::Test {
protected:
    // Lifts the forced scheme on the shared appearance, so a later test does not start with one
    // already forced.
    ~BrandLogoTest() override { Appearance::shared().force(std::nullopt); }

    // Each call builds a new BrandLogo at 102 by 62 from inline QML; the result is null when the
    // root is not a QQuickItem, hence the ASSERT_TRUE after each call.
    QQuickItem* logo() {
        return qobject_cast<QQuickItem*>(
            harness.create("import KelvoApps\nBrandLogo { width: 102; height: 62 }"));
    }
    static QObject* picture(QQuickItem* logo) { return logo->findChild<QObject*>("brandLogoPicture"); }

    InterfaceTest::TestBundle bundle;
    InterfaceTest::QmlHarness harness;
};

TEST_F(BrandLogoTest, CreamInDarkNavyInLightSwitchingWhileShown) {
    bundle.addBuiltResource("Brand/kelvo-labs-navy.png");
    bundle.addBuiltResource("Brand/kelvo-labs-cream.png");
    Appearance::shared().force(Appearance::Scheme::light);
    QQuickItem* item = logo();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->property("pictureName").toString(), "kelvo-labs-navy");
    EXPECT_TRUE(picture(item)->property("source").toUrl().path().endsWith("/Brand/kelvo-labs-navy.png"));
    EXPECT_TRUE(picture(item)->property("visible").toBool());

    // The same item stays shown and must swap its picture when the scheme changes, without being
    // created again.
    Appearance::shared().force(Appearance::Scheme::dark);
    EXPECT_TRUE(picture(item)->property("source").toUrl().path().endsWith("/Brand/kelvo-labs-cream.png"));
    EXPECT_TRUE(picture(item)->property("visible").toBool());
}

// No resources are added here, so the picture stays hidden while the frame keeps the 102 by 62 set
// in logo().
TEST_F(BrandLogoTest, WithoutThePicturesTheFrameStaysEmptyAndKeepsItsSize) {
    QQuickItem* item = logo();
    ASSERT_TRUE(item);
    EXPECT_FALSE(picture(item)->property("visible").toBool());
    EXPECT_EQ(item->width(), 102);
    EXPECT_EQ(item->height(), 62);
}

} // namespace
