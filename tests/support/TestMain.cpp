// main() of every test executable: a Qt application object (offscreen) around GoogleTest.
#include "support/SignedBundles.h"

#include <QGuiApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    TestSupport::installTestTrustAnchors();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
