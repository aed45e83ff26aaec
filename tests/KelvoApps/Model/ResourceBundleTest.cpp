/*
 * Tests how Platform::ResourceBundle finds KelvoApps_KelvoApps.bundle under a main bundle's
 * Contents/Resources and resolves files in it by name, extension and subdirectory. Each test
 * builds a fake app bundle in a temporary folder and points MainBundle at it through
 * setPathForTesting. A missing bundle makes find() return nullopt, while url() on it ends the
 * process.
 */
#include "Platform/ResourceBundle.h"
#include "Platform/MainBundle.h"
#include "support/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

class ResourceBundleTest : public ::testing::Test {
protected:
    // Resetting in the destructor restores the real path even when an assertion ends a test early,
    // so later tests are not pointed at a deleted folder.
    ~ResourceBundleTest() override { Platform::MainBundle::setPathForTesting(std::nullopt); }

    QString mainBundle() const { return folder.filePath("Kelvo Hub.app"); }
    QString resourceBundle() const { return mainBundle() + "/Contents/Resources/KelvoApps_KelvoApps.bundle"; }

    void addResource(const QString& relativePath) {
        const QString file = resourceBundle() + "/" + relativePath;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QFile out(file);
        // The file is left empty; the tests compare only paths.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }

    TemporaryFolder folder;
};

TEST_F(ResourceBundleTest, FindsResourcesByNameTypeAndSubdirectory) {
    addResource("Resources/catalog.json");
    addResource("Resources/Icons/kelvo-audio.png");
    addResource("Resources/Brand/README");
    Platform::MainBundle::setPathForTesting(mainBundle());

    EXPECT_EQ(Platform::ResourceBundle::find(), resourceBundle());
    EXPECT_EQ(Platform::ResourceBundle::url("catalog", "json", "Resources"),
              QUrl::fromLocalFile(resourceBundle() + "/Resources/catalog.json"));
    EXPECT_EQ(Platform::ResourceBundle::url("kelvo-audio", "png", "Resources/Icons"),
              QUrl::fromLocalFile(resourceBundle() + "/Resources/Icons/kelvo-audio.png"));
    EXPECT_EQ(Platform::ResourceBundle::url("README", "", "Resources/Brand"),
              QUrl::fromLocalFile(resourceBundle() + "/Resources/Brand/README"));

    // Matching is exact: a wrong subdirectory, a differently cased extension or an unknown name
    // each give nullopt.
    EXPECT_EQ(Platform::ResourceBundle::url("catalog", "json", "Resources/Icons"), std::nullopt);
    EXPECT_EQ(Platform::ResourceBundle::url("catalog", "JSON", "Resources"), std::nullopt);
    EXPECT_EQ(Platform::ResourceBundle::url("app-store", "json", "Resources"), std::nullopt);
    EXPECT_EQ(Platform::ResourceBundle::url("Icons", "", "Resources"),
              std::nullopt); // a folder is no resource
}

TEST_F(ResourceBundleTest, MissingBundleIsNotFound) {
    EXPECT_EQ(Platform::ResourceBundle::find(), std::nullopt); // the test executable is in no app bundle
    ASSERT_TRUE(QDir().mkpath(mainBundle() + "/Contents/Resources"));
    Platform::MainBundle::setPathForTesting(mainBundle());
    EXPECT_EQ(Platform::ResourceBundle::find(), std::nullopt);
}

TEST_F(ResourceBundleTest, FirstUseOfAMissingBundleStopsTheProcess) {
    // The threadsafe style runs the death test in a fresh process, and the pattern requires the
    // message to be the last line of stderr before exit code 1.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Platform::MainBundle::setPathForTesting(mainBundle());
    EXPECT_EXIT(Platform::ResourceBundle::url("catalog", "json", "Resources"), ::testing::ExitedWithCode(1),
                "(^|\n)unable to find bundle named KelvoApps_KelvoApps\n$");
}

} // namespace
