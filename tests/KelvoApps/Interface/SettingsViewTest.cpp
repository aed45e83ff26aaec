// The settings sheet on the real models: the hub update row in each state, the interval
// picker, the login check box against a real autostart folder, and the footer.
#include "HubFixture.h"

#include "Platform/LoginItem.h"

#include <QFile>

using namespace ViewTesting;

namespace {

// Settings-sheet tests on top of HubViews, with one catalog app and automatic hub updates off.
class Settings : public HubViews {
public:
    void SetUp() override {
        HubViews::SetUp();
        // hubAutomaticSwitch starts unchecked because of this;
        // SwitchesWriteTheModelOnlyWhenToggled depends on it.
        settings->setBool(QStringLiteral("automaticHubUpdates"), false);
        writeCatalog({app(QStringLiteral("beat"), QStringLiteral("Kelvo Beat"))});
    }

    // The model is made only if none exists yet, so tests that call makeModel first with their own
    // settings or environment keep that model.
    void loadSettings() {
        if (!model)
            makeModel();
        load(QStringLiteral("SettingsView"),
             {{"model", QVariant::fromValue(model.get())}, {"shell", QVariant::fromValue<QObject*>(nullptr)}},
             540);
    }

    QObject* picker() { return named(QStringLiteral("intervalPicker")); }
};

// Nothing is published, so only the check button shows and no status or error line appears.
TEST_F(Settings, WithNothingKnownOffersOnlyTheCheck) {
    loadSettings();
    EXPECT_TRUE(isShown("checkHubButton"));
    EXPECT_TRUE(read("checkHubButton", "enabled").toBool());
    EXPECT_FALSE(isShown("downloadButton"));
    EXPECT_FALSE(isShown("restartButton"));
    EXPECT_FALSE(isShown("hubSpinner"));
    EXPECT_FALSE(isShown("hubStatus"));
    EXPECT_FALSE(isShown("settingsError"));
    EXPECT_EQ(text("versionLabel"), QStringLiteral("Version 1.5"));
}

// Runs the hub row through publish 2.0, check, a held download, then the release that yields a
// prepared copy.
TEST_F(Settings, HubRowFollowsTheCheckTheDownloadAndThePreparedCopy) {
    publishHub(QStringLiteral("2.0"));
    loadSettings();
    click(QStringLiteral("checkHubButton"));
    ASSERT_TRUE(ModelTesting::waitUntil([&] { return !hub().checking(); }, std::chrono::seconds(60)));
    settle();
    EXPECT_TRUE(isShown("downloadButton"));
    EXPECT_EQ(text("hubStatus"), QStringLiteral("Kelvo Hub 2.0 is available."));

    // While the download is held, hub().checking() stays true, so the disabled check button and
    // the spinner can be seen.
    holdHubDownload = true;
    click(QStringLiteral("downloadButton"));
    ASSERT_TRUE(hub().checking());
    settle();
    EXPECT_FALSE(read("checkHubButton", "enabled").toBool());
    EXPECT_TRUE(isShown("hubSpinner"));
    EXPECT_FALSE(isShown("downloadButton"));
    snapshot(QStringLiteral("Downloading"));

    holdHubDownload = false;
    ASSERT_TRUE(ModelTesting::waitUntil([&] { return !hub().checking(); }, std::chrono::seconds(60)));
    settle();
    // Only once the update is prepared does the restart button replace the download button.
    ASSERT_TRUE(hub().hasPreparedUpdate());
    EXPECT_TRUE(isShown("restartButton"));
    EXPECT_TRUE(read("restartButton", "enabled").toBool());
    EXPECT_FALSE(isShown("downloadButton"));
    EXPECT_FALSE(isShown("hubSpinner"));
    EXPECT_TRUE(read("checkHubButton", "enabled").toBool());
}

// A switch writes to the model only when it is clicked; a change from the model moves the switch
// without a second write of its own.
TEST_F(Settings, SwitchesWriteTheModelOnlyWhenToggled) {
    loadSettings();
    QSignalSpy automaticWrites(model.get(), &AppModel::automaticChanged);
    EXPECT_FALSE(read("automaticSwitch", "checked").toBool());
    click(QStringLiteral("automaticSwitch"));
    EXPECT_TRUE(model->automatic());
    EXPECT_EQ(settings->boolValue(QStringLiteral("automatic")), true);
    model->setAutomatic(false);
    settle();
    EXPECT_FALSE(read("automaticSwitch", "checked").toBool());
    // One change from the click and one from setAutomatic(false) make 2.
    EXPECT_EQ(automaticWrites.count(), 2);

    EXPECT_FALSE(read("hubAutomaticSwitch", "checked").toBool());
    click(QStringLiteral("hubAutomaticSwitch"));
    EXPECT_TRUE(hub().automatic());
    EXPECT_EQ(settings->boolValue(QStringLiteral("automaticHubUpdates")), true);
}

// 12 hours is not among the picker's options, so currentIndex is -1 and both the model and the
// stored setting keep 12 until the user picks.
TEST_F(Settings, IntervalNotOnThePickerStaysUntilTheUserChooses) {
    settings->setInteger(QStringLiteral("intervalHours"), 12);
    makeModel();
    loadSettings();
    EXPECT_EQ(read("intervalPicker", "currentIndex").toInt(), -1);
    EXPECT_EQ(model->intervalHours(), 12);
    EXPECT_EQ(settings->integerValue(QStringLiteral("intervalHours")), 12);

    // Emitting activated stands in for a user choice; index 2 maps to 24 hours ("Daily").
    QMetaObject::invokeMethod(picker(), "activated", Q_ARG(int, 2));
    settle();
    EXPECT_EQ(model->intervalHours(), 24);
    EXPECT_EQ(settings->integerValue(QStringLiteral("intervalHours")), 24);
    EXPECT_EQ(read("intervalPicker", "currentIndex").toInt(), 2);
    EXPECT_EQ(read("intervalPicker", "currentText").toString(), QStringLiteral("Daily"));

    // The picker follows the model: 1 hour shows "Every hour".
    model->setIntervalHours(1);
    settle();
    EXPECT_EQ(read("intervalPicker", "currentText").toString(), QStringLiteral("Every hour"));
}

// A plain file named autostart blocks the folder, so writing the login entry must fail and the box
// must fall back.
TEST_F(Settings, FailedLoginChangePutsTheBoxBackAndShowsTheFailure) {
    // A file where the autostart folder belongs: no entry can be written, even by root.
    const QString config = root.filePath(QStringLiteral("config"));
    const QString autostart = config + QStringLiteral("/autostart");
    ASSERT_TRUE(QDir().mkpath(config));
    ASSERT_TRUE(TestSupport::writeBytes(autostart, "not a folder"));
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // The XDG variables point the login item at the test's folders; they are restored at the end.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    // Where the entry's launcher is made.
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("data"))));
    // A copy of the fixture's environment with the real hub login item, so the real autostart
    // folder is used.
    auto environment = this->environment();
    environment.loginItem = Platform::hubLoginItem();
    makeModel(std::move(environment));
    loadSettings();

    EXPECT_FALSE(read("loginCheckBox", "checked").toBool());
    click(QStringLiteral("loginCheckBox"));
    // The login item is written on a worker: its outcome comes back through the event loop.
    ASSERT_TRUE(ModelTesting::waitUntil([&] { return model->settingsError().has_value(); }));
    settle();
    EXPECT_FALSE(model->loginEnabled());
    EXPECT_FALSE(read("loginCheckBox", "checked").toBool());
    EXPECT_TRUE(isShown("settingsError"));
    EXPECT_EQ(text("settingsError"), model->settingsError().value_or(QString()));
    EXPECT_FALSE(text("settingsError").isEmpty());

    // With the blocking file removed, the second click can write the entry.
    ASSERT_TRUE(QFile::remove(autostart));
    click(QStringLiteral("loginCheckBox"));
    ASSERT_TRUE(ModelTesting::waitUntil([&] { return model->loginEnabled(); }));
    settle();
    EXPECT_TRUE(read("loginCheckBox", "checked").toBool());
    qputenv("XDG_CONFIG_HOME", oldConfig);
    qputenv("XDG_DATA_HOME", oldData);
}

TEST_F(Settings, SwitchAndCheckBoxLineUpWithTheCardsOtherText) {
    loadSettings();
    // Where a control's drawing starts: a switch's label, a check box's box.
    const auto left = [&](const char* name, const char* part) {
        auto* control = qobject_cast<QQuickItem*>(named(QString::fromLatin1(name)));
        auto* drawn = control ? control->property(part).value<QQuickItem*>() : nullptr;
        return drawn ? drawn->mapToScene({}).x() : -1;
    };
    auto* picker = qobject_cast<QQuickItem*>(named(QStringLiteral("intervalPicker")));
    ASSERT_TRUE(picker);
    // The interval row's label stands at the card's text edge, left of its picker.
    const qreal textEdge = picker->parentItem()->mapToScene({}).x();
    EXPECT_EQ(left("automaticSwitch", "contentItem"), textEdge);
    EXPECT_EQ(left("hubAutomaticSwitch", "contentItem"), textEdge);
    EXPECT_EQ(left("loginCheckBox", "indicator"), textEdge);
}

TEST_F(Settings, DoneAndReturnDismiss) {
    loadSettings();
    // A string-based SIGNAL is used because done() is declared in QML, not C++.
    QSignalSpy done(view.get(), SIGNAL(done()));
    click(QStringLiteral("doneButton"));
    EXPECT_EQ(done.count(), 1);
    // Return dismisses just as the button does, making a second emission.
    QTest::keyClick(window.get(), Qt::Key_Return);
    settle();
    EXPECT_EQ(done.count(), 2);
}

} // namespace
