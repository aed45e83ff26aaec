// main() of the interface's tests: a QApplication (offscreen unless a platform is set),
// the Basic style, the interface's QML module, and GoogleTest.
#include "KelvoApps/Interface/AccessibleButton.h"
#include "support/SignedBundles.h"

#include <QApplication>
#include <QQuickStyle>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(KelvoAppsPlugin)

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    KelvoApps::AccessibleButton::install();
    TestSupport::installTestTrustAnchors();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
