// The scheme handler's desktop entry and the user's mimeapps.list, read and launched as
// desktops do when the browser opens "kelvoapps://…": by GLib's own desktop-entry code, by
// xdg-open in its generic mode and by dex.
#include "DesktopLaunch.h"

#include "Platform/HubLauncher.h"
#include "Platform/UrlSchemeHandler.h"
#include "support/CaseNames.h"
#include "support/FileHelpers.h"
#include "support/TemporaryFolder.h"

#include <QFile>
#include <QFileInfo>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <glib.h>

#include <memory>
#include <sys/stat.h>
#include <system_error>

namespace {

/// Writes an executable program at `path` that records how it was started.
void writeRecordingProgram(const QString& path) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    ASSERT_TRUE(TestSupport::writeBytes(path, DesktopLaunch::recordingProgram));
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

/// The error number of what `work` throws; 0 when it throws nothing.
template <typename Work> int errorOf(Work work) {
    try {
        work();
    } catch (const std::system_error& error) {
        return error.code().value();
    }
    return 0;
}

class SchemeHandlerFolderName : public ::testing::TestWithParam<QString> {};

// The browser hands "kelvoapps://…" to the desktop, which looks the handler up in
// mimeapps.list and starts it through its desktop entry: the hub's launcher, a link to the
// bundle wherever the bundle lies.
TEST_P(SchemeHandlerFolderName, EveryLauncherStartsTheHubWithTheUrl) {
    TemporaryFolder folder;
    const DesktopLaunch::Desktop desktop(folder.path());
    const QString executable = folder.filePath(GetParam() + "/Kelvo Hub.app/Contents/MacOS/Kelvo Hub");
    writeRecordingProgram(executable);

    const QString launcher = Platform::HubLauncher::pointAt(executable, desktop.dataHome());
    ASSERT_NO_THROW(Platform::UrlSchemeHandler::registerHandler(
        "kelvoapps", launcher, "labs.kelvo.apps.desktop", desktop.applications(), desktop.mimeAppsList()));
    EXPECT_EQ(QFile::symLinkTarget(launcher), executable);

    EXPECT_THAT(desktop.gio({"mime", "x-scheme-handler/kelvoapps"}).toStdString(),
                ::testing::HasSubstr(": labs.kelvo.apps.desktop\n"));
    const QString url = QStringLiteral("kelvoapps://account?state=a%20b%25u&code=c'$x");
    EXPECT_EQ(desktop.gio({"open", url}), "");
    EXPECT_EQ(desktop.recorded(), (QStringList{launcher, url})) << "gio";
    EXPECT_EQ(desktop.xdgOpen(url), "");
    EXPECT_EQ(desktop.recorded(), (QStringList{launcher, url})) << "xdg-open";
    // dex passes no URL: it drops every field code.
    EXPECT_EQ(desktop.dex({desktop.applications() + "/labs.kelvo.apps.desktop"}), "");
    EXPECT_EQ(desktop.recorded(), (QStringList{launcher})) << "dex";
}

INSTANTIATE_TEST_SUITE_P(Names, SchemeHandlerFolderName,
                         ::testing::ValuesIn(DesktopLaunch::awkwardFolderNames));

class LauncherFolderName : public ::testing::TestWithParam<QString> {};

// The launcher lies in the user's data folder, whose path holds whatever the home's does: the
// entry names it so that each launcher starts it with the URL.
TEST_P(LauncherFolderName, EveryLauncherStartsTheLauncherWithTheUrl) {
    TemporaryFolder folder;
    const DesktopLaunch::Desktop desktop(folder.path(), GetParam());
    const QString executable = folder.filePath("Kelvo Hub.app/Contents/MacOS/Kelvo Hub");
    writeRecordingProgram(executable);
    const QString launcher = Platform::HubLauncher::pointAt(executable, desktop.dataHome());
    ASSERT_NO_THROW(Platform::UrlSchemeHandler::registerHandler(
        "kelvoapps", launcher, "labs.kelvo.apps.desktop", desktop.applications(), desktop.mimeAppsList()));
    const QString entry = desktop.applications() + "/labs.kelvo.apps.desktop";
    const QString url = QStringLiteral("kelvoapps://account?state=a%20b%25u&code=c'$x");

    EXPECT_EQ(desktop.gio({"open", url}), "");
    EXPECT_EQ(desktop.recorded(), (QStringList{launcher, url})) << "gio";
    EXPECT_EQ(desktop.shell(entry, url), "");
    EXPECT_EQ(desktop.recorded(), (QStringList{launcher, url})) << "a shell";
    // dex passes no URL: it drops every field code.
    EXPECT_EQ(desktop.dex({entry}), "");
    EXPECT_EQ(desktop.recorded(), (QStringList{launcher})) << "dex";
    if (launcher.contains(u' ') || launcher.contains(u'\\'))
        return;
    EXPECT_EQ(desktop.xdgOpen(url), "");
    EXPECT_EQ(desktop.recorded(), (QStringList{launcher, url})) << "xdg-open";
}

INSTANTIATE_TEST_SUITE_P(Names, LauncherFolderName,
                         ::testing::ValuesIn(DesktopLaunch::awkwardDataFolderNames),
                         CaseNames::IndexedLabel{[](const QString& name) { return name.toStdString(); }});

// A folder name that is not UTF-8 reads as U+FFFD: an entry naming that text would start
// whatever lies in a folder that really has that name.
// A control character or DEL cannot stand in an entry either. Neither the launcher nor the
// registration is made.
class UnnameablePath : public ::testing::TestWithParam<QByteArray> {};

TEST_P(UnnameablePath, IsRefusedAndNothingIsWritten) {
    TemporaryFolder folder;
    const DesktopLaunch::Desktop desktop(folder.path());
    const QString executable =
        QFile::decodeName(QFile::encodeName(folder.path()) + "/" + GetParam() + "/hub");

    EXPECT_EQ(errorOf([&] { Platform::HubLauncher::pointAt(executable, desktop.dataHome()); }), EILSEQ);
    EXPECT_EQ(errorOf([&] {
                  Platform::UrlSchemeHandler::registerHandler("kelvoapps", executable,
                                                              "labs.kelvo.apps.desktop",
                                                              desktop.applications(), desktop.mimeAppsList());
              }),
              EILSEQ);
    EXPECT_FALSE(QFile::exists(desktop.dataHome()));
    EXPECT_FALSE(QFile::exists(desktop.applications() + "/labs.kelvo.apps.desktop"));
    EXPECT_FALSE(QFile::exists(desktop.mimeAppsList()));
}

std::string unnameableName(const ::testing::TestParamInfo<QByteArray>& info) {
    static const char* const names[] = {"notUtf8", "control", "escape", "delete"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Names, UnnameablePath,
                         ::testing::Values(QByteArray("\xff"),
                                           QByteArray("a\x01"
                                                      "b"),
                                           QByteArray("esc\x1b[0m"), QByteArray("del\x7f")),
                         unnameableName);

// Nothing is written when nothing would change: the launcher, the entry and the list keep
// their files (a rewrite replaces each with a new one).
TEST(UrlSchemeHandlerTest, AnUnchangedRegistrationWritesNothing) {
    TemporaryFolder folder;
    const DesktopLaunch::Desktop desktop(folder.path());
    writeRecordingProgram(folder.filePath("hub"));
    const auto registerHub = [&] {
        const QString launcher = Platform::HubLauncher::pointAt(folder.filePath("hub"), desktop.dataHome());
        Platform::UrlSchemeHandler::registerHandler("kelvoapps", launcher, "labs.kelvo.apps.desktop",
                                                    desktop.applications(), desktop.mimeAppsList());
    };
    const QStringList files{Platform::HubLauncher::path(desktop.dataHome()),
                            desktop.applications() + "/labs.kelvo.apps.desktop", desktop.mimeAppsList()};
    const auto fileNumbers = [&] {
        QList<ino_t> numbers;
        for (const QString& file : files) {
            struct stat info {};
            numbers.append(::lstat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_ino : 0);
        }
        return numbers;
    };

    ASSERT_NO_THROW(registerHub());
    const auto first = fileNumbers();
    ASSERT_FALSE(first.contains(0));
    ASSERT_NO_THROW(registerHub());
    EXPECT_EQ(fileNumbers(), first);
}

TEST(UrlSchemeHandlerTest, DefaultHandlerLineJoinsTheUsersOtherChoices) {
    TemporaryFolder folder;
    const QString mimeApps = folder.filePath("mimeapps.list");
    QFile list(mimeApps);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
               "x-scheme-handler/https=browser.desktop;\nx-scheme-handler/kelvoapps=old.desktop;\n");
    list.close();

    ASSERT_NO_THROW(Platform::UrlSchemeHandler::registerHandler(
        "kelvoapps", "/opt/hub", "labs.kelvo.apps.desktop", folder.filePath("applications"), mimeApps));
    ASSERT_NO_THROW(Platform::UrlSchemeHandler::registerHandler(
        "kelvoapps", "/opt/hub", "labs.kelvo.apps.desktop", folder.filePath("applications"), mimeApps));

    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_EQ(list.readAll(), "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
                              "x-scheme-handler/https=browser.desktop;\n"
                              "x-scheme-handler/kelvoapps=labs.kelvo.apps.desktop;\n");
}

TEST(UrlSchemeHandlerTest, OtherLinesOfTheListStayByteForByteAndNoLaterLineOverridesOurs) {
    TemporaryFolder folder;
    const DesktopLaunch::Desktop desktop(folder.path());
    const QByteArray before = "[Default Applications]\r\ntext/x-l\xe9gende=caf\xe9.desktop;\n"
                              "  x-scheme-handler/kelvoapps = first.desktop;\n\n[Added Associations]\n"
                              "x-scheme-handler/kelvoapps=kept.desktop;\n[Default Applications]\n"
                              "x-scheme-handler/kelvoapps=later.desktop;\n";
    ASSERT_TRUE(QDir().mkpath(desktop.configHome()));
    ASSERT_TRUE(TestSupport::writeBytes(desktop.mimeAppsList(), before));
    writeRecordingProgram(folder.filePath("hub"));

    ASSERT_NO_THROW(Platform::UrlSchemeHandler::registerHandler(
        "kelvoapps", folder.filePath("hub"), "hub.desktop", desktop.applications(), desktop.mimeAppsList()));

    EXPECT_EQ(TestSupport::readBytes(desktop.mimeAppsList()),
              "[Default Applications]\r\ntext/x-l\xe9gende=caf\xe9.desktop;\n"
              "x-scheme-handler/kelvoapps=hub.desktop;\n\n[Added Associations]\n"
              "x-scheme-handler/kelvoapps=kept.desktop;\n[Default Applications]\n");
    EXPECT_THAT(desktop.gio({"mime", "x-scheme-handler/kelvoapps"}).toStdString(),
                ::testing::HasSubstr(": hub.desktop\n"));
}

/// The default handler of `mimeType` that GLib reads in `list`; "<unreadable>" when GLib cannot
/// read the list at all.
QByteArray defaultGLibReads(const QByteArray& list, const char* mimeType) {
    const std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), &g_key_file_free);
    if (!g_key_file_load_from_data(file.get(), list.constData(), gsize(list.size()), G_KEY_FILE_NONE,
                                   nullptr))
        return "<unreadable>";
    gchar* value = g_key_file_get_string(file.get(), "Default Applications", mimeType, nullptr);
    const QByteArray read = value ? QByteArray(value) : QByteArray("<none>");
    g_free(value);
    return read;
}

struct ListCase {
    const char* name;
    QByteArray list;
    /// A line of a group GLib keeps apart, which stays.
    QByteArray kept;
};

void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.name;
}

class LookAlikeHeader : public ::testing::TestWithParam<ListCase> {};

// GLib merges every group of one name into one, and reads a header as that name with blanks,
// tabs and stray UTF-8 continuation bytes after its ']'. A later line for the scheme in such a
// group would win over the hub's line, and the browser's sign-in code would go to another
// program: no such line stays, while groups GLib keeps apart stay as they are.
TEST_P(LookAlikeHeader, LeavesNoLaterLineForTheSchemeInTheDefaultsGroup) {
    TemporaryFolder folder;
    const DesktopLaunch::Desktop desktop(folder.path());
    ASSERT_TRUE(QDir().mkpath(desktop.configHome()));
    ASSERT_TRUE(TestSupport::writeBytes(desktop.mimeAppsList(), GetParam().list));
    ASSERT_TRUE(QDir().mkpath(desktop.applications()));
    ASSERT_TRUE(TestSupport::writeBytes(desktop.applications() + "/other.desktop",
                                        "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %u\n"
                                        "MimeType=x-scheme-handler/kelvoapps;\n"));

    ASSERT_NO_THROW(Platform::UrlSchemeHandler::registerHandler(
        "kelvoapps", "/bin/true", "hub.desktop", desktop.applications(), desktop.mimeAppsList()));

    const QByteArray list = TestSupport::readBytes(desktop.mimeAppsList());
    EXPECT_EQ(defaultGLibReads(list, "x-scheme-handler/kelvoapps"), "hub.desktop;");
    EXPECT_THAT(desktop.gio({"mime", "x-scheme-handler/kelvoapps"}).toStdString(),
                ::testing::HasSubstr(": hub.desktop\n"));
    if (!GetParam().kept.isEmpty())
        EXPECT_TRUE(list.contains(GetParam().kept)) << list.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Lists, LookAlikeHeader,
    ::testing::Values(
        ListCase{"aContinuationByteAfterTheBracket",
                 "[Default Applications]\nx-scheme-handler/https=b.desktop;\n[Default Applications]\x9c\n"
                 "x-scheme-handler/kelvoapps=other.desktop;\n"},
        // What the desktop-entry fuzzer found, as it minimised it.
        ListCase{"theFuzzersFinding",
                 QByteArray::fromBase64(
                     "W2VzXQpwbGFpbj1lOwoKW0RlZmF1bHQgQXBwbGljYXRpb25zXQ0K/f9wPWJybzsKW0RlZmF1bHQgQX"
                     "BwbGljYXRpb25zXZwAAAp4LXNjaGVtZS1oYW5kbGVyL2tlbHZvYXBwcz1sZQ==")},
        ListCase{"blanksAfterTheBracket",
                 "[Default Applications]\nx-scheme-handler/https=b.desktop;\n[Default Applications] \t \n"
                 "x-scheme-handler/kelvoapps=other.desktop;\n"},
        ListCase{"continuationBytesBetweenBlanks",
                 "[Default Applications]\n[Default Applications]\t\x80\xbf \x9c\r\n"
                 "x-scheme-handler/kelvoapps=other.desktop;\n"},
        ListCase{"blanksBeforeTheHeaderAndTheEquals", "[Default Applications]\n \f\r[Default Applications]\n "
                                                      "x-scheme-handler/kelvoapps\f =other.desktop;\n"},
        ListCase{
            "aGroupOfAnotherName",
            "[Default Applications]\n[Default Applications ]\nx-scheme-handler/kelvoapps=other.desktop;\n",
            "[Default Applications ]\nx-scheme-handler/kelvoapps=other.desktop;\n"},
        // GLib's blanks are not the vertical tab: this key is another.
        ListCase{"aKeyThatEndsInAVerticalTab",
                 "[Default Applications]\nx-scheme-handler/kelvoapps\v=other.desktop;\n",
                 "x-scheme-handler/kelvoapps\v=other.desktop;\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UrlSchemeHandlerTest, NewListGetsTheDefaultsGroup) {
    TemporaryFolder folder;
    const QString mimeApps = folder.filePath("config/mimeapps.list");
    ASSERT_NO_THROW(Platform::UrlSchemeHandler::registerHandler(
        "kelvoapps", "/opt/hub", "labs.kelvo.apps.desktop", folder.filePath("applications"), mimeApps));
    QFile list(mimeApps);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_EQ(list.readAll(),
              "[Default Applications]\nx-scheme-handler/kelvoapps=labs.kelvo.apps.desktop;\n");
}

// The desktop reads its folders once per process, so this test points them at its own
// folders before the first lookup.
TEST(UrlSchemeHandlerTest, HasHandlerOnlyForARegisteredScheme) {
    TemporaryFolder folder;
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder.filePath("data")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(folder.filePath("system")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.filePath("config")));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(folder.filePath("system-config")));
    ASSERT_NO_THROW(Platform::UrlSchemeHandler::registerHandler("kelvo-store", "/bin/true", "store.desktop",
                                                                folder.filePath("data/applications"),
                                                                folder.filePath("config/mimeapps.list")));

    EXPECT_TRUE(Platform::UrlSchemeHandler::hasHandler("kelvo-store"));
    EXPECT_FALSE(Platform::UrlSchemeHandler::hasHandler("macappstore"));
    EXPECT_FALSE(Platform::UrlSchemeHandler::hasHandler(""));
}

} // namespace
