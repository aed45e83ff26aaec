// Files in the user's folders that fight back: whatever stands where the hub reads its
// settings, its autostart entry, the desktop's mimeapps.list or an Info.plist, the hub goes on.
// Each read runs in a child process, so that a read that blocks shows as a hang instead of
// stopping the test run, and one that exhausts memory as a crash.
#include "Platform/LoginItem.h"
#include "Platform/MainBundle.h"
#include "Platform/PropertyList.h"
#include "Platform/SettingsStore.h"
#include "Platform/UrlSchemeHandler.h"
#include "Platform/UserFile.h"
#include "support/FileHelpers.h"
#include "support/TemporaryFolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <system_error>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace TestSupport;
using Platform::UserFile;

enum class Hostile { fifo, linkToEndlessDevice, folder, oversize, unreadable };

const char* nameOf(Hostile kind) {
    switch (kind) {
    case Hostile::fifo:
        return "fifo";
    case Hostile::linkToEndlessDevice:
        return "linkToDevZero";
    case Hostile::folder:
        return "folder";
    case Hostile::oversize:
        return "oversize";
    case Hostile::unreadable:
        return "unreadable";
    }
    return "?";
}

/// Puts the hostile thing at `path`; `oversizeBytes` is the size of the oversize file (sparse).
bool place(Hostile kind, const QString& path, qint64 oversizeBytes) {
    const QByteArray native = QFile::encodeName(path);
    QDir().mkpath(QFileInfo(path).path());
    switch (kind) {
    case Hostile::fifo:
        // Open to anyone: the child may read as nobody.
        return ::mkfifo(native.constData(), 0600) == 0 && ::chmod(native.constData(), 0666) == 0;
    case Hostile::linkToEndlessDevice:
        return ::symlink("/dev/zero", native.constData()) == 0;
    case Hostile::folder:
        return ::mkdir(native.constData(), 0700) == 0;
    case Hostile::oversize:
        return writeBytes(path, "[Desktop Entry]\n") && ::truncate(native.constData(), oversizeBytes) == 0;
    case Hostile::unreadable:
        return writeBytes(path, "[Desktop Entry]\nExec=hub\n") && ::chmod(native.constData(), 0) == 0;
    }
    return false;
}

/// Runs `check` in a child process (as nobody when this test runs as the superuser, whom
/// permissions do not bind); "ok", "failed", "hung" or how it crashed.
std::string inChild(const std::function<bool()>& check) {
    const pid_t child = ::fork();
    if (child < 0)
        return "fork failed";
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(10);
        ::_exit(check() ? 0 : 1);
    }
    // Patience for a loaded machine, not a measure of speed: a read that blocks never ends.
    QDeadlineTimer patience(30000);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (patience.hasExpired()) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return "hung";
        }
        QThread::msleep(10);
    }
    if (WIFSIGNALED(status))
        return "crashed with signal " + std::to_string(WTERMSIG(status));
    return WEXITSTATUS(status) == 0 ? "ok" : "failed (" + std::to_string(WEXITSTATUS(status)) + ")";
}

class HostileFile : public ::testing::TestWithParam<Hostile> {
protected:
    void SetUp() override {
        // Open to the child, which may run as nobody.
        ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
    }
    void TearDown() override { Platform::MainBundle::setPathForTesting(std::nullopt); }

    /// What stands at `path`: its inode and mode, without following a link.
    static std::pair<ino_t, mode_t> identity(const QString& path) {
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            return {0, 0};
        return {status.st_ino, status.st_mode};
    }

    QString placed(const QString& name, qint64 oversizeBytes) {
        const QString path = folder.filePath(name);
        if (!place(GetParam(), path, oversizeBytes))
            ADD_FAILURE() << "cannot place " << nameOf(GetParam()) << " at " << name.toStdString();
        ::chmod(QFile::encodeName(QFileInfo(path).path()).constData(), 0755);
        return path;
    }

    TemporaryFolder folder;
};

TEST_P(HostileFile, ReadsAsUnreadableNeverAsContent) {
    const QString path = placed("file", 1024 * 1024 + 1);
    EXPECT_EQ(inChild([&] {
                  const UserFile file = UserFile::read(path, 1024 * 1024);
                  return file.status == UserFile::Status::unreadable && file.content.isEmpty() && file.error != 0;
              }),
              "ok");
}

TEST_P(HostileFile, SettingsReadAsEmpty) {
    const QString path = placed("config/settings.json", 64 * 1024 * 1024 + 1);
    EXPECT_EQ(inChild([&] {
                  const Platform::SettingsStore store(path);
                  return !store.boolValue("automatic") && !store.integerValue("intervalHours");
              }),
              "ok");
}

TEST_P(HostileFile, TheLoginItemReadsAsOffAndIsNotRewritten) {
    const QString config = folder.filePath("config");
    const QString entry = placed("config/autostart/labs.kelvo.apps.desktop", 1024 * 1024 + 1);
    ASSERT_TRUE(qputenv("XDG_CONFIG_HOME", QFile::encodeName(config)));
    const auto before = identity(entry);
    EXPECT_EQ(inChild([&] {
                  if (Platform::hubLoginItem()->status() != Platform::LoginItem::Status::notRegistered)
                      return false;
                  Platform::updateHubLoginItemLocation(); // at launch, before the hand-off
                  return true;
              }),
              "ok");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(identity(entry), before) << "replaced by an entry";
}

TEST_P(HostileFile, TheSchemeRegistrationLeavesTheListAlone) {
    const QString list = placed("config/mimeapps.list", 8 * 1024 * 1024 + 1);
    const QString applications = folder.filePath("applications");
    ASSERT_TRUE(QDir().mkpath(applications));
    ::chmod(QFile::encodeName(applications).constData(), 0777);
    const auto before = identity(list);
    EXPECT_EQ(inChild([&] {
                  try {
                      Platform::UrlSchemeHandler::registerHandler("kelvoapps", "/opt/hub", "hub.desktop",
                                                                  applications, list);
                      return false;
                  } catch (const std::system_error&) {
                      return true;
                  }
              }),
              "ok");
    EXPECT_EQ(identity(list), before) << "the user's list was replaced";
}

TEST_P(HostileFile, AnInfoPlistReadsAsNone) {
    const QString plist = placed("Sample.app/Contents/Info.plist", 8 * 1024 * 1024 + 1);
    EXPECT_EQ(inChild([&] { return !Platform::PropertyList::readDictionary(plist); }), "ok");
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileFile,
                         ::testing::Values(Hostile::fifo, Hostile::linkToEndlessDevice, Hostile::folder,
                                           Hostile::oversize, Hostile::unreadable),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

TEST(UserFile, ReadsARegularFileWholeUpToItsCapAndTellsAbsentApart) {
    TemporaryFolder folder;
    const QString path = folder.filePath("file");
    const QByteArray bytes(200 * 1024 + 7, 'x');
    ASSERT_TRUE(writeBytes(path, bytes));
    const QString link = folder.filePath("link");
    ASSERT_TRUE(QFile::link(path, link));

    for (const QString& read : {path, link}) {
        const UserFile file = UserFile::read(read, bytes.size());
        EXPECT_EQ(file.status, UserFile::Status::read);
        EXPECT_EQ(file.content, bytes);
    }
    EXPECT_EQ(UserFile::read(path, bytes.size() - 1).error, EFBIG);
    EXPECT_EQ(UserFile::read(folder.filePath("missing"), 10).status, UserFile::Status::absent);
    EXPECT_EQ(UserFile::read(path + "/below-a-file", 10).status, UserFile::Status::absent);
    ASSERT_TRUE(writeBytes(folder.filePath("empty"), {}));
    EXPECT_EQ(UserFile::read(folder.filePath("empty"), 0).status, UserFile::Status::read);
}

} // namespace
