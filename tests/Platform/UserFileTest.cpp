// Files in the user's folders that fight back: whatever stands where the hub reads its
// settings, its autostart entry, the desktop's mimeapps.list or an Info.plist, the hub goes on,
// and whatever another user could plant on the way, the hub writes nowhere but in the user's
// own files. Each read and write runs in a child process, so that a read that blocks shows as a
// hang instead of stopping the test run, and one that exhausts memory as a crash; the child
// runs as nobody when this test runs as the superuser, whom permissions do not bind and who
// must not follow a link a test made.
#include "Platform/UserFile.h"
#include "Platform/LoginItem.h"
#include "Platform/MainBundle.h"
#include "Platform/PropertyList.h"
#include "Platform/SettingsStore.h"
#include "Platform/UrlSchemeHandler.h"
#include "support/FileHelpers.h"
#include "support/LogLines.h"
#include "support/TemporaryFolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

using namespace TestSupport;
using Platform::UserFile;

enum class Hostile { fifo, linkToEndlessDevice, folder, oversize, unreadable, writeOnly };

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
    case Hostile::writeOnly:
        return "writeOnly";
    }
    return "?";
}

/// Who writes in these tests: nobody when this test runs as the superuser, else this user.
struct Writer {
    uid_t user;
    gid_t group;
};

Writer writer() {
    return ::geteuid() == 0 ? Writer{65534, 65534} : Writer{::geteuid(), ::getegid()};
}

/// Gives `path` to the writer, with `mode` (a link keeps its own).
bool giveToWriter(const QString& path, std::optional<mode_t> mode) {
    const QByteArray native = QFile::encodeName(path);
    return ::lchown(native.constData(), writer().user, writer().group) == 0 &&
           (!mode || ::chmod(native.constData(), *mode) == 0);
}

/// Makes the folder `path` (and those missing above it) the writer's, with `mode`.
bool writersFolder(const QString& path, mode_t mode = 0755) {
    return QDir().mkpath(path) && giveToWriter(path, mode);
}

bool make(Hostile kind, const QString& path, qint64 oversizeBytes) {
    const QByteArray native = QFile::encodeName(path);
    switch (kind) {
    case Hostile::fifo:
        return ::mkfifo(native.constData(), 0600) == 0;
    case Hostile::linkToEndlessDevice:
        return ::symlink("/dev/zero", native.constData()) == 0;
    case Hostile::folder:
        return ::mkdir(native.constData(), 0700) == 0;
    case Hostile::oversize:
        return writeBytes(path, "[Desktop Entry]\n") && ::truncate(native.constData(), oversizeBytes) == 0;
    case Hostile::unreadable:
    case Hostile::writeOnly:
        return writeBytes(path, "[Desktop Entry]\nExec=hub\n");
    }
    return false;
}

std::optional<mode_t> modeOf(Hostile kind) {
    switch (kind) {
    case Hostile::linkToEndlessDevice:
        return std::nullopt;
    case Hostile::folder:
        return 0700;
    case Hostile::unreadable:
        return 0;
    case Hostile::writeOnly:
        return 0200;
    default:
        return 0600;
    }
}

/// Puts the hostile thing, the writer's, at `path` in a folder of the writer's;
/// `oversizeBytes` is the size of the oversize file (sparse).
bool place(Hostile kind, const QString& path, qint64 oversizeBytes) {
    return writersFolder(QFileInfo(path).path()) && make(kind, path, oversizeBytes) &&
           giveToWriter(path, modeOf(kind));
}

/// What stands at `path`: its inode and mode, without following a link.
std::pair<ino_t, mode_t> identity(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return {0, 0};
    return {status.st_ino, status.st_mode};
}

/// Makes this process the writer: drops the superuser's groups and identity.
bool becomeWriter() {
    return ::geteuid() != 0 ||
           (::setgroups(0, nullptr) == 0 && ::setgid(writer().group) == 0 && ::setuid(writer().user) == 0);
}

/// Who runs a child: the writer, or this test's own user (for a case that follows no link).
enum class As { writer, thisUser };

/// Runs `check` in a child process; "ok", "failed", "hung" (when it has not ended after
/// `patience`: a read that blocks never ends) or how it crashed.
std::string inChild(const std::function<bool()>& check, As as = As::writer,
                    std::chrono::milliseconds patience = std::chrono::seconds(30)) {
    const pid_t child = ::fork();
    if (child < 0)
        return "fork failed";
    if (child == 0) {
        if (as == As::writer && !becomeWriter())
            ::_exit(10);
        ::_exit(check() ? 0 : 1);
    }
    // Patience for a loaded machine, not a measure of speed.
    const QDeadlineTimer deadline(patience);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (deadline.hasExpired()) {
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

    QString placed(const QString& name, qint64 oversizeBytes) {
        const QString path = folder.filePath(name);
        if (!place(GetParam(), path, oversizeBytes))
            ADD_FAILURE() << "cannot place " << nameOf(GetParam()) << " at " << name.toStdString();
        return path;
    }

    TemporaryFolder folder;
};

TEST_P(HostileFile, ReadsAsUnreadableNeverAsContent) {
    const QString path = placed("file", 1024 * 1024 + 1);
    EXPECT_EQ(inChild([&] {
                  const UserFile file = UserFile::read(path, 1024 * 1024);
                  return file.status == UserFile::Status::unreadable && file.content.isEmpty() &&
                         file.error != 0;
              }),
              "ok");
}

// A settings file the hub cannot read is still the user's: it stays as it is, the settings
// hold for the session, and the system log says so once.
TEST_P(HostileFile, TheSettingsFileIsLeftAsItIs) {
    const QString path = placed("config/settings.json", 64 * 1024 * 1024 + 1);
    const auto before = identity(path);
    EXPECT_EQ(inChild([&] {
                  LogLines log;
                  {
                      Platform::SettingsStore store(path, log.sink());
                      if (store.boolValue("automatic") || store.integerValue("intervalHours"))
                          return false;
                      store.setBool("automatic", true);
                      store.setInteger("intervalHours", 24);
                      if (store.saved().result() || store.boolValue("automatic") != true)
                          return false;
                  }
                  return log.lines().size() == 1 && log.lines()[0].contains(path);
              }),
              "ok");
    EXPECT_EQ(identity(path), before) << "the user's settings were replaced";
    EXPECT_EQ(entriesOf(QFileInfo(path).path()), QStringList{"settings.json"});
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
    ASSERT_TRUE(writersFolder(applications));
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
                                           Hostile::oversize, Hostile::unreadable, Hostile::writeOnly),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

enum class LinkTarget { regularFile, anotherUsersFile, fifo, folder, device, nothing };

/// Where a link lies: in a folder of the writer's alone, or planted in one that others may
/// write to.
enum class LinkFolder { own, writableByAll, writableByAGroup };

struct LinkCase {
    const char* name;
    LinkTarget target;
    LinkFolder folder = LinkFolder::own;
    /// The link stands for the folder that holds the file, rather than for the file.
    bool linksTheFolder = false;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

// A link where the hub writes one of its files. A write goes through to a regular file of the
// writer's (or into a folder it links to), keeping the file's mode, and leaves the link a link —
// where the link lies in the writer's own folder. Anything else stays as it was: the link and
// what it leads to.
/// Whether a write ended as the case demands: done when it writes through, refused with an
/// error otherwise.
template <typename Write> bool endsAsTheCaseDemands(bool writesThrough, Write write) {
    try {
        write();
        return writesThrough;
    } catch (const std::system_error&) {
        return !writesThrough;
    }
}

class LinkedFile : public ::testing::TestWithParam<LinkCase> {
protected:
    struct Placed {
        /// Where the hub writes.
        QString file;
        QString link;
        QString target;
        std::pair<ino_t, mode_t> linkBefore;
        std::pair<ino_t, mode_t> targetBefore;
        QStringList targetFolderBefore;
    };

    void SetUp() override {
        // Open to the child.
        ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    }
    void TearDown() override {
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
    }

    /// The folder that holds the link, as the case asks; false when this machine cannot make it.
    bool makeLinkFolder(const QString& path) {
        switch (GetParam().folder) {
        case LinkFolder::own:
            return writersFolder(path);
        case LinkFolder::writableByAll:
            return writersFolder(path, 0777);
        case LinkFolder::writableByAGroup:
            // Root's group: the writer (nobody) is no member, so it is no private group of its.
            return ::geteuid() == 0 && writersFolder(path, 0775) &&
                   ::chown(QFile::encodeName(path).constData(), writer().user, 0) == 0;
        }
        return false;
    }

    /// Makes the link's target; false when this machine cannot.
    bool makeTarget(const QString& target) {
        const QByteArray native = QFile::encodeName(target);
        switch (GetParam().linksTheFolder ? LinkTarget::folder : GetParam().target) {
        case LinkTarget::regularFile:
            return writeBytes(target, "old\n") && giveToWriter(target, 0640);
        case LinkTarget::anotherUsersFile:
            // Writable by the writer too: only its owner may stop the write.
            return ::geteuid() == 0 && writeBytes(target, "old\n") && ::chmod(native.constData(), 0666) == 0;
        case LinkTarget::fifo:
            return ::mkfifo(native.constData(), 0600) == 0 && giveToWriter(target, 0666);
        case LinkTarget::folder:
            return ::mkdir(native.constData(), 0700) == 0 && giveToWriter(target, 0755);
        case LinkTarget::device:
            // The endless device's own numbers, at a name of this test's.
            return ::mknod(native.constData(), S_IFCHR | 0666, makedev(1, 5)) == 0;
        case LinkTarget::nothing:
            return true;
        }
        return false;
    }

    /// A link for the hub's file at `relativePath`, as the case asks; skips the case where this
    /// machine cannot make it.
    Placed placeLink(const QString& relativePath) {
        Placed placed;
        placed.file = folder.filePath(relativePath);
        placed.link = GetParam().linksTheFolder ? QFileInfo(placed.file).path() : placed.file;
        placed.target = folder.filePath("targets/" + QDir(folder.path()).relativeFilePath(placed.link));
        if (!makeLinkFolder(QFileInfo(placed.link).path()) ||
            !writersFolder(QFileInfo(placed.target).path()) || !makeTarget(placed.target)) {
            skipReason = "this machine cannot make the case (the superuser can)";
            return placed;
        }
        // Relative, as dotfile managers make them.
        const QString relative = QDir(QFileInfo(placed.link).path()).relativeFilePath(placed.target);
        EXPECT_EQ(
            ::symlink(QFile::encodeName(relative).constData(), QFile::encodeName(placed.link).constData()),
            0);
        EXPECT_TRUE(giveToWriter(placed.link, std::nullopt));
        placed.linkBefore = identity(placed.link);
        placed.targetBefore = identity(placed.target);
        placed.targetFolderBefore = entriesOf(QFileInfo(placed.target).path());
        return placed;
    }

    bool writesThrough() const {
        return GetParam().folder == LinkFolder::own &&
               (GetParam().linksTheFolder || GetParam().target == LinkTarget::regularFile);
    }

    /// The outcome for the case: the new content went to a regular target, or nothing changed.
    void expectWrittenThroughOrLeftAlone(const Placed& placed, const QByteArray& written) {
        EXPECT_EQ(identity(placed.link), placed.linkBefore) << "the link was replaced";
        EXPECT_EQ(QFileInfo(placed.link).symLinkTarget(), placed.target);
        if (!writesThrough()) {
            EXPECT_EQ(identity(placed.target), placed.targetBefore) << "the link's target was replaced";
            EXPECT_EQ(entriesOf(QFileInfo(placed.target).path()), placed.targetFolderBefore)
                << "something was written beside the target";
            if (GetParam().linksTheFolder)
                EXPECT_EQ(entriesOf(placed.target), QStringList()) << "something was written in the folder";
            return;
        }
        const QString writtenFile = GetParam().linksTheFolder
                                        ? placed.target + '/' + QFileInfo(placed.file).fileName()
                                        : placed.target;
        struct stat status {};
        ASSERT_EQ(::lstat(QFile::encodeName(writtenFile).constData(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_uid, writer().user);
        EXPECT_TRUE(readBytes(writtenFile).contains(written)) << readBytes(writtenFile).toStdString();
        if (!GetParam().linksTheFolder) {
            EXPECT_EQ(status.st_mode & 07777, 0640u) << "the file's mode was not kept";
            EXPECT_EQ(entriesOf(QFileInfo(placed.target).path()), placed.targetFolderBefore)
                << "a temporary file remains";
        }
    }

    TemporaryFolder folder;
    const char* skipReason = nullptr;
};

TEST_P(LinkedFile, TheSettingsSave) {
    const Placed placed = placeLink("home/config/settings.json");
    if (skipReason)
        GTEST_SKIP() << skipReason;
    EXPECT_EQ(inChild([&] {
                  LogLines log;
                  Platform::SettingsStore store(placed.file, log.sink());
                  store.setStringArray("excluded", {"labs.kelvo.saved"});
                  const bool saved = store.saved().result();
                  return saved == writesThrough() && log.lines().size() == (saved ? 0 : 1) &&
                         store.stringArrayValue("excluded") == QStringList{"labs.kelvo.saved"};
              }),
              "ok")
        << "the settings live on for the session";
    expectWrittenThroughOrLeftAlone(placed, "labs.kelvo.saved");
}

TEST_P(LinkedFile, TheAutostartEntry) {
    const Placed placed = placeLink("home/config/autostart/labs.kelvo.apps.desktop");
    if (skipReason)
        GTEST_SKIP() << skipReason;
    ASSERT_TRUE(qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.filePath("home/config"))));
    // The entry names the hub's launcher, which the child makes in a data folder of its own.
    ASSERT_TRUE(writersFolder(folder.filePath("home/data")));
    ASSERT_TRUE(qputenv("XDG_DATA_HOME", QFile::encodeName(folder.filePath("home/data"))));
    EXPECT_EQ(inChild([&] {
                  return endsAsTheCaseDemands(writesThrough(),
                                              [] { Platform::hubLoginItem()->registerItem(); });
              }),
              "ok");
    expectWrittenThroughOrLeftAlone(placed, "X-GNOME-Autostart-enabled=true");
}

TEST_P(LinkedFile, TheSchemeHandlerEntry) {
    const Placed placed = placeLink("home/applications/hub.desktop");
    if (skipReason)
        GTEST_SKIP() << skipReason;
    const QString list = folder.filePath("home/config/mimeapps.list");
    ASSERT_TRUE(writersFolder(QFileInfo(list).path()));
    EXPECT_EQ(inChild([&] {
                  return endsAsTheCaseDemands(writesThrough(), [&] {
                      Platform::UrlSchemeHandler::registerHandler("kelvoapps", "/opt/hub", "hub.desktop",
                                                                  QFileInfo(placed.file).path(), list);
                  });
              }),
              "ok");
    expectWrittenThroughOrLeftAlone(placed, "MimeType=x-scheme-handler/kelvoapps;");
}

TEST_P(LinkedFile, TheMimeAppsList) {
    const Placed placed = placeLink("home/config/mimeapps.list");
    if (skipReason)
        GTEST_SKIP() << skipReason;
    const QString applications = folder.filePath("home/applications");
    ASSERT_TRUE(writersFolder(applications));
    EXPECT_EQ(inChild([&] {
                  return endsAsTheCaseDemands(writesThrough(), [&] {
                      Platform::UrlSchemeHandler::registerHandler("kelvoapps", "/opt/hub", "hub.desktop",
                                                                  applications, placed.file);
                  });
              }),
              "ok");
    expectWrittenThroughOrLeftAlone(placed, "x-scheme-handler/kelvoapps=hub.desktop;");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkedFile,
    ::testing::Values(
        LinkCase{"regularFile", LinkTarget::regularFile},
        LinkCase{"anotherUsersFile", LinkTarget::anotherUsersFile}, LinkCase{"fifo", LinkTarget::fifo},
        LinkCase{"folder", LinkTarget::folder}, LinkCase{"device", LinkTarget::device},
        LinkCase{"nothing", LinkTarget::nothing},
        LinkCase{"plantedWhereAllMayWrite", LinkTarget::regularFile, LinkFolder::writableByAll},
        LinkCase{"plantedWhereAGroupMayWrite", LinkTarget::regularFile, LinkFolder::writableByAGroup},
        LinkCase{"folderLink", LinkTarget::folder, LinkFolder::own, true},
        LinkCase{"folderLinkPlantedWhereAllMayWrite", LinkTarget::folder, LinkFolder::writableByAll, true}),
    [](const auto& info) { return std::string(info.param.name); });

/// This user's own private group, when it has one.
std::optional<gid_t> privateGroup() {
    const passwd* account = ::getpwuid(::geteuid());
    if (!account)
        return std::nullopt;
    const std::string name = account->pw_name;
    const gid_t primary = account->pw_gid;
    const group* entry = ::getgrgid(primary);
    if (!entry || name != entry->gr_name ||
        (entry->gr_mem[0] && (name != entry->gr_mem[0] || entry->gr_mem[1])))
        return std::nullopt;
    return primary;
}

struct FolderCase {
    const char* name;
    /// Arranges `outer` and the folder `inner` within it, where the file is written; false when
    /// this machine cannot.
    std::function<bool(const QString& outer, const QString& inner)> arrange;
    /// Whether the hub may write and remove the file there.
    bool allowed;
    /// Who writes.
    As as = As::writer;
};

void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

/// A user that does not exist, as another user.
constexpr uid_t anotherUser = 4242;

class FolderOnTheWay : public ::testing::TestWithParam<FolderCase> {};

// Whoever can change a folder on the way to a file can turn a write to it elsewhere: the hub
// writes and removes only where every folder on the way is the writer's or root's and
// writable by no one else, save sticky folders and the writer's own private group.
/// Runs `change` and tells whether it ended as `allowed` demands: done, or refused with EPERM.
template <typename Change> bool endsAsAllowed(bool allowed, Change change) {
    try {
        change();
        return allowed;
    } catch (const std::system_error& error) {
        return !allowed && error.code() == std::errc::operation_not_permitted;
    }
}

TEST_P(FolderOnTheWay, DecidesWhetherTheFileIsWrittenOrRemoved) {
    TemporaryFolder folder;
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    const QString outer = folder.filePath("outer");
    const QString inner = outer + "/inner";
    if (!GetParam().arrange(outer, inner))
        GTEST_SKIP() << "this machine cannot make the case (the superuser can)";
    const QString file = inner + "/settings.json";
    const bool allowed = GetParam().allowed;
    EXPECT_EQ(inChild([&] { return endsAsAllowed(allowed, [&] { UserFile::write(file, "new\n"); }); },
                      GetParam().as),
              "ok");
    EXPECT_EQ(entriesOf(inner), allowed ? QStringList{"settings.json"} : QStringList());

    if (!allowed)
        ASSERT_TRUE(writeBytes(file, "the user's\n") && giveToWriter(file, 0600));
    EXPECT_EQ(inChild([&] { return endsAsAllowed(allowed, [&] { UserFile::remove(file); }); }, GetParam().as),
              "ok");
    EXPECT_EQ(entriesOf(inner), allowed ? QStringList() : QStringList{"settings.json"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderOnTheWay,
    ::testing::Values(FolderCase{"ownFolders",
                                 [](const QString& outer, const QString& inner) {
                                     return writersFolder(outer) && writersFolder(inner);
                                 },
                                 true},
                      FolderCase{"writableByAll",
                                 [](const QString& outer, const QString& inner) {
                                     return writersFolder(outer) && writersFolder(inner, 0777);
                                 },
                                 false},
                      FolderCase{"writableByAGroupOfOthers",
                                 [](const QString& outer, const QString& inner) {
                                     // Root's group, of which the writer (nobody) is no member.
                                     return ::geteuid() == 0 && writersFolder(outer) &&
                                            writersFolder(inner, 0775) &&
                                            ::chown(QFile::encodeName(inner).constData(), writer().user, 0) ==
                                                0;
                                 },
                                 false},
                      // Nobody has no private group; the superuser's is one (it follows no link here).
                      FolderCase{"writableByTheUsersPrivateGroup",
                                 [](const QString&, const QString& inner) {
                                     const auto group = privateGroup();
                                     const QByteArray native = QFile::encodeName(inner);
                                     return group && QDir().mkpath(inner) &&
                                            ::chown(native.constData(), ::geteuid(), *group) == 0 &&
                                            ::chmod(native.constData(), 0775) == 0;
                                 },
                                 true, As::thisUser},
                      FolderCase{"aFolderAboveWritableByAll",
                                 [](const QString& outer, const QString& inner) {
                                     return writersFolder(outer, 0777) && writersFolder(inner);
                                 },
                                 false},
                      FolderCase{"aFolderAboveOfAnotherUser",
                                 [](const QString& outer, const QString& inner) {
                                     return ::geteuid() == 0 && writersFolder(inner) &&
                                            ::chown(QFile::encodeName(outer).constData(), anotherUser,
                                                    anotherUser) == 0;
                                 },
                                 false},
                      FolderCase{"stickyAndWritableByAll",
                                 [](const QString& outer, const QString& inner) {
                                     // As /tmp is: root's.
                                     return ::geteuid() == 0 && writersFolder(outer) &&
                                            QDir().mkpath(inner) &&
                                            ::chmod(QFile::encodeName(inner).constData(), 01777) == 0;
                                 },
                                 true}),
    [](const auto& info) { return std::string(info.param.name); });

// Another process of the user's flips the link between a regular file and a FIFO or a device
// node (exchanging it with a second link) while the hub writes through it 2,000 times. Each
// write reads the link once and replaces only the file it looked at, in the folder it looked
// in, so the node never becomes a regular file.
class FlippingLink : public ::testing::TestWithParam<LinkTarget> {};

TEST_P(FlippingLink, NeverTurnsTheNodeIntoAFile) {
    if (GetParam() == LinkTarget::device && ::geteuid() != 0)
        GTEST_SKIP() << "making a device node needs the superuser";
    // In memory where the machine has it: 2,000 flushed writes.
    QTemporaryDir folder(
        (QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath()) +
        QStringLiteral("/kelvo-test-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const QString links = folder.filePath("links");
    const QString targets = folder.filePath("targets");
    ASSERT_TRUE(giveToWriter(folder.path(), 0755) && writersFolder(links) && writersFolder(targets));
    const QString file = targets + "/file";
    const QString node = targets + "/node";
    ASSERT_TRUE(writeBytes(file, "old\n") && giveToWriter(file, 0600));
    if (GetParam() == LinkTarget::fifo)
        ASSERT_TRUE(::mkfifo(QFile::encodeName(node).constData(), 0600) == 0 && giveToWriter(node, 0600));
    else
        ASSERT_EQ(::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0666, makedev(1, 5)), 0);
    const QByteArray link = QFile::encodeName(links + "/settings.json");
    const QByteArray spare = QFile::encodeName(links + "/spare");
    ASSERT_EQ(::symlink("../targets/file", link.constData()), 0);
    ASSERT_EQ(::symlink("../targets/node", spare.constData()), 0);
    ASSERT_TRUE(giveToWriter(QFile::decodeName(link), std::nullopt) &&
                giveToWriter(QFile::decodeName(spare), std::nullopt));
    const auto nodeBefore = identity(node);

    int flipped[2];
    ASSERT_EQ(::pipe2(flipped, O_CLOEXEC), 0);
    const pid_t flipper = ::fork();
    ASSERT_GE(flipper, 0);
    if (flipper == 0) {
        if (!becomeWriter())
            ::_exit(10);
        for (bool told = false;; told = true) {
            if (::renameat2(AT_FDCWD, link.constData(), AT_FDCWD, spare.constData(), RENAME_EXCHANGE) != 0)
                ::_exit(11);
            if (!told && ::write(flipped[1], "f", 1) != 1)
                ::_exit(12);
        }
    }
    ::close(flipped[1]);
    char byte = 0;
    const bool flipping = ::read(flipped[0], &byte, 1) == 1;
    ::close(flipped[0]);
    const auto writeTwoThousandTimes = [&] {
        for (int count = 0; count < 2000; ++count) {
            try {
                UserFile::write(QFile::decodeName(link), QByteArray::number(count));
            } catch (const std::system_error&) {
            }
        }
        return true;
    };
    const std::string writes = flipping ? inChild(writeTwoThousandTimes, As::writer, std::chrono::minutes(5))
                                        : "the flipper never flipped";
    ::kill(flipper, SIGKILL);
    ::waitpid(flipper, nullptr, 0);

    EXPECT_EQ(writes, "ok");
    EXPECT_EQ(identity(node), nodeBefore) << "the node was replaced";
    EXPECT_TRUE(S_ISREG(identity(file).second));
    EXPECT_EQ(entriesOf(targets), (QStringList{"file", "node"})) << "a temporary file remains";
    EXPECT_TRUE(S_ISLNK(identity(QFile::decodeName(link)).second) &&
                S_ISLNK(identity(QFile::decodeName(spare)).second));
}

INSTANTIATE_TEST_SUITE_P(Nodes, FlippingLink, ::testing::Values(LinkTarget::fifo, LinkTarget::device),
                         [](const auto& info) {
                             return std::string(info.param == LinkTarget::fifo ? "fifo" : "device");
                         });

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
