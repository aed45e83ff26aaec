// The help sheet's content: its texts, its link and Return as "Done".
#include "QmlHarness.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(HelpView, ShowsTheTitleAndTheThreeSectionsInOrder) {
    InterfaceTest::QmlHarness harness;
    // HelpView needs a shell object; this one has only an openWebsite function that does nothing.
    QObject* shell = harness.create("import QtQml\nQtObject { function openWebsite() {} }");
    auto* view = qobject_cast<QQuickItem*>(
        harness.create("import KelvoApps\nHelpView {}", {{"shell", QVariant::fromValue(shell)}}));
    ASSERT_TRUE(view);
    const QStringList shown = InterfaceTest::labelTexts(view);
    const QStringList expected{
        "Kelvo Hub Help",
        "Install and update",
        QString::fromUtf16(
            u"Choose Install to add an app to Applications. Choose Update for a newer release, or "
            u"Update all for updates within each app\u2019s current major version. Downloads and "
            u"signatures are verified before installation. If an app is open, its update waits "
            u"until you close it."),
        "Automatic updates",
        "Enable automatic updates in Settings. You can exclude individual apps from their details or action "
        "menu. "
        "Keep Kelvo Hub running in the system tray, or choose Open at login. Quitting Kelvo Hub stops "
        "background "
        "checks. New major versions always require your choice.",
        "Privacy",
        QString::fromUtf16(
            u"Kelvo Hub checks public release feeds. Sign-in is handled in your browser and saved "
            u"in this computer\u2019s keyring."),
    };
    // The link text and the Done button's text are dropped, so only the title and the section
    // texts are compared, in full and in order.
    QStringList filtered;
    for (const QString& text : shown) {
        if (text != "Kelvo Labs" && text != "Done")
            filtered.append(text);
    }
    EXPECT_EQ(filtered, expected);
}

TEST(HelpView, ReturnAndDoneEndTheSheetAndTheLinkOpensTheHomePage) {
    InterfaceTest::QmlHarness harness;
    QObject* shell = harness.create(
        "import QtQml\nQtObject { property int opened: 0; function openWebsite() { ++opened } }");
    // The view sits in a shown window so key presses can reach it; the alias hands the test the
    // HelpView inside.
    auto* window = qobject_cast<QQuickWindow*>(harness.create(R"(
        import QtQuick
        import KelvoApps
        Window {
            id: root
            width: 580; height: 620
            required property var shell
            property alias view: help
            HelpView { id: help; anchors.fill: parent; shell: root.shell }
        })",
                                                              {{"shell", QVariant::fromValue(shell)}}));
    ASSERT_TRUE(window);
    window->show();
    // Keys are sent only after the window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* view = window->property("view").value<QObject*>();
    // done is a QML signal, so the string form of SIGNAL is used to spy on it.
    QSignalSpy done(view, SIGNAL(done()));

    QTest::keyClick(window, Qt::Key_Return);
    // Counted right after the key with no wait, because Return ends the sheet synchronously.
    EXPECT_EQ(done.size(), 1);

    QObject* doneButton = view->findChild<QObject*>("helpDoneButton");
    ASSERT_TRUE(doneButton);
    QMetaObject::invokeMethod(doneButton, "clicked");
    EXPECT_EQ(done.size(), 2);

    QObject* link = nullptr;
    // The link is told apart from other items with the same text by a class name containing
    // LinkButton; the last match found is kept.
    for (QObject* child : view->findChildren<QObject*>()) {
        if (child->property("text").toString() == "Kelvo Labs" &&
            QString(child->metaObject()->className()).contains("LinkButton"))
            link = child;
    }
    ASSERT_TRUE(link);
    QMetaObject::invokeMethod(link, "clicked");
    // One click calls openWebsite on the shell once.
    EXPECT_EQ(shell->property("opened").toInt(), 1);
}

} // namespace
