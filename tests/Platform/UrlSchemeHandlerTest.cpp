// The scheme handler's desktop entry, read and launched by GLib's desktop-entry code as the
// desktop does when the browser opens "kelvoapps://…".
#include "Platform/UrlSchemeHandler.h"
#include "support/TemporaryFolder.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>

namespace {

/// Writes an executable script at `path` that records its arguments, one a line, in `record`.
void writeRecordingScript(const QString& path, const QString& record) {
    QFile script(path);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"$KELVO_RECORD.tmp\"\n"
                 "mv \"$KELVO_RECORD.tmp\" \"$KELVO_RECORD\"\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("KELVO_RECORD", QFile::encodeName(record));
}

QStringList launch(const QString& desktopFile, const QString& url) {
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(QFile::encodeName(desktopFile).constData());
    if (!info)
        return {QStringLiteral("<unreadable entry>")};
    GList uris{};
    const QByteArray uri = url.toUtf8();
    uris.data = const_cast<char*>(uri.constData());
    GError* error = nullptr;
    const bool launched = g_app_info_launch_uris(G_APP_INFO(info), &uris, nullptr, &error);
    g_object_unref(info);
    if (!launched) {
        const QString message = QString::fromUtf8(error->message);
        g_error_free(error);
        return {QStringLiteral("<not launched: %1>").arg(message)};
    }
    return {};
}

TEST(UrlSchemeHandlerTest, DesktopLaunchesTheExecutableWithTheUrlWhateverItsPathHolds) {
    const QString names[] = {
        QStringLiteral("Kelvo Hub"),
        QStringLiteral("quote \" and 'single'"),
        QStringLiteral("dollar $HOME back`tick`"),
        QStringLiteral("back\\slash"),
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name.toStdString());
        TemporaryFolder folder;
        const QString bundle = folder.filePath(name + ".app");
        ASSERT_TRUE(QDir().mkpath(bundle));
        const QString executable = bundle + "/" + name;
        const QString record = folder.filePath("arguments");
        writeRecordingScript(executable, record);
        const QString applications = folder.filePath("data/applications");
        const QString mimeApps = folder.filePath("config/mimeapps.list");

        ASSERT_TRUE(Platform::UrlSchemeHandler::registerHandler(
            "kelvoapps", executable, "labs.kelvo.apps.desktop", applications, mimeApps));

        const QString url = QStringLiteral("kelvoapps://account?state=a%20b&code=c");
        EXPECT_EQ(launch(applications + "/labs.kelvo.apps.desktop", url), QStringList());
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(record); }, 20000));
        QFile recorded(record);
        ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(recorded.readAll()).split('\n', Qt::SkipEmptyParts),
                  (QStringList{executable, url}));
    }
}

// GLib looks for the program before it turns "%%" back into "%", so it cannot launch such a
// path; the entry still says what the Desktop Entry Specification asks for.
TEST(UrlSchemeHandlerTest, PercentInThePathIsNoFieldCode) {
    EXPECT_EQ(Platform::UrlSchemeHandler::execLine("/opt/100% sure/hub"), "\"/opt/100%% sure/hub\" %u");
}

TEST(UrlSchemeHandlerTest, DefaultHandlerLineJoinsTheUsersOtherChoices) {
    TemporaryFolder folder;
    const QString mimeApps = folder.filePath("mimeapps.list");
    QFile list(mimeApps);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
               "x-scheme-handler/https=browser.desktop;\nx-scheme-handler/kelvoapps=old.desktop;\n");
    list.close();

    ASSERT_TRUE(Platform::UrlSchemeHandler::registerHandler(
        "kelvoapps", "/opt/hub", "labs.kelvo.apps.desktop", folder.filePath("applications"), mimeApps));
    ASSERT_TRUE(Platform::UrlSchemeHandler::registerHandler(
        "kelvoapps", "/opt/hub", "labs.kelvo.apps.desktop", folder.filePath("applications"), mimeApps));

    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_EQ(list.readAll(), "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
                              "x-scheme-handler/https=browser.desktop;\n"
                              "x-scheme-handler/kelvoapps=labs.kelvo.apps.desktop;\n");
}

TEST(UrlSchemeHandlerTest, NewListGetsTheDefaultsGroup) {
    TemporaryFolder folder;
    const QString mimeApps = folder.filePath("config/mimeapps.list");
    ASSERT_TRUE(Platform::UrlSchemeHandler::registerHandler(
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
    ASSERT_TRUE(Platform::UrlSchemeHandler::registerHandler("kelvo-store", "/bin/true", "store.desktop",
                                                            folder.filePath("data/applications"),
                                                            folder.filePath("config/mimeapps.list")));

    EXPECT_TRUE(Platform::UrlSchemeHandler::hasHandler("kelvo-store"));
    EXPECT_FALSE(Platform::UrlSchemeHandler::hasHandler("macappstore"));
    EXPECT_FALSE(Platform::UrlSchemeHandler::hasHandler(""));
}

} // namespace
