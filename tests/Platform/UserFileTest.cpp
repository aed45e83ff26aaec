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
#include <sys/sysmacros.h>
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

enum class LinkTarget { regularFile, fifo, folder, device, nothing };

const char* nameOf(LinkTarget target) {
    switch (target) {
    case LinkTarget::regularFile:
        return "regularFile";
    case LinkTarget::fifo:
        return "fifo";
    case LinkTarget::folder:
        return "folder";
    case LinkTarget::device:
        return "device";
    case LinkTarget::nothing:
        return "nothing";
    }
    return "?";
}

// A link where the hub writes one of its files, leading into a folder of its own. A write goes
// through to a regular file and leaves the link a link; anything else stays as it was, the
// link and what it leads to. The writes run as nobody when this test runs as the superuser.
/// Whether a write ended as the link's target demands: done when it writes through, refused
/// with an error otherwise.
template <typename Write>
bool endsAsTheTargetDemands(bool writesThrough, Write write) {
    try {
        write();
        return writesThrough;
    } catch (const std::system_error&) {
        return !writesThrough;
    }
}

class LinkedFile : public ::testing::TestWithParam<LinkTarget> {
protected:
    struct Placed {
        QString link;
        QString target;
        std::pair<ino_t, mode_t> linkBefore;
        std::pair<ino_t, mode_t> targetBefore;
    };

    void SetUp() override { openToAnyone(folder.path()); }
    void TearDown() override {
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
    }

    static void openToAnyone(const QString& path) {
        ASSERT_TRUE(QDir().mkpath(path));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0777), 0);
    }

    static std::pair<ino_t, mode_t> identity(const QString& path) {
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            return {0, 0};
        return {status.st_ino, status.st_mode};
    }

    /// A link at `relativePath` to a target of the case's kind; skips the case where this
    /// machine cannot make the target.
    Placed placeLink(const QString& relativePath) {
        Placed placed{folder.filePath(relativePath), folder.filePath("targets/" + relativePath), {}, {}};
        openToAnyone(QFileInfo(placed.link).path());
        openToAnyone(QFileInfo(placed.target).path());
        const QByteArray target = QFile::encodeName(placed.target);
        switch (GetParam()) {
        case LinkTarget::regularFile:
            EXPECT_TRUE(writeBytes(placed.target, "old\n"));
            break;
        case LinkTarget::fifo:
            EXPECT_EQ(::mkfifo(target.constData(), 0666), 0);
            break;
        case LinkTarget::folder:
            EXPECT_EQ(::mkdir(target.constData(), 0777), 0);
            break;
        case LinkTarget::device:
            // The endless device's own numbers, at a name of this test's.
            if (::mknod(target.constData(), S_IFCHR | 0666, makedev(1, 5)) != 0)
                skipReason = "cannot make a device node here";
            break;
        case LinkTarget::nothing:
            break;
        }
        // Writable by the child too, past the umask: only the kind of file may stop the write.
        if (GetParam() != LinkTarget::nothing && !skipReason)
            EXPECT_EQ(::chmod(target.constData(), 0777), 0);
        // Relative, as dotfile managers make them.
        const QString relative = QDir(QFileInfo(placed.link).path()).relativeFilePath(placed.target);
        EXPECT_EQ(::symlink(QFile::encodeName(relative).constData(), QFile::encodeName(placed.link).constData()), 0);
        placed.linkBefore = identity(placed.link);
        placed.targetBefore = identity(placed.target);
        return placed;
    }

    /// The outcome for the case: the new content went to a regular target, or nothing changed.
    void expectWrittenThroughOrLeftAlone(const Placed& placed, const QByteArray& written) {
        EXPECT_EQ(identity(placed.link), placed.linkBefore) << "the link was replaced";
        EXPECT_EQ(QFileInfo(placed.link).symLinkTarget(), placed.target);
        if (GetParam() == LinkTarget::regularFile) {
            EXPECT_TRUE(S_ISREG(identity(placed.target).second));
            EXPECT_TRUE(readBytes(placed.target).contains(written)) << readBytes(placed.target).toStdString();
        } else {
            EXPECT_EQ(identity(placed.target), placed.targetBefore) << "the link's target was replaced";
        }
        const QStringList targets =
            placed.targetBefore.first ? QStringList{QFileInfo(placed.target).fileName()} : QStringList();
        EXPECT_EQ(entriesOf(QFileInfo(placed.target).path()), targets) << "a temporary file remains";
    }

    bool writesThrough() const { return GetParam() == LinkTarget::regularFile; }

    TemporaryFolder folder;
    const char* skipReason = nullptr;
};

TEST_P(LinkedFile, TheSettingsSave) {
    const Placed placed = placeLink("config/settings.json");
    if (skipReason)
        GTEST_SKIP() << skipReason;
    EXPECT_EQ(inChild([&] {
                  Platform::SettingsStore store(placed.link);
                  store.setStringArray("excluded", {"labs.kelvo.saved"});
                  return store.stringArrayValue("excluded") == QStringList{"labs.kelvo.saved"};
              }),
              "ok")
        << "the settings live on for the session";
    expectWrittenThroughOrLeftAlone(placed, "labs.kelvo.saved");
}

TEST_P(LinkedFile, TheAutostartEntry) {
    const Placed placed = placeLink("config/autostart/labs.kelvo.apps.desktop");
    if (skipReason)
        GTEST_SKIP() << skipReason;
    ASSERT_TRUE(qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.filePath("config"))));
    // The entry names the hub's launcher, which the child makes in a data folder of its own.
    openToAnyone(folder.filePath("data"));
    ASSERT_TRUE(qputenv("XDG_DATA_HOME", QFile::encodeName(folder.filePath("data"))));
    EXPECT_EQ(inChild([&] {
                  return endsAsTheTargetDemands(writesThrough(), [] { Platform::hubLoginItem()->registerItem(); });
              }),
              "ok");
    expectWrittenThroughOrLeftAlone(placed, "X-GNOME-Autostart-enabled=true");
}

TEST_P(LinkedFile, TheSchemeHandlerEntry) {
    const Placed placed = placeLink("applications/hub.desktop");
    if (skipReason)
        GTEST_SKIP() << skipReason;
    const QString list = folder.filePath("config/mimeapps.list");
    openToAnyone(QFileInfo(list).path());
    EXPECT_EQ(inChild([&] {
                  return endsAsTheTargetDemands(writesThrough(), [&] {
                      Platform::UrlSchemeHandler::registerHandler("kelvoapps", "/opt/hub", "hub.desktop",
                                                                  QFileInfo(placed.link).path(), list);
                  });
              }),
              "ok");
    expectWrittenThroughOrLeftAlone(placed, "MimeType=x-scheme-handler/kelvoapps;");
}

TEST_P(LinkedFile, TheMimeAppsList) {
    const Placed placed = placeLink("config/mimeapps.list");
    if (skipReason)
        GTEST_SKIP() << skipReason;
    const QString applications = folder.filePath("applications");
    openToAnyone(applications);
    EXPECT_EQ(inChild([&] {
                  return endsAsTheTargetDemands(writesThrough(), [&] {
                      Platform::UrlSchemeHandler::registerHandler("kelvoapps", "/opt/hub", "hub.desktop",
                                                                  applications, placed.link);
                  });
              }),
              "ok");
    expectWrittenThroughOrLeftAlone(placed, "x-scheme-handler/kelvoapps=hub.desktop;");
}

INSTANTIATE_TEST_SUITE_P(Targets, LinkedFile,
                         ::testing::Values(LinkTarget::regularFile, LinkTarget::fifo, LinkTarget::folder,
                                           LinkTarget::device, LinkTarget::nothing),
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
    // A file that reports no size and yields more.
    const QString maps = folder.filePath("maps");
    ASSERT_TRUE(QFile::link("/proc/self/maps", maps));
    const UserFile growing = UserFile::read(maps, 16);
    EXPECT_EQ(growing.error, EFBIG);
    EXPECT_TRUE(growing.content.isEmpty());
    EXPECT_EQ(UserFile::read(folder.filePath("missing"), 10).status, UserFile::Status::absent);
    EXPECT_EQ(UserFile::read(path + "/below-a-file", 10).status, UserFile::Status::absent);
    ASSERT_TRUE(writeBytes(folder.filePath("empty"), {}));
    EXPECT_EQ(UserFile::read(folder.filePath("empty"), 0).status, UserFile::Status::read);
}

} // namespace
