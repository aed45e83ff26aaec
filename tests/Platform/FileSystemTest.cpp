/*
 * Exercises Platform::FileSystem against real files in a fresh TemporaryFolder per test. Each test
 * builds a layout with small POSIX helpers, calls one FileSystem operation, and checks the outcome
 * through lstat, readlink or plain QFile reads rather than through FileSystem itself. Failures are
 * expected as std::system_error, and several tests compare its code with a std::errc value. Tests
 * that depend on permission bits either return early as the superuser or fork a child that drops
 * to uid and gid 65534 first, because mode bits do not bind root.
 */
#include "Platform/FileSystem.h"

#include "support/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

using namespace Platform;

namespace {

// Converts through Qt's file-name codec, so the bytes handed to POSIX calls match what QFile uses
// for the same path.
QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// Parent folders are created first, and the mode is applied with chmod after writing so the
// process umask cannot narrow it. ASSERT_* inside this helper only returns from the helper, not
// from the calling test.
void writeFile(const QString& path, const QByteArray& content, mode_t mode = 0644) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    ASSERT_EQ(::chmod(native(path).constData(), mode), 0);
}

// The target is stored verbatim, so a relative target is resolved against the link's own folder,
// not the working directory.
void makeLink(const QString& target, const QString& link) {
    QDir().mkpath(QFileInfo(link).absolutePath());
    ASSERT_EQ(::symlink(native(target).constData(), native(link).constData()), 0);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // A failed open yields the marker "<unreadable>" rather than an empty array, so a missing file
    // never equals expected empty content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

mode_t modeOf(const QString& path) {
    struct stat status;
    // lstat reports a link's own type (S_ISLNK) rather than its target's. The result is 0 when
    // lstat fails.
    return ::lstat(native(path).constData(), &status) == 0 ? status.st_mode : 0;
}

QString linkText(const QString& path) {
    char buffer[4096];
    // readlink does not NUL-terminate, so the returned length bounds the string. A negative length
    // gives an empty QString.
    const ssize_t length = ::readlink(native(path).constData(), buffer, sizeof buffer);
    return length < 0 ? QString() : QString::fromLocal8Bit(buffer, length);
}

// Each test gets its own TemporaryFolder, and path() joins a relative name onto it.
class FileSystemTest : public ::testing::Test {
protected:
    QString path(const QString& relative) const { return folder.filePath(relative); }
    TemporaryFolder folder;
};

} // namespace

// Moves a folder to a free name, then tries renaming it onto three kinds of occupied path. Each
// attempt must fail with file_exists and leave both sides intact.
TEST_F(FileSystemTest, renameNoReplaceMovesOnlyToAFreePath) {
    writeFile(path("from/file"), "moved");
    FileSystem::renameNoReplace(path("from"), path("to"));
    EXPECT_EQ(readFile(path("to/file")), QByteArray("moved"));
    EXPECT_FALSE(FileSystem::exists(path("from")));

    // An empty folder, a file and a dangling link are each in the way.
    QDir().mkpath(path("emptyFolder"));
    writeFile(path("aFile"), "kept");
    makeLink(path("nowhere"), path("danglingLink"));
    // A dangling link counts as occupied even though nothing lies at its target, so the check has
    // to look at the name itself.
    for (const QString& occupied : {path("emptyFolder"), path("aFile"), path("danglingLink")}) {
        SCOPED_TRACE(occupied.toStdString());
        try {
            FileSystem::renameNoReplace(path("to"), occupied);
            ADD_FAILURE() << "replaced";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::errc::file_exists);
        }
        // The moved folder must still hold its file after each refusal, showing that a refused
        // rename moved nothing.
        EXPECT_EQ(readFile(path("to/file")), QByteArray("moved"));
    }
    EXPECT_EQ(readFile(path("aFile")), QByteArray("kept"));
    EXPECT_TRUE(QDir(path("emptyFolder")).exists());
}

// exists() must not follow links, so the dangling link is reported present while its missing
// target is not. isSymbolicLink throws, rather than returning false, when nothing is at the path.
TEST_F(FileSystemTest, existsSeesDanglingLinksAndIsSymbolicLinkDoesNotFollow) {
    makeLink(path("nowhere"), path("dangling"));
    QDir().mkpath(path("realFolder"));
    makeLink(path("realFolder"), path("folderLink"));
    EXPECT_TRUE(FileSystem::exists(path("dangling")));
    EXPECT_FALSE(FileSystem::exists(path("nowhere")));
    EXPECT_TRUE(FileSystem::isSymbolicLink(path("dangling")));
    EXPECT_TRUE(FileSystem::isSymbolicLink(path("folderLink")));
    EXPECT_FALSE(FileSystem::isSymbolicLink(path("realFolder")));
    EXPECT_THROW(FileSystem::isSymbolicLink(path("nowhere")), std::system_error);
}

TEST_F(FileSystemTest, resolvedPathFollowsLinksAndKeepsAMissingTailAsWritten) {
    // root is resolved first because the temporary folder may itself lie below a link. Every
    // expected value is written against that resolved form.
    const QString root = FileSystem::resolvedPath(folder.path());
    QDir().mkpath(path("real/inner"));
    makeLink(QStringLiteral("real"), path("relative"));
    makeLink(root + QStringLiteral("/real/inner"), path("absolute"));
    // up points two levels above real/inner, which is the root itself.
    makeLink(QStringLiteral("../.."), path("real/inner/up"));
    // Trace for the dangling link: from real, missing/.. cancels out and the next .. leaves real,
    // giving root/escape even though missing does not exist.
    makeLink(QStringLiteral("missing/../../escape"), path("real/dangling"));
    // loopA and loopB point at each other, so following either never reaches a real path.
    makeLink(QStringLiteral("loopB"), path("loopA"));
    makeLink(QStringLiteral("loopA"), path("loopB"));
    const struct {
        QString input;
        QString resolved;
    } cases[] = {
        {path("relative/inner"), root + "/real/inner"},
        {path("absolute/./x/../y"), root + "/real/inner/y"},
        {path("real/inner/up"), root},
        {path("relative/inner/up/relative"), root + "/real"},
        {path("real/dangling"), root + "/escape"},
        {path("real/not/there/../yet"), root + "/real/not/yet"},
        {path("real/inner/"), root + "/real/inner"},
        {QStringLiteral("/"), QStringLiteral("/")},
    };
    // Worked trace for relative/inner/up/relative: relative becomes root/real, inner is entered,
    // up returns to root, and relative becomes root/real again. For real/not/there/../yet only
    // real exists, so the rest is kept as written with there/.. cancelled, giving
    // root/real/not/yet.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(FileSystem::resolvedPath(c.input), c.resolved);
    }
    try {
        // A cycle must end in too_many_symbolic_link_levels rather than a hang or a partial path.
        FileSystem::resolvedPath(path("loopA/x"));
        ADD_FAILURE() << "resolved a cycle";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::too_many_symbolic_link_levels);
    }
}

TEST_F(FileSystemTest, standardizedPathRemovesDotComponentsAndSlashes) {
    // Purely textual: . is dropped, .. folds into its parent, doubled slashes collapse and a
    // trailing slash goes.
    EXPECT_EQ(FileSystem::standardizedPath("/a/./b/../c.app/"), QStringLiteral("/a/c.app"));
    EXPECT_EQ(FileSystem::standardizedPath("/a//c.app"), QStringLiteral("/a/c.app"));
    EXPECT_EQ(FileSystem::standardizedPath("/a/c.app"), QStringLiteral("/a/c.app"));
}

// Builds a bundle-shaped tree with an executable, a hidden file, a 3 MiB file, relative, absolute
// and dangling links and a read-only folder. It then checks that the copy kept the bytes, the
// permission bits and each link's text.
TEST_F(FileSystemTest, copyTreeKeepsLinksAsLinksFoldersAndPermissionBits) {
    writeFile(path("outside/secret"), "outside");
    const QString source = path("Source.app");
    writeFile(source + "/Contents/MacOS/Tool", "#!/bin/sh\n", 0750);
    writeFile(source + "/Contents/.hidden", "hidden", 0600);
    writeFile(source + "/Contents/Big", QByteArray(3 << 20, 'b'));
    makeLink(QStringLiteral("A"), source + "/Contents/Versions/Current");
    QDir().mkpath(source + "/Contents/Versions/A");
    // An absolute link to a folder outside the tree, which the copy must keep as a link instead of
    // copying what lies behind it.
    makeLink(path("outside"), source + "/Contents/AbsoluteLink");
    makeLink(QStringLiteral("../../nowhere"), source + "/Contents/Dangling");
    QDir().mkpath(source + "/Contents/ReadOnly");
    // The folder is set to 0555 only after its file exists, because a non-root user could not
    // create the file inside a 0555 folder.
    writeFile(source + "/Contents/ReadOnly/file", "r", 0444);
    ::chmod(native(source + "/Contents/ReadOnly").constData(), 0555);

    // The copy's parent exists but the copy itself does not, so copyTree has to create the
    // destination.
    const QString copy = path("copy/Copy.app");
    QDir().mkpath(path("copy"));
    FileSystem::copyTree(source, copy);

    EXPECT_EQ(readFile(copy + "/Contents/MacOS/Tool"), QByteArray("#!/bin/sh\n"));
    EXPECT_EQ(modeOf(copy + "/Contents/MacOS/Tool") & 07777, 0750u);
    EXPECT_EQ(modeOf(copy + "/Contents/.hidden") & 07777, 0600u);
    EXPECT_EQ(readFile(copy + "/Contents/Big"), QByteArray(3 << 20, 'b'));
    EXPECT_EQ(modeOf(copy + "/Contents/ReadOnly") & 07777, 0555u);
    EXPECT_EQ(modeOf(copy + "/Contents/ReadOnly/file") & 07777, 0444u);
    // Each link must remain a link whose text is byte-identical to the source's, the dangling one
    // included. Links are therefore neither followed nor rewritten.
    for (const char* link : {"/Contents/Versions/Current", "/Contents/AbsoluteLink", "/Contents/Dangling"}) {
        SCOPED_TRACE(link);
        EXPECT_TRUE(S_ISLNK(modeOf(copy + link)));
        EXPECT_EQ(linkText(copy + link), linkText(source + link));
    }
    // Copying onto a destination that already exists throws instead of merging into it.
    EXPECT_THROW(FileSystem::copyTree(source, copy), std::system_error);

    FileSystem::removeTree(copy);
    FileSystem::removeTree(source);
    EXPECT_FALSE(FileSystem::exists(copy));
    EXPECT_FALSE(FileSystem::exists(source));
    // Removing a tree that holds a link to an outside folder must leave that folder's file alone.
    EXPECT_EQ(readFile(path("outside/secret")), QByteArray("outside"));
}

TEST_F(FileSystemTest, copyTreeRefusesSpecialFiles) {
    QDir().mkpath(path("Source.app"));
    ASSERT_EQ(::mkfifo(native(path("Source.app/pipe")).constData(), 0644), 0);
    // A FIFO is neither a regular file, a folder nor a link, and copyTree must throw when it meets
    // one.
    EXPECT_THROW(FileSystem::copyTree(path("Source.app"), path("Copy.app")), std::system_error);
}

// A link to a folder and a link to a file, both inside the tree, are removed as links while their
// targets outside survive.
TEST_F(FileSystemTest, removeTreeNeverFollowsLinks) {
    writeFile(path("keep/file"), "kept");
    makeLink(path("keep"), path("tree/linkToKeep"));
    makeLink(path("keep/file"), path("tree/deeper/linkToFile"));
    FileSystem::removeTree(path("tree"));
    EXPECT_FALSE(FileSystem::exists(path("tree")));
    EXPECT_EQ(readFile(path("keep/file")), QByteArray("kept"));
    // A path that does not exist must be removed without throwing, since an exception here would
    // fail the test.
    FileSystem::removeTree(path("never/was")); // ignored
}

// Permissions do not bind the superuser: the tree is made and removed by a child process
// running as nobody in a folder that nobody owns.
TEST_F(FileSystemTest, removeTreeRemovesFoldersItsOwnerMayNotReadOrEnter) {
    const QString own = path("own");
    ASSERT_TRUE(QDir().mkpath(own));
    // As root, the child will run as uid 65534, so the temporary folder is opened for traversal
    // and own is handed to that account for it to build the tree in.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(native(folder.path()).constData(), 0755), 0);
        ASSERT_EQ(::chown(native(own).constData(), 65534, 65534), 0);
    }
    const QByteArray tree = native(own + "/tree");
    // The tree is built and removed in the child, so permission bits apply to a non-root user. The
    // parent only reads the exit code.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit codes: 2 means dropping privileges failed, 3 means building the tree failed, 1
        // means the tree is still there, and 0 means it is gone. setgid runs before setuid because
        // a process that has given up root can no longer change its group.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        const auto item = [&](const char* relative) { return tree + relative; };
        bool made = ::mkdir(tree.constData(), 0755) == 0;
        // Every folder gets a file. The modes below then give 0 (neither list nor enter), 0444
        // (list but not enter), 0300 (enter and write but not list), and lock a folder nested
        // inside an unreadable one.
        for (const char* name : {"/unreadable", "/readOnly", "/searchOnly", "/unreadable/inner"}) {
            made = made && ::mkdir(item(name).constData(), 0755) == 0;
            const int file = ::open(item(name).append("/file").constData(), O_WRONLY | O_CREAT, 0644);
            made = made && file >= 0 && ::close(file) == 0;
        }
        // inner is locked before its parent, because once unreadable has mode 0 nothing below it
        // can be reached to chmod.
        made = made && ::chmod(item("/unreadable/inner").constData(), 0) == 0 &&
               ::chmod(item("/unreadable").constData(), 0) == 0 &&
               ::chmod(item("/readOnly").constData(), 0444) == 0 &&
               ::chmod(item("/searchOnly").constData(), 0300) == 0;
        if (!made)
            ::_exit(3);
        // removeTree must cope with every mode set above, and lstat afterwards shows whether
        // anything is left.
        FileSystem::removeTree(QFile::decodeName(tree));
        struct stat status;
        ::_exit(::lstat(tree.constData(), &status) == 0 ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Any non-zero exit code or a signal fails the test, and the raw status is printed to tell
    // which.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(FileSystemTest, randomUuidTextIsUpperCaseAndNew) {
    // Requires upper-case hex in version-4 form: 4 as the version digit and 8, 9, A or B as the
    // variant digit.
    const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString text = FileSystem::randomUuidText();
        EXPECT_TRUE(form.match(text).hasMatch()) << text.toStdString();
        seen.insert(text);
    }
    // The set reaches 50 only if no two of the fifty texts repeat.
    EXPECT_EQ(seen.size(), 50);
}

TEST_F(FileSystemTest, lockFileIsPrivateAndExclusiveAcrossOpenFiles) {
    const QString lockPath = path(".kelvo-labs.kelvo.sample.lock");
    {
        // umask is zeroed around construction, so the 0600 check shows the mode LockFile asks for
        // rather than one narrowed by the process umask.
        const mode_t previous = ::umask(0);
        FileSystem::LockFile first(lockPath);
        ::umask(previous);
        EXPECT_EQ(modeOf(lockPath) & 07777, 0600u);
        EXPECT_TRUE(first.tryLock());
        // A second LockFile opens its own descriptor on the same file, and tryLock must fail there
        // even within this process. The lock therefore belongs to the open file, not to the
        // process.
        FileSystem::LockFile second(lockPath);
        EXPECT_FALSE(second.tryLock());
    }
    // After the block's destructors run, the lock is released but the file itself stays in place.
    FileSystem::LockFile afterRelease(lockPath);
    EXPECT_TRUE(afterRelease.tryLock());
    EXPECT_TRUE(FileSystem::exists(lockPath));
}

// Construction must throw for a live link, a dangling link and a folder. The dangling case must
// also not create the link's target.
TEST_F(FileSystemTest, lockFileRefusesALinkAtItsPath) {
    writeFile(path("target"), "");
    makeLink(path("target"), path("linked.lock"));
    makeLink(path("missing"), path("dangling.lock"));
    EXPECT_THROW(FileSystem::LockFile(path("linked.lock")), std::system_error);
    EXPECT_THROW(FileSystem::LockFile(path("dangling.lock")), std::system_error);
    EXPECT_FALSE(FileSystem::exists(path("missing")));
    QDir().mkpath(path("folder.lock"));
    EXPECT_THROW(FileSystem::LockFile(path("folder.lock")), std::system_error);
}

TEST_F(FileSystemTest, writabilityAndReadOnlyVolumes) {
    EXPECT_TRUE(FileSystem::isWritable(folder.path()));
    // A missing path reports false from isWritable, while isReadOnlyVolume throws for the same
    // path.
    EXPECT_FALSE(FileSystem::isWritable(path("missing")));
    EXPECT_FALSE(FileSystem::isReadOnlyVolume(folder.path()));
    EXPECT_THROW(FileSystem::isReadOnlyVolume(path("missing")), std::system_error);
    if (::geteuid() == 0)
        return; // the superuser may write into any folder
    QDir().mkpath(path("locked"));
    ::chmod(native(path("locked")).constData(), 0555);
    EXPECT_FALSE(FileSystem::isWritable(path("locked")));
}
