// The hub's login item as the user's XDG autostart entry, in a temporary config folder.
#include "DesktopLaunch.h"

#include "Platform/HubLauncher.h"
#include "Platform/LoginItem.h"
#include "Platform/MainBundle.h"
#include "support/CaseNames.h"
#include "support/FileHelpers.h"
#include "support/SignedBundles.h"
#include "support/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace {

using Platform::LoginItem;
using Status = Platform::LoginItem::Status;
using namespace TestSupport;

/// Sets an environment variable for one scope (unset when `value` is null).
class ScopedVariable {
public:
    // Both the old value and whether the variable was set at all are kept, so the destructor can
    // tell an empty variable from an absent one.
    ScopedVariable(const char* name, const QByteArray& value) : name_(name), old_(qgetenv(name)) {
        had_ = qEnvironmentVariableIsSet(name);
        // A null QByteArray unsets the variable, while an empty but non-null one sets it to the
        // empty string.
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    ~ScopedVariable() { had_ ? qputenv(name_, old_) : qunsetenv(name_); }

private:
    const char* name_;
    QByteArray old_;
    bool had_ = false;
};

// Each test gets a fresh hub bundle installed as the running bundle, with XDG_CONFIG_HOME and
// XDG_DATA_HOME pointed into the temporary folder. TearDown clears the test override of the bundle
// path.
class LoginItemTest : public ::testing::Test {
protected:
    void SetUp() override { bundle = makeHubBundle(folder.path()); }
    void TearDown() override { Platform::MainBundle::setPathForTesting(std::nullopt); }

    /// A hub bundle in `parent` whose executable records how it was started; it becomes the
    /// running bundle.
    static QString makeHubBundle(const QString& parent) {
        BundleSpec spec;
        spec.bundleID = QStringLiteral("labs.kelvo.apps");
        spec.executableName = QStringLiteral("Kelvo Hub");
        // The executable records how it was started, so launch() can report which program a
        // session actually ran.
        spec.executableContent = DesktopLaunch::recordingProgram;
        const QString made = makeBundle(parent, QStringLiteral("Kelvo Hub.app"), spec);
        Platform::MainBundle::setPathForTesting(made);
        return made;
    }
    static QString executableOf(const QString& bundle) { return bundle + "/Contents/MacOS/Kelvo Hub"; }
    QString executable() const { return executableOf(bundle); }

    /// Starts the entry as a desktop session would — GLib's loader, or dex running the
    /// autostart entries under a bare window manager — and returns what the program that ran
    /// was started as; the launcher's target after an arrow when that is the launcher.
    QString launch(bool withDex = false) const {
        // gio launches this one entry file, while dex with -a runs every autostart entry it finds.
        const QString output =
            withDex ? desktop.dex({QStringLiteral("-a")}) : desktop.gio({QStringLiteral("launch"), entry});
        // A failed launch's message is returned unchanged, so a mismatch shows it in the test
        // output.
        if (output.startsWith(u"<failed"))
            return output;
        QString started = desktop.recorded().join(u'|');
        // When the recorded program is the launcher, its link target is appended after an arrow.
        // The result then reads "launcher → executable", the same form started() builds.
        if (started == launcher())
            started += QStringLiteral(" → ") + QFile::symLinkTarget(launcher());
        return started;
    }
    /// What launch() reports when the hub at `executable` started.
    QString started(const QString& executable) const {
        return launcher() + QStringLiteral(" → ") + executable;
    }
    QString launcher() const { return Platform::HubLauncher::path(desktop.dataHome()); }

    // Members are built in declaration order, and config, entry, desktop and both ScopedVariables
    // read folder. They therefore have to stay below it.
    TemporaryFolder folder;
    QString bundle;
    const QString config = folder.filePath("config");
    const QString entry = config + "/autostart/labs.kelvo.apps.desktop";
    const DesktopLaunch::Desktop desktop{folder.path()};
    // Destroyed in reverse order, so both variables are restored before the folders their values
    // name are removed.
    ScopedVariable configHome{"XDG_CONFIG_HOME", QFile::encodeName(config)};
    ScopedVariable dataHome{"XDG_DATA_HOME", QFile::encodeName(desktop.dataHome())};
};

TEST_F(LoginItemTest, RegisterWritesAnEntryThatStartsTheBundleAndUnregisterRemovesIt) {
    const auto item = Platform::hubLoginItem();
    EXPECT_EQ(item->status(), Status::notRegistered);

    // Registering twice must still leave exactly one entry that reads as enabled.
    item->registerItem();
    item->registerItem();
    EXPECT_EQ(item->status(), Status::enabled);
    EXPECT_EQ(entriesOf(config + "/autostart"), QStringList{"labs.kelvo.apps.desktop"});
    // The entry must start the launcher, whose link leads to this bundle's executable.
    EXPECT_EQ(launch(), started(executable()));

    item->unregisterItem();
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_EQ(item->status(), Status::notRegistered);
    EXPECT_NO_THROW(item->unregisterItem()) << "a missing entry is already off";
}

// The text of an existing entry, paired with the status the item must report for it.
struct StatusCase {
    const char* name;
    const char* content;
    Status status;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

class LoginItemStatus : public LoginItemTest, public ::testing::WithParamInterface<StatusCase> {};

// Only Hidden=true inside the [Desktop Entry] group turns an entry off. Blanks around = are
// accepted, while comments, other groups and an empty file leave the entry enabled.
TEST_P(LoginItemStatus, ReadsTheEntryAsTheSessionDoes) {
    ASSERT_TRUE(QDir().mkpath(config + "/autostart"));
    ASSERT_TRUE(writeBytes(entry, GetParam().content));
    const auto item = Platform::hubLoginItem();
    EXPECT_EQ(item->status(), GetParam().status);

    // Registering overwrites whichever of these entries was there, so the entry then reads as
    // enabled.
    item->registerItem();
    EXPECT_EQ(item->status(), Status::enabled) << "registering replaces whatever entry was there";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginItemStatus,
    ::testing::Values(
        StatusCase{"hidden", "[Desktop Entry]\nType=Application\nExec=hub\nHidden=true\n",
                   Status::notRegistered},
        StatusCase{"hiddenWithBlanks", "[Desktop Entry]\nHidden = true\nExec=hub\n", Status::notRegistered},
        StatusCase{"notHidden", "[Desktop Entry]\nExec=hub\nHidden=false\n", Status::enabled},
        StatusCase{"hiddenInAnotherGroup", "[Desktop Entry]\nExec=hub\n[Desktop Action x]\nHidden=true\n",
                   Status::enabled},
        StatusCase{"commentedOut", "[Desktop Entry]\nExec=hub\n# Hidden=true\n", Status::enabled},
        StatusCase{"empty", "", Status::enabled}),
    [](const auto& info) { return std::string(info.param.name); });

class LoginItemFolderName : public LoginItemTest, public ::testing::WithParamInterface<QString> {};

// The bundle sits under an awkward folder name, and both loaders must still start the launcher
// that leads to it.
TEST_P(LoginItemFolderName, EverySessionStartsTheBundleWhereverItLies) {
    const QString parent = folder.filePath("apps/" + GetParam());
    ASSERT_TRUE(QDir().mkpath(parent));
    const QString awkward = makeHubBundle(parent);
    Platform::hubLoginItem()->registerItem();

    EXPECT_EQ(Platform::hubLoginItem()->status(), Status::enabled);
    EXPECT_EQ(launch(), started(executableOf(awkward))) << "gio";
    EXPECT_EQ(launch(true), started(executableOf(awkward))) << "dex";
    const QByteArray written = readBytes(entry);
    // If updateHubLoginItemLocation misread its own entry for this name, it would rewrite it and
    // the bytes would differ.
    Platform::updateHubLoginItemLocation();
    EXPECT_EQ(readBytes(entry), written) << "our own entry reads back as pointing here";
}

INSTANTIATE_TEST_SUITE_P(Names, LoginItemFolderName, ::testing::ValuesIn(DesktopLaunch::awkwardFolderNames));

class LoginItemDataFolderName : public LoginItemTest, public ::testing::WithParamInterface<QString> {};

// The launcher lies in the user's data folder, whose path holds whatever the home's does: the
// entry names it so that every session starts it.
TEST_P(LoginItemDataFolderName, EverySessionStartsTheLauncher) {
    // A desktop whose data folder holds the awkward name. This scoped XDG_DATA_HOME overrides the
    // fixture's for this test only.
    const DesktopLaunch::Desktop awkward(folder.path(), GetParam());
    const ScopedVariable data("XDG_DATA_HOME", QFile::encodeName(awkward.dataHome()));
    Platform::hubLoginItem()->registerItem();
    const QStringList launcher{Platform::HubLauncher::path(awkward.dataHome())};

    // Each way of starting the entry must print nothing and record exactly the launcher's path:
    // gio, a plain shell running the entry's command, and dex.
    EXPECT_EQ(awkward.gio({"launch", entry}), "");
    EXPECT_EQ(awkward.recorded(), launcher) << "gio";
    EXPECT_EQ(awkward.shell(entry, {}), "");
    EXPECT_EQ(awkward.recorded(), launcher) << "a shell";
    EXPECT_EQ(awkward.dex({"-a"}), "");
    EXPECT_EQ(awkward.recorded(), launcher) << "dex";
}

INSTANTIATE_TEST_SUITE_P(Names, LoginItemDataFolderName,
                         ::testing::ValuesIn(DesktopLaunch::awkwardDataFolderNames),
                         CaseNames::IndexedLabel{[](const QString& name) { return name.toStdString(); }});

// A control character or DEL in the bundle's path is refused; nothing is written.
class LoginItemUnnameablePath : public LoginItemTest, public ::testing::WithParamInterface<QByteArray> {};

/// Registering the login item is refused with EILSEQ: no entry can name the bundle's path.
void expectRefusedAsUnnameable() {
    // Passes only if registerItem throws a system_error with illegal_byte_sequence, and returning
    // normally is a failure.
    try {
        Platform::hubLoginItem()->registerItem();
        ADD_FAILURE() << "registered";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::illegal_byte_sequence);
    }
}

TEST_P(LoginItemUnnameablePath, IsRefused) {
    // The raw bytes are appended before decoding, so the folder name on disk holds the control
    // byte itself.
    const QString parent = QFile::decodeName(QFile::encodeName(folder.path()) + "/" + GetParam());
    ASSERT_TRUE(QDir().mkpath(parent));
    makeHubBundle(parent);
    expectRefusedAsUnnameable();
    // On refusal, neither the entry nor the launcher link may exist.
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(QFile::exists(launcher()));
}

// Names follow the order of the values below: index 0 is the control byte, 1 the escape sequence
// and 2 DEL.
std::string unnameableName(const ::testing::TestParamInfo<QByteArray>& info) {
    static const char* const names[] = {"control", "escape", "delete"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Names, LoginItemUnnameablePath,
                         ::testing::Values(QByteArray("a\x01"
                                                      "b"),
                                           QByteArray("esc\x1b[0m"), QByteArray("del\x7f")),
                         unnameableName);

// A folder name that is not UTF-8 reaches the hub as U+FFFD; an entry naming that text would
// start whatever lies in a folder that really has that name.
TEST_F(LoginItemTest, AFolderNameThatIsNotUtf8IsRefusedNotMisnamed) {
    const QByteArray apps = QFile::encodeName(folder.filePath("apps"));
    ASSERT_EQ(::mkdir(apps.constData(), 0755), 0);
    ASSERT_EQ(::mkdir((apps + "/\xff").constData(), 0755), 0);
    ASSERT_EQ(::mkdir((apps + "/\xef\xbf\xbd").constData(), 0755), 0);
    // The decoy briefly becomes the running bundle, and the override is replaced below.
    makeHubBundle(QFile::decodeName(apps + "/\xef\xbf\xbd")); // another program, in the folder "\uFFFD"
    const QByteArray hub = apps + "/\xff/Kelvo Hub.app";
    ASSERT_TRUE(QDir().mkpath(folder.filePath("staging")));
    // The real hub is built elsewhere and renamed with raw bytes into the 0xff folder, since the
    // decoded name would address the decoy's folder instead.
    const QString staged = makeHubBundle(folder.filePath("staging"));
    ASSERT_EQ(::rename(QFile::encodeName(staged).constData(), hub.constData()), 0);
    Platform::MainBundle::setPathForTesting(QFile::decodeName(hub));

    expectRefusedAsUnnameable();
    EXPECT_FALSE(QFile::exists(entry));
    // status reads notRegistered because no entry was written.
    EXPECT_EQ(Platform::hubLoginItem()->status(), Status::notRegistered);
}

TEST_F(LoginItemTest, FindsTheConfigFolderAsTheXdgRulesSay) {
    const QString home = folder.filePath("home");
    ScopedVariable homeVariable("HOME", QFile::encodeName(home));
    const QString homeEntry = home + "/.config/autostart/labs.kelvo.apps.desktop";
    // Whether XDG_CONFIG_HOME is unset or holds a relative path, the entry must go under
    // HOME/.config, so a relative value is treated like an unset one.
    for (const QByteArray& configValue : {QByteArray(), QByteArray("relative/config")}) {
        SCOPED_TRACE(configValue.isNull() ? "unset" : configValue.constData());
        ScopedVariable configVariable("XDG_CONFIG_HOME", configValue);
        Platform::hubLoginItem()->registerItem();
        EXPECT_TRUE(QFile::exists(homeEntry));
        Platform::hubLoginItem()->unregisterItem();
        EXPECT_FALSE(QFile::exists(homeEntry));
    }
    // The fixture's own config folder must stay untouched throughout.
    EXPECT_FALSE(QFile::exists(entry));
}

// Registers while the bundle has another name, then renames it back. updateHubLoginItemLocation
// must repoint the entry so a launch reaches the current executable, and a second update must
// leave the bytes alone.
TEST_F(LoginItemTest, AnEnabledEntryFollowsTheRenamedBundle) {
    const QString former = folder.filePath("Kelvo Apps.app");
    ASSERT_TRUE(QDir().rename(bundle, former));
    Platform::MainBundle::setPathForTesting(former);
    Platform::hubLoginItem()->registerItem();

    ASSERT_TRUE(QDir().rename(former, bundle));
    Platform::MainBundle::setPathForTesting(bundle);
    Platform::updateHubLoginItemLocation();
    EXPECT_EQ(launch(), started(executable()));

    const QByteArray current = readBytes(entry);
    Platform::updateHubLoginItemLocation();
    EXPECT_EQ(readBytes(entry), current);
}

TEST_F(LoginItemTest, AnEntryThatIsOffStaysOff) {
    Platform::updateHubLoginItemLocation();
    // With no entry present, updating must not create one.
    EXPECT_FALSE(QFile::exists(entry)) << "a missing entry is not made";

    const QByteArray hidden =
        "[Desktop Entry]\nExec=\"/old/Kelvo Apps.app/Contents/MacOS/Kelvo Hub\"\nHidden=true\n";
    ASSERT_TRUE(QDir().mkpath(config + "/autostart"));
    ASSERT_TRUE(writeBytes(entry, hidden));
    Platform::updateHubLoginItemLocation();
    // A hidden entry naming an old path is left byte for byte, so updating never turns an entry
    // back on.
    EXPECT_EQ(readBytes(entry), hidden);
}

// Whoever can change the data folder could swap the launcher for their own program, which the
// session would start at the next login: no entry names a launcher there.
TEST_F(LoginItemTest, NoEntryNamesALauncherInAFolderOthersCanChange) {
    ASSERT_TRUE(QDir().mkpath(desktop.dataHome()));
    // The data folder is made writable by everyone, so registering must fail with
    // operation_not_permitted before writing the entry or the launcher.
    ASSERT_EQ(::chmod(QFile::encodeName(desktop.dataHome()).constData(), 0777), 0);
    try {
        Platform::hubLoginItem()->registerItem();
        ADD_FAILURE() << "registered";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::operation_not_permitted);
    }
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(QFileInfo::exists(launcher()));
}

// Permissions do not bind the superuser, so the child acts as nobody when the test runs as root.
TEST_F(LoginItemTest, AnUnwritableAutostartFolderGivesTheSystemsError) {
    const QString autostart = config + "/autostart";
    ASSERT_TRUE(QDir().mkpath(autostart));
    ASSERT_TRUE(writeBytes(entry, "[Desktop Entry]\nExec=hub\n"));
    // Everything from the temporary folder down to autostart becomes read-only, and the entry
    // itself gets mode 0444.
    for (const QString& path : {folder.path(), config, autostart})
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(entry).constData(), 0444), 0);

    // The child's exit code is a bit set: 1 means an operation returned normally, 2 means it threw
    // the wrong error, and 4 means the entry stopped reading as enabled. 10 means dropping
    // privileges failed.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(10);
        const auto item = Platform::hubLoginItem();
        int failures = 0;
        for (const auto& operation : {&LoginItem::registerItem, &LoginItem::unregisterItem}) {
            try {
                ((*item).*operation)();
                failures |= 1;
            } catch (const std::system_error& error) {
                // Each operation must throw permission_denied, and its message must end with the
                // system's own text for that error.
                if (error.code() != std::errc::permission_denied ||
                    !QString::fromUtf8(error.what()).endsWith("Permission denied"))
                    failures |= 2;
            }
        }
        ::_exit(item->status() == Status::enabled ? failures : failures | 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Modes are restored before any assertion can stop the test, so the tree is writable again for
    // cleanup.
    for (const QString& path : {folder.path(), config, autostart})
        ::chmod(QFile::encodeName(path).constData(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no error, 2: another error, 4: the entry changed, 10: setuid";
    // The entry's bytes and the folder's listing must be unchanged, with no partial write or stray
    // file left behind.
    EXPECT_EQ(readBytes(entry), "[Desktop Entry]\nExec=hub\n");
    EXPECT_EQ(entriesOf(autostart), QStringList{"labs.kelvo.apps.desktop"});
}

} // namespace
