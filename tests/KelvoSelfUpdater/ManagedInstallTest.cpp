// Installing prepared apps into place with real signed bundles, real running apps, a real
// second process holding the lock, and real processes killed halfway through.

#include "KelvoSelfUpdater/KelvoSelfUpdater.h"
#include "KelvoSelfUpdater/ManagedInstallation.h"

#include "Platform/FileSystem.h"
#include "support/PreparedAppSeam.h"
#include "support/SignedBundles.h"
#include "support/TemporaryFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <variant>

using namespace TestSupport;
using KelvoSelfUpdater::installManagedApp;
using KelvoSelfUpdater::ManagedInstallation::InstallStep;
using KelvoSelfUpdater::ManagedInstallation::setInstallStepHookForTesting;
namespace FileSystem = Platform::FileSystem;

namespace {

using Outcome = std::variant<std::monostate, KelvoManagedInstallError, KelvoSelfUpdaterError>;

// Runs a step and reduces its result to an Outcome: monostate when it returns, otherwise the code
// carried by a CaseError of either error kind. Any other exception, such as std::system_error,
// propagates to the caller, which is why the swap-failure tests catch it themselves.
Outcome outcomeOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const Kelvo::CaseError<KelvoManagedInstallError>& error) {
        return error.code();
    } catch (const Kelvo::CaseError<KelvoSelfUpdaterError>& error) {
        return error.code();
    }
    return {};
}

// Converts a QString path with Qt's file-name encoding so it can be passed to POSIX calls such as
// readlink, lstat, symlink and chmod.
QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

QString linkText(const QString& path) {
    char buffer[4096];
    // readlink does not NUL-terminate, so only the returned length is converted. A failure, for
    // example on a path that is not a link, returns -1 and yields an empty QString.
    const ssize_t length = ::readlink(native(path).constData(), buffer, sizeof buffer);
    return length < 0 ? QString() : QString::fromLocal8Bit(buffer, length);
}

// Everything below `path` (kind, permission bits, content or link text), without following
// links; empty when nothing is there.
QMap<QString, QByteArray> snapshot(const QString& path) {
    QMap<QString, QByteArray> items;
    // Describes one item through lstat, so links are not followed. A link becomes "link <target>",
    // a readable regular file becomes "<octal mode> <content>", and anything else is its octal
    // mode alone. An item that lstat cannot see describes as empty.
    const auto describe = [](const QString& item) -> QByteArray {
        struct stat status;
        if (::lstat(native(item).constData(), &status) != 0)
            return {};
        // Base 8 keeps both the file kind and the permission bits visible, so a 0644 regular file
        // reads as 100644, and a change in either one shows up as a difference.
        const QByteArray mode = QByteArray::number(status.st_mode, 8);
        if (S_ISLNK(status.st_mode))
            return "link " + linkText(item).toUtf8();
        QFile file(item);
        if (S_ISREG(status.st_mode) && file.open(QIODevice::ReadOnly))
            return mode + ' ' + file.readAll();
        return mode;
    };
    if (!FileSystem::exists(path))
        return items;
    // The root itself is keyed "." so that a change to its own kind or mode counts, even when its
    // contents are identical.
    items.insert(QStringLiteral("."), describe(path));
    // Hidden and System bring in dotfiles such as the lock file, staging folders and backups.
    // Without FollowSymlinks, the iterator does not descend into linked directories.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString item = it.next();
        // Keys are relative to path and keep the leading slash, for example
        // "/Sample.app/Contents/Info.plist", so snapshots of two different roots compare by layout
        // alone.
        items.insert(item.mid(path.size()), describe(item));
    }
    return items;
}

// Supplies a real executable for test bundles; the result is empty if the file cannot be read.
QByteArray sleepExecutable() {
    QFile file(QStringLiteral("/usr/bin/sleep"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Members are public so that the tables below can arrange a case through them.
class InstallTest : public ::testing::Test {
public:
    // Every test needs the Applications folder, and ASSERT here stops the test when it cannot be
    // made.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(apps)); }

    // Clears the step hook so it cannot fire in a later test. Then kills and reaps every started
    // app so none outlives its test and keeps this bundle ID counted as running.
    void TearDown() override {
        setInstallStepHookForTesting({});
        for (auto& process : processes) {
            process->kill();
            process->waitForFinished();
        }
    }

    // A bundle of this test's app; its executable is a copy of sleep(1), so that starting
    // it makes a process whose executable lies inside the bundle.
    BundleSpec sampleBundle(const QString& version) const {
        // The version is also written as file data, and a relative link Current -> A is added, so
        // whole-tree comparisons check that contents and links arrive unchanged.
        BundleSpec bundle;
        bundle.bundleID = bundleID;
        bundle.version = version;
        bundle.executableContent = sleepExecutable();
        bundle.files.insert(QStringLiteral("Contents/Resources/A/data"), version.toUtf8());
        bundle.symlinks.insert(QStringLiteral("Contents/Resources/Current"), QStringLiteral("A"));
        return bundle;
    }

    KelvoPreparedApp prepare(const BundleSpec& bundle, const QString& version = QStringLiteral("2.0"),
                             Signer signer = Signer::team) {
        // The counter gives each preparation its own folder (work1, work2, ...), so several
        // preparations in one test never share a directory.
        const QString directory = root + QStringLiteral("/work%1").arg(++preparations);
        const QString unpacked = directory + QStringLiteral("/unpacked");
        QDir().mkpath(unpacked);
        const QString app = makeSignedBundle(unpacked, QStringLiteral("Sample.app"), bundle, signer);
        // The prepared app claims the given version independently of the bundle's own version;
        // PreparedCopyOfAnotherVersion relies on making these two disagree.
        return KelvoPreparedAppTestSeam::make(directory, app, bundleID, version);
    }

    KelvoPreparedApp prepared() { return prepare(sampleBundle(QStringLiteral("2.0"))); }

    QString installOld(const BundleSpec& bundle) {
        // Places a signed bundle directly at the destination to stand in for the copy the user
        // already has, and returns its path.
        return makeSignedBundle(apps, QStringLiteral("Sample.app"), bundle);
    }

    QString installOld() { return installOld(sampleBundle(QStringLiteral("1.0"))); }

    QString lockPath() const {
        // The lock file sits in the same folder as the app and is named after the bundle ID. Tests
        // expect it to remain after an install.
        return apps + QStringLiteral("/.kelvo-") + bundleID + QStringLiteral(".lock");
    }
    // The backup is a sibling of the destination: for ".../Sample.app" it is
    // ".../Sample.app.kelvo-backup".
    QString backupPath() const { return destination + QStringLiteral(".kelvo-backup"); }

    QStringList folderEntries() const {
        // Sorting by name gives a fixed order to compare against; the lock file's leading dot
        // sorts it before "Sample.app".
        return QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                    QDir::Name);
    }

    QStringList stagingDirectories() const {
        // Matches only the staging prefix, so the lock file, backup and app are not counted.
        return QDir(apps).entryList({QStringLiteral(".kelvo-stage-*")}, QDir::AllEntries | QDir::Hidden);
    }

    void expectVersionAt(const QString& app, const QString& version) {
        // verifyIdentity throws unless the app at the path has this test's bundle ID and the given
        // version; the path is printed on failure.
        EXPECT_NO_THROW(KelvoSelfUpdater::verifyIdentity(app, version, bundleID)) << app.toStdString();
    }

    QProcess& startApp(const QString& app) {
        // The process is owned by processes so that TearDown can kill it. The argument 300 keeps
        // the sleep copy alive far longer than a test takes.
        processes.push_back(std::make_unique<QProcess>());
        QProcess& process = *processes.back();
        process.start(app + QStringLiteral("/Contents/MacOS/Sample"), {QStringLiteral("300")});
        EXPECT_TRUE(process.waitForStarted());
        return process;
    }

    TemporaryFolder folder;
    // Member order matters here: root, apps and destination are each built from earlier members,
    // and members initialize in declaration order.
    const QString root = FileSystem::resolvedPath(folder.path());
    const QString apps = root + QStringLiteral("/Applications");
    const QString destination = apps + QStringLiteral("/Sample.app");
    // Unique per test: whether the app runs is asked of every process on the machine.
    const QString bundleID = QStringLiteral("labs.kelvo.test.") + QUuid::createUuid().toString(QUuid::Id128);
    std::vector<std::unique_ptr<QProcess>> processes;
    // Feeds the workN folder numbering in prepare.
    int preparations = 0;
};

} // namespace

TEST_F(InstallTest, freshInstallPutsTheVerifiedCopyInPlace) {
    const KelvoPreparedApp app = prepared();
    // The prepared folder is snapshotted first so the test can show that installing copies from it
    // without altering it.
    const auto preparedBefore = snapshot(app.directory());
    installManagedApp(app, destination, std::nullopt);

    expectVersionAt(destination, QStringLiteral("2.0"));
    // Compares the whole tree, including modes and link text, not just the version that
    // verifyIdentity checks.
    EXPECT_EQ(snapshot(destination), snapshot(app.app()));
    EXPECT_EQ(linkText(destination + QStringLiteral("/Contents/Resources/Current")), QStringLiteral("A"));
    EXPECT_EQ(folderEntries(), QStringList({QStringLiteral(".kelvo-") + bundleID + QStringLiteral(".lock"),
                                            QStringLiteral("Sample.app")}));
    struct stat status;
    ASSERT_EQ(::lstat(native(lockPath()).constData(), &status), 0);
    // Masking with 07777 drops the file-kind bits, so only the permissions are compared, and they
    // must be exactly owner read/write.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(snapshot(app.directory()), preparedBefore);
}

TEST_F(InstallTest, updateReplacesTheInstalledCopyAndLeavesNoBackup) {
    installOld();
    // The second argument is the version expected to be installed now; 1.0 matches what installOld
    // placed.
    installManagedApp(prepared(), destination, QStringLiteral("1.0"));
    expectVersionAt(destination, QStringLiteral("2.0"));
    EXPECT_EQ(folderEntries(), QStringList({QStringLiteral(".kelvo-") + bundleID + QStringLiteral(".lock"),
                                            QStringLiteral("Sample.app")}));
    // The lock file stays and serves the next installation.
    installManagedApp(prepare(sampleBundle(QStringLiteral("3.0")), QStringLiteral("3.0")), destination,
                      QStringLiteral("2.0"));
    expectVersionAt(destination, QStringLiteral("3.0"));
}

namespace {

// The destination and the expected installed version (missing: a fresh install).
using Arranged = std::pair<QString, std::optional<QString>>;

// One refusal case: its name, the Outcome expected, how to arrange the disk (returning the
// destination and the expected installed version), and optionally how to build the prepared app.
struct Refusal {
    const char* name;
    Outcome error;
    std::function<Arranged(InstallTest&)> arrange;
    // Builds the prepared app; the default is a good 2.0.
    std::function<KelvoPreparedApp(InstallTest&)> prepare = nullptr;
};

// gtest uses PrintTo to show the parameter by name in failure messages instead of as raw bytes.
void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

} // namespace

class RefusalTest : public InstallTest, public ::testing::WithParamInterface<Refusal> {};

namespace {

// fresh is an empty optional, meaning nothing should be installed yet; replacing expects 1.0, the
// version installOld installs by default.
const std::optional<QString> fresh;
const std::optional<QString> replacing = QStringLiteral("1.0");

void makeLink(const QString& target, const QString& link) {
    // The target does not need to exist, so this also makes the dangling links used below.
    ASSERT_EQ(::symlink(native(target).constData(), native(link).constData()), 0);
}

void writeFile(const QString& path, const QByteArray& content) {
    // Parent folders are created first. The content is flushed when the QFile closes at the end of
    // scope.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

const Refusal refusals[] = {
    {"NotAnApp", KelvoSelfUpdaterError::readOnlyLocation,
     [](auto& t) {
         return Arranged{t.apps + "/Sample", fresh};
     }},
    {"DotDotComponent", KelvoSelfUpdaterError::readOnlyLocation,
     [](auto& t) {
         QDir().mkpath(t.apps + "/sub");
         // "sub" is created so that the path would resolve; the refusal therefore comes from the
         // ".." component, not from a missing folder.
         return Arranged{t.apps + "/sub/../Sample.app", fresh};
     }},
    {"DotComponent", KelvoSelfUpdaterError::readOnlyLocation,
     [](auto& t) {
         return Arranged{t.apps + "/./Sample.app", fresh};
     }},
    {"TrailingSlash", KelvoSelfUpdaterError::readOnlyLocation,
     [](auto& t) {
         return Arranged{t.destination + "/", fresh};
     }},
    {"RelativePath", KelvoSelfUpdaterError::readOnlyLocation,
     [](auto&) {
         return Arranged{QStringLiteral("Sample.app"), fresh};
     }},
    {"FolderReachedThroughALink", KelvoSelfUpdaterError::readOnlyLocation,
     [](auto& t) {
         // Applications becomes reachable through root/Linked, a link, and that path must be
         // refused even though the real folder is valid.
         makeLink(t.apps, t.root + "/Linked");
         return Arranged{t.root + "/Linked/Sample.app", fresh};
     }},
    {"FolderMissing", KelvoSelfUpdaterError::readOnlyLocation,
     [](auto& t) {
         return Arranged{t.apps + "/Missing/Sample.app", fresh};
     }},
    {"LockFileIsALink", KelvoSelfUpdaterError::readOnlyLocation,
     [](auto& t) {
         writeFile(t.root + "/elsewhere", "not a lock");
         // The lock path points at root/elsewhere. The test body checks that this file is
         // unchanged, so opening the lock must not follow the link.
         makeLink(t.root + "/elsewhere", t.lockPath());
         return Arranged{t.destination, fresh};
     }},
    {"LockFileIsADanglingLink", KelvoSelfUpdaterError::readOnlyLocation,
     [](auto& t) {
         // A dangling lock link. The test body checks that root/created-through-link never
         // appears, so the lock must not be created through the link.
         makeLink(t.root + "/created-through-link", t.lockPath());
         return Arranged{t.destination, fresh};
     }},
    {"RunningFromAnotherFolder", KelvoManagedInstallError::appRunning,
     [](auto& t) {
         QDir().mkpath(t.root + "/Elsewhere");
         // A 0.9 copy running from a different folder still counts as running, so the check is not
         // limited to processes started from the destination.
         t.startApp(
             makeSignedBundle(t.root + "/Elsewhere", QStringLiteral("Sample.app"), t.sampleBundle("0.9")));
         return Arranged{t.destination, fresh};
     }},
    {"RunningAsAScriptFromAnotherFolder", KelvoManagedInstallError::appRunning,
     [](auto& t) {
         QDir().mkpath(t.root + "/Elsewhere");
         BundleSpec script = t.sampleBundle("0.9");
         // The process's executable is /bin/sh rather than a file in the bundle, and "read line"
         // keeps it waiting on the open stdin; this is still refused.
         script.executableContent = QByteArrayLiteral("#!/bin/sh\nread line\n");
         t.startApp(makeSignedBundle(t.root + "/Elsewhere", QStringLiteral("Sample.app"), script));
         return Arranged{t.destination, fresh};
     }},
    {"FreshInstallOntoAnExistingApp", KelvoManagedInstallError::destinationChanged,
     [](auto& t) {
         t.installOld();
         return Arranged{t.destination, fresh};
     }},
    {"FreshInstallOntoADanglingLink", KelvoManagedInstallError::destinationChanged,
     [](auto& t) {
         // A dangling link at the destination counts as something already there for a fresh
         // install.
         makeLink(t.root + "/nowhere", t.destination);
         return Arranged{t.destination, fresh};
     }},
    {"UpdateWhoseAppIsGone", KelvoManagedInstallError::destinationChanged,
     [](auto& t) {
         return Arranged{t.destination, replacing};
     }},
    {"UpdateWhoseAppBecameALink", KelvoManagedInstallError::destinationChanged,
     [](auto& t) {
         QDir().mkpath(t.root + "/Real");
         // The link points at a genuine 1.0 bundle, yet an installed copy reached through a link
         // is refused.
         makeLink(makeSignedBundle(t.root + "/Real", QStringLiteral("Sample.app"), t.sampleBundle("1.0")),
                  t.destination);
         return Arranged{t.destination, replacing};
     }},
    {"InstalledVersionChanged", KelvoSelfUpdaterError::wrongApp,
     [](auto& t) {
         // The installed copy is 1.1 while 1.0 is expected, so identity verification fails.
         t.installOld(t.sampleBundle("1.1"));
         return Arranged{t.destination, replacing};
     }},
    {"InstalledCopyIsAnotherApp", KelvoSelfUpdaterError::wrongApp,
     [](auto& t) {
         BundleSpec other = t.sampleBundle("1.0");
         other.bundleID = QStringLiteral("labs.kelvo.other");
         t.installOld(other);
         return Arranged{t.destination, replacing};
     }},
    {"InstalledFromTheAppStore", KelvoManagedInstallError::appStore,
     [](auto& t) {
         BundleSpec store = t.sampleBundle("1.0");
         // A _MASReceipt entry in the installed copy is what makes it count as an App Store
         // install here.
         store.files.insert(QStringLiteral("Contents/_MASReceipt/receipt"), "receipt");
         t.installOld(store);
         return Arranged{t.destination, replacing};
     }},
    {"PreparedCopyUnsigned", KelvoManagedInstallError::unsafeArchive,
     [](auto& t) {
         t.installOld();
         return Arranged{t.destination, replacing};
     },
     [](auto& t) {
         const QString unpacked = t.root + "/unsigned/unpacked";
         QDir().mkpath(unpacked);
         // makeBundle, unlike makeSignedBundle, leaves the prepared copy unsigned.
         return KelvoPreparedAppTestSeam::make(
             t.root + "/unsigned", makeBundle(unpacked, QStringLiteral("Sample.app"), t.sampleBundle("2.0")),
             t.bundleID, QStringLiteral("2.0"));
     }},
    {"PreparedCopyOfAnotherTeam", KelvoSelfUpdaterError::badSignature,
     [](auto& t) {
         return Arranged{t.destination, fresh};
     },
     [](auto& t) { return t.prepare(t.sampleBundle("2.0"), QStringLiteral("2.0"), Signer::otherTeam); }},
    {"PreparedCopyOfAnotherVersion", KelvoSelfUpdaterError::wrongApp,
     [](auto& t) {
         return Arranged{t.destination, fresh};
     },
     [](auto& t) { return t.prepare(t.sampleBundle("2.0.0"), QStringLiteral("2.0")); }},
    {"LeftoverBackupOnUpdate", KelvoManagedInstallError::backupExists,
     [](auto& t) {
         t.installOld();
         // A backup folder left over from an earlier run blocks an update rather than being
         // overwritten.
         writeFile(t.backupPath() + "/Contents/Info.plist", "the user's recovery copy");
         return Arranged{t.destination, replacing};
     }},
    {"LeftoverBackupOnFreshInstall", KelvoManagedInstallError::backupExists,
     [](auto& t) {
         // Even a plain file at the backup path blocks a fresh install.
         writeFile(t.backupPath(), "the user's recovery copy");
         return Arranged{t.destination, fresh};
     }},
    {"LeftoverBackupOfAnotherAppWithTheDestinationGone", KelvoManagedInstallError::backupExists,
     [](auto& t) {
         BundleSpec other = t.sampleBundle("1.0");
         other.bundleID = QStringLiteral("labs.kelvo.other");
         // A backup of another bundle ID is neither restored nor removed, even though the
         // destination is missing.
         makeSignedBundle(t.apps, QStringLiteral("Sample.app.kelvo-backup"), other);
         return Arranged{t.destination, fresh};
     }},
};

} // namespace

TEST_P(RefusalTest, leavesTheDestinationAsItWas) {
    const Refusal& refusal = GetParam();
    // Arranging and preparing happen before the snapshots, so only the installation's own effects
    // are compared.
    const auto arranged = refusal.arrange(*this);
    const KelvoPreparedApp app = refusal.prepare ? refusal.prepare(*this) : prepared();
    const auto before = snapshot(apps);
    // Empty unless the LockFileIsALink case created the file there.
    const auto outside = snapshot(root + "/elsewhere");
    std::vector<InstallStep> reached;
    // Records every step reached, so the test can tell whether staging began before the refusal.
    setInstallStepHookForTesting([&](InstallStep step) { reached.push_back(step); });

    EXPECT_EQ(outcomeOf([&] { installManagedApp(app, arranged.first, arranged.second); }), refusal.error);

    // What the destination alone explains is refused before anything is copied.
    if (!refusal.prepare && refusal.error != Outcome(KelvoManagedInstallError::backupExists))
        EXPECT_EQ(std::count(reached.begin(), reached.end(), InstallStep::staged), 0);

    const auto after = snapshot(apps);
    // Location refusals happen before the lock file is opened, so Applications must be exactly as
    // before, with no lock file added.
    const bool locationRefused = refusal.error == Outcome(KelvoSelfUpdaterError::readOnlyLocation);
    if (locationRefused) {
        EXPECT_EQ(after, before) << "touched before the location was accepted";
    } else {
        // A refusal after the lock was taken leaves the lock file, and nothing else.
        auto withoutLockFile = after;
        // The key has a leading slash to match snapshot's relative keys. remove does nothing if
        // the file is absent, so the lock file is allowed here but not required.
        withoutLockFile.remove(QStringLiteral("/.kelvo-") + bundleID + QStringLiteral(".lock"));
        EXPECT_EQ(withoutLockFile, before);
    }
    EXPECT_EQ(snapshot(root + "/elsewhere"), outside);
    // Shows that no refusal created a file by following the dangling lock link.
    EXPECT_FALSE(FileSystem::exists(root + "/created-through-link"));
}

// Test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(Installations, RefusalTest, ::testing::ValuesIn(refusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallTest, anotherProcessHoldingTheLockMakesItBusyAtOnce) {
    installOld();
    const auto before = snapshot(apps);
    QProcess holder;
    // flock holds the lock on the same file for the life of the shell. "echo locked" announces
    // that it is held, and "read line" waits until stdin closes.
    holder.start(QStringLiteral("/usr/bin/flock"),
                 {lockPath(), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                  QStringLiteral("echo locked; read line")});
    // Waiting for "locked" ensures the install is attempted only while the lock is actually held.
    ASSERT_TRUE(holder.waitForReadyRead());
    ASSERT_EQ(holder.readLine(), QByteArray("locked\n"));
    const auto withLockFile = snapshot(apps);

    EXPECT_EQ(outcomeOf([&] { installManagedApp(prepared(), destination, QStringLiteral("1.0")); }),
              Outcome(KelvoManagedInstallError::busy));
    EXPECT_EQ(snapshot(apps), withLockFile);
    // flock created the lock file, which accounts for the one extra entry.
    EXPECT_EQ(withLockFile.size(), before.size() + 1);

    // Closing stdin ends "read", so the shell exits and the lock is released before the retry.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished());
    installManagedApp(prepared(), destination, QStringLiteral("1.0"));
    expectVersionAt(destination, QStringLiteral("2.0"));
}

TEST_F(InstallTest, appStartedWhileTheStagedCopyIsVerifiedIsCaughtByTheSecondCheck) {
    installOld();
    const auto before = snapshot(destination);
    bool started = false;
    setInstallStepHookForTesting([&](InstallStep step) {
        // The app starts after the staged copy has been verified but before the swap, so only a
        // running check made after this step can catch it.
        if (step == InstallStep::stagedCopyVerified) {
            startApp(destination);
            started = true;
        }
    });
    EXPECT_EQ(outcomeOf([&] { installManagedApp(prepared(), destination, QStringLiteral("1.0")); }),
              Outcome(KelvoManagedInstallError::appRunning));
    EXPECT_TRUE(started);
    EXPECT_EQ(snapshot(destination), before);
    // The refusal at this late stage must still remove the staging folder and leave no backup.
    EXPECT_TRUE(stagingDirectories().isEmpty());
    EXPECT_FALSE(FileSystem::exists(backupPath()));
}

TEST_F(InstallTest, aFolderThisUserCannotWriteIsRefused) {
    installOld();
    const auto before = snapshot(apps);
    const KelvoPreparedApp app = prepared();
    ::chmod(native(root).constData(), 0755);
    // The install runs in a forked child so that switching users does not affect the test process.
    // The exit status reports the result: 0 for readOnlyLocation, 1 for another outcome, 2 when
    // the user switch fails.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The superuser may write anywhere: run the installation as nobody in a folder
        // that nobody may enter but not change.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        // On a non-root run, the owner removes its own write permission from Applications; after a
        // switch from root, this process no longer owns the folder.
        if (::geteuid() != 0)
            ::chmod(native(apps).constData(), 0555);
        const Outcome outcome =
            outcomeOf([&] { installManagedApp(app, destination, QStringLiteral("1.0")); });
        ::_exit(outcome == Outcome(KelvoSelfUpdaterError::readOnlyLocation) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(native(apps).constData(), 0755);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(snapshot(apps), before);
}

TEST_F(InstallTest, aFailedSwapRestoresTheOldApp) {
    installOld();
    const auto before = snapshot(destination);
    setInstallStepHookForTesting([&](InstallStep step) {
        // Once the old app has moved to the backup, the staged app is deleted so the move into
        // place fails for lack of a source.
        if (step == InstallStep::movedToBackup) {
            for (const QString& staging : stagingDirectories())
                FileSystem::removeTree(apps + "/" + staging + "/Sample.app");
        }
    });
    try {
        installManagedApp(prepared(), destination, QStringLiteral("1.0"));
        ADD_FAILURE() << "installed";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
    // The old app must be back at the destination, with neither the backup nor the staging folder
    // left.
    EXPECT_EQ(snapshot(destination), before);
    EXPECT_FALSE(FileSystem::exists(backupPath()));
    EXPECT_TRUE(stagingDirectories().isEmpty());
}

TEST_F(InstallTest, whatAppearsAtTheDestinationDuringTheSwapIsNeverReplaced) {
    installOld();
    const auto before = snapshot(destination);
    setInstallStepHookForTesting([&](InstallStep step) {
        // Something appears at the destination after the old app has moved out, and the install
        // must not move anything over it.
        if (step == InstallStep::movedToBackup)
            QDir().mkpath(destination);
    });
    // Neither the new app nor the restore may take the place of the empty folder; the old
    // app stays at the backup path.
    try {
        installManagedApp(prepared(), destination, QStringLiteral("1.0"));
        ADD_FAILURE() << "installed";
    } catch (const std::system_error& error) {
        // The failure is reported as the destination already existing.
        EXPECT_EQ(error.code(), std::errc::file_exists);
    }
    EXPECT_EQ(snapshot(backupPath()), before);
    EXPECT_TRUE(
        QDir(destination).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_TRUE(stagingDirectories().isEmpty());
    // With the destination gone, the next installation first puts the old app back.
    setInstallStepHookForTesting({});
    // With the empty folder gone, the backup is the only copy of the old app left.
    QDir().rmdir(destination);
    // The restore happens first, so the destination then holds the old app and a fresh install is
    // refused as destinationChanged.
    EXPECT_EQ(outcomeOf([&] { installManagedApp(prepared(), destination, std::nullopt); }),
              Outcome(KelvoManagedInstallError::destinationChanged));
    EXPECT_EQ(snapshot(destination), before);
    EXPECT_FALSE(FileSystem::exists(backupPath()));
}

TEST_F(InstallTest, stagingFoldersNameTheirAppAndOnlyTheAppsOwnLeftoversAreRemoved) {
    const QString uuid = FileSystem::randomUuidText();
    const QString own = QStringLiteral(".kelvo-stage-") + bundleID + QLatin1Char('-') + uuid;
    // Each of these names differs from the exact pattern prefix, bundle ID, hyphen, UUID text: an
    // extra component, a lowercase UUID, a longer bundle ID, another app, or no bundle ID. They
    // must survive.
    const QStringList others{
        QStringLiteral(".kelvo-stage-") + bundleID + QStringLiteral("-x-") + uuid,
        QStringLiteral(".kelvo-stage-") + bundleID + QLatin1Char('-') + uuid.toLower(),
        QStringLiteral(".kelvo-stage-") + bundleID + QStringLiteral(".more-") + uuid,
        QStringLiteral(".kelvo-stage-labs.kelvo.other-") + uuid,
        QStringLiteral(".kelvo-stage-") + uuid,
    };
    QStringList leftovers = others;
    leftovers.append(own);
    // Each leftover holds a non-empty app tree, so removing one means removing a whole tree.
    for (const QString& name : leftovers)
        writeFile(apps + QLatin1Char('/') + name + QStringLiteral("/Sample.app/Contents/Info.plist"), "left");
    QStringList seen;
    setInstallStepHookForTesting([&](InstallStep step) {
        // Lists the staging folders at the moment staging finished, while the install's own folder
        // still exists.
        if (step == InstallStep::staged)
            seen = stagingDirectories();
    });
    installManagedApp(prepared(), destination, std::nullopt);

    expectVersionAt(destination, QStringLiteral("2.0"));
    QStringList left = stagingDirectories();
    QStringList expected = others;
    left.sort();
    expected.sort();
    // Only the leftover in the exact own-app pattern was removed.
    EXPECT_EQ(left, expected);
    // While it ran, its own staging folder was the one new name, and it named the app.
    QStringList created = seen;
    for (const QString& name : others)
        created.removeAll(name);
    ASSERT_EQ(created.size(), 1);
    EXPECT_TRUE(created.front().startsWith(QStringLiteral(".kelvo-stage-") + bundleID + QLatin1Char('-')));
    // The same length as own shows that the new folder carries a UUID text of the same size after
    // the bundle-ID prefix.
    EXPECT_EQ(created.front().size(), own.size());
}

namespace {

// One crash point: the step at which the child kills itself, and the name used for the test.
struct Crash {
    InstallStep step;
    const char* name;
};

void PrintTo(const Crash& crash, std::ostream* out) {
    *out << crash.name;
}

} // namespace

class CrashTest : public InstallTest, public ::testing::WithParamInterface<Crash> {
protected:
    // Runs the update in a child process that kills itself at `step`.
    void updateKilledAt(InstallStep step) {
        const KelvoPreparedApp app = prepared();
        // SIGKILL in a forked child stops the install with no destructors or cleanup, just as a
        // real crash would; whatever it leaves on disk must be recoverable.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setInstallStepHookForTesting([step](InstallStep reached) {
                if (reached == step)
                    ::raise(SIGKILL);
            });
            try {
                installManagedApp(app, destination, QStringLiteral("1.0"));
            } catch (...) {
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Anything other than death by SIGKILL means the crash point was not reached.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed";
    }
};

TEST_P(CrashTest, theUserAlwaysKeepsAnApp) {
    const InstallStep step = GetParam().step;
    installOld();
    const auto old = snapshot(destination);
    updateKilledAt(step);

    // Every step after the staging folder exists leaves it behind (empty once moved into place).
    EXPECT_EQ(stagingDirectories().size(), step == InstallStep::locked ? 0 : 1);

    switch (step) {
    case InstallStep::locked:
    case InstallStep::staged:
    case InstallStep::stagedCopyVerified:
        EXPECT_EQ(snapshot(destination), old);
        EXPECT_FALSE(FileSystem::exists(backupPath()));
        // The lock died with the process; the next installation clears the leftover.
        installManagedApp(prepared(), destination, QStringLiteral("1.0"));
        expectVersionAt(destination, QStringLiteral("2.0"));
        break;
    // The crash fell between moving the old app out and moving the new one in, so the backup is
    // the user's only copy.
    case InstallStep::movedToBackup:
        EXPECT_FALSE(FileSystem::exists(destination));
        EXPECT_EQ(snapshot(backupPath()), old);
        // The next installation puts the user's app back before anything else, so even one
        // that is then refused leaves it in its place...
        EXPECT_EQ(outcomeOf([&] { installManagedApp(prepared(), destination, std::nullopt); }),
                  Outcome(KelvoManagedInstallError::destinationChanged));
        EXPECT_EQ(snapshot(destination), old);
        EXPECT_FALSE(FileSystem::exists(backupPath()));
        // ...and the update then goes through.
        installManagedApp(prepared(), destination, QStringLiteral("1.0"));
        expectVersionAt(destination, QStringLiteral("2.0"));
        break;
    // The new app is already in place and the backup is left behind. A later install refuses with
    // backupExists and leaves the backup untouched, yet it still clears the leftover staging
    // folder, as the final check requires.
    case InstallStep::movedIntoPlace:
        expectVersionAt(destination, QStringLiteral("2.0"));
        EXPECT_EQ(snapshot(backupPath()), old);
        EXPECT_EQ(outcomeOf([&] { installManagedApp(prepared(), destination, QStringLiteral("2.0")); }),
                  Outcome(KelvoManagedInstallError::backupExists));
        EXPECT_EQ(snapshot(backupPath()), old);
        break;
    }
    // Whatever the crash point, the follow-up installation leaves no staging folder behind.
    EXPECT_TRUE(stagingDirectories().isEmpty());
}

// Each install step is a crash point, named after the step for readable test names.
INSTANTIATE_TEST_SUITE_P(Installations, CrashTest,
                         ::testing::Values(Crash{InstallStep::locked, "locked"},
                                           Crash{InstallStep::staged, "staged"},
                                           Crash{InstallStep::stagedCopyVerified, "stagedCopyVerified"},
                                           Crash{InstallStep::movedToBackup, "movedToBackup"},
                                           Crash{InstallStep::movedIntoPlace, "movedIntoPlace"}),
                         [](const auto& info) { return std::string(info.param.name); });
