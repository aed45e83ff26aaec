// The library views in the window's frame: the library screen, the hub banner, the account
// card in the sidebar, and the detail and settings sheets presented from model state.
#include "ViewFixture.h"

#include <functional>

#include <QPointer>

using namespace ViewTesting;

namespace {

// Fixture that writes a two-app catalog ("beat" and "frame", the latter in Video), builds a
// LibraryWindow over the model and a stub shell, shows it and waits for a drawn frame before each
// test.
class Frame : public Views {
public:
    void SetUp() override {
        Views::SetUp();
        writeCatalog({app(QStringLiteral("beat"), QStringLiteral("Kelvo Beat")),
                      app(QStringLiteral("frame"), QStringLiteral("Kelvo Frame"), QStringLiteral("Video"))});
        makeModel();
        // The shell's part the window reads as it is built: no App Store listings.
        QQmlComponent shellComponent(&engine);
        shellComponent.setData("import QtQml\nQtObject { property var appStoreCount: null }\n",
                               QUrl(QStringLiteral("qrc:/test/Shell.qml")));
        shell.reset(shellComponent.create());
        ASSERT_TRUE(shell) << shellComponent.errorString().toStdString();
        QQmlComponent component(&engine);
        component.setData("import KelvoApps\nLibraryWindow {}\n",
                          QUrl(QStringLiteral("qrc:/test/Window.qml")));
        // createWithInitialProperties hands over model and shell before the window's bindings
        // first evaluate; qobject_cast yields null if the root is not a QQuickWindow, and the
        // assert then prints the component's errors.
        libraryWindow.reset(qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
            {{"model", QVariant::fromValue(model.get())}, {"shell", QVariant::fromValue(shell.get())}})));
        ASSERT_TRUE(libraryWindow) << component.errorString().toStdString();
        libraryWindow->show();
        settleWindow();
    }

    void TearDown() override {
        // When VIEW_SHOTS names a directory, each test's final window is saved there as
        // Frame_<test name>.png before the window is destroyed.
        if (qEnvironmentVariableIsSet("VIEW_SHOTS") && libraryWindow) {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            libraryWindow->grabWindow().save(qEnvironmentVariable("VIEW_SHOTS") + QStringLiteral("/Frame_") +
                                             QString::fromUtf8(info->name()) + QStringLiteral(".png"));
        }
        libraryWindow.reset();
        Views::TearDown();
    }

    /// Waits until the library window has drawn a frame after queued work and deferred
    /// deletions (a dismissed sheet is deleted later) have run.
    void settleWindow() {
        EXPECT_TRUE(InterfaceTest::waitForFrameAtItsSize(libraryWindow.get())) << "the window drew no frame";
    }

    // Prefers the first match under the content item that is actually shown, so a hidden object of
    // the same name does not win; otherwise falls back to the first match anywhere under the
    // window, or null when there is none.
    QObject* inWindow(const QString& name) {
        for (QObject* object : findAll(libraryWindow->contentItem(), name))
            if (shown(object))
                return object;
        return findAll(libraryWindow.get(), name).value(0);
    }

    /// The library window's sheet of that name, while it exists.
    QWindow* sheet(const char* name) {
        // value(0) gives null when nothing has that name, which lets tests assert a sheet is
        // absent; the cast also gives null if the named object is not a window.
        return qobject_cast<QWindow*>(findAll(libraryWindow.get(), QString::fromLatin1(name)).value(0));
    }

    std::unique_ptr<QObject> shell;
    std::unique_ptr<QQuickWindow> libraryWindow;
};

// With nothing selected, the header, body, footer, account card and sign-in button must each be
// found and shown.
TEST_F(Frame, ShowsTheLibraryScreenAndTheAccountCard) {
    EXPECT_TRUE(shown(inWindow(QStringLiteral("libraryHeader"))));
    EXPECT_TRUE(shown(inWindow(QStringLiteral("libraryBody"))));
    EXPECT_TRUE(shown(inWindow(QStringLiteral("libraryFooter"))));
    EXPECT_TRUE(shown(inWindow(QStringLiteral("accountCard"))));
    EXPECT_TRUE(shown(inWindow(QStringLiteral("signInButton"))));
}

// The detail sheet is dismissed three ways (Done, Escape, Return) and the settings sheet once;
// each dismissal must clear the model state that presented it.
TEST_F(Frame, SheetsFollowTheModel) {
    EXPECT_FALSE(sheet("detailSheet")) << "a sheet is built only once it is presented";
    EXPECT_FALSE(sheet("settingsSheet"));
    model->setSelected(model->record(QStringLiteral("beat")));
    settleWindow();
    // QPointer becomes null once the sheet is deleted, so the later wait can detect the deferred
    // deletion without touching a dangling pointer.
    QPointer<QWindow> detail = sheet("detailSheet");
    ASSERT_TRUE(detail);
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->isVisible(); }));
    auto* done = qobject_cast<QQuickItem*>(find(detail, QStringLiteral("doneButton")));
    ASSERT_TRUE(done);
    // Emitting clicked directly runs the button's handlers without synthesising a mouse press.
    QMetaObject::invokeMethod(done, "clicked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->selected() == nullptr; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !detail; })) << "a dismissed sheet is dropped";

    // Escape dismisses the sheet as well; Return presses "Done".
    model->setSelected(model->record(QStringLiteral("frame")));
    settleWindow();
    detail = sheet("detailSheet");
    ASSERT_TRUE(detail);
    ASSERT_TRUE(QTest::qWaitFor([&] { return detail->isVisible(); }));
    // Key clicks reach the active window, so the sheet is activated and confirmed active before
    // Escape is sent.
    detail->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(detail));
    QTest::keyClick(detail, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->selected() == nullptr; }));
    model->setSelected(model->record(QStringLiteral("frame")));
    settleWindow();
    detail = sheet("detailSheet");
    ASSERT_TRUE(detail);
    detail->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(detail));
    QTest::keyClick(detail, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->selected() == nullptr; }));

    // The settings sheet is presented by a flag rather than a selection; its Done must turn that
    // flag back off.
    model->setShowSettings(true);
    settleWindow();
    QWindow* settingsSheet = sheet("settingsSheet");
    ASSERT_TRUE(settingsSheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settingsSheet->isVisible(); }));
    QMetaObject::invokeMethod(find(settingsSheet, QStringLiteral("doneButton")), "clicked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->showSettings(); }));
}

// The model stops presenting a sheet while it is shown (not by the sheet's own buttons): the
// sheet leaves the screen.
TEST_F(Frame, ASheetTheModelNoLongerPresentsCloses) {
    // Each row names a sheet and a function that presents it (true) or withdraws it (false)
    // through the model: help via showHelp, detail by selecting "beat" or nullptr.
    const struct {
        const char* sheet;
        std::function<void(bool)> present;
    } cases[] = {
        {"helpSheet", [&](bool on) { model->setShowHelp(on); }},
        {"detailSheet",
         [&](bool on) { model->setSelected(on ? model->record(QStringLiteral("beat")) : nullptr); }},
    };
    for (const auto& row : cases) {
        // Failures inside the loop are tagged with the sheet's name.
        SCOPED_TRACE(row.sheet);
        row.present(true);
        settleWindow();
        QPointer<QWindow> shownSheet = sheet(row.sheet);
        ASSERT_TRUE(shownSheet);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownSheet->isVisible(); }));
        row.present(false);
        // Either outcome passes: the sheet deleted (pointer null) or still alive but hidden.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shownSheet || !shownSheet->isVisible(); }))
            << "the sheet stays on screen";
    }
}

} // namespace
