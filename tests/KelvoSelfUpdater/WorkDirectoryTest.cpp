// The launch-time clean-up of the hub's work directories, among real processes: hubs that
// still run, hubs that ended, and a swap script that still works after its hub has ended.
#include "KelvoSelfUpdater/KelvoSelfUpdater.h"
#include "KelvoSelfUpdater/WorkDirectory.h"
#include "Platform/FileSystem.h"
#include "support/FileHelpers.h"
#include "support/TemporaryFolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace TestSupport;

// Upper bound on every wait in these tests, 30 seconds, so a hung helper or script fails the test
// instead of blocking it.
constexpr int patienceMs = 30000;
// User ID that lchown gives to entries that must look owned by another user; only root may change
// ownership, so those entries are made only when running as root.
constexpr uid_t nobody = 65534;

// Polls condition every 20 ms and returns false once patienceMs has passed without it holding.
bool waitUntil(const std::function<bool()>& condition) {
    QDeadlineTimer patience(patienceMs);
    while (!condition()) {
        if (patience.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

class WorkDirectoryTest : public ::testing::Test {
protected:
    // The helpers' TMPDIR must exist before any helper starts, and TemporaryFolder gives only the
    // folder itself.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(temporary)); }

    /// A helper process with TMPDIR at `temporary`; it has printed its work directory.
    std::unique_ptr<QProcess> startHelper(const QStringList& arguments, const QString& path = {}) {
        // TMPDIR puts the helper's work directory under temporary, PATH (when given) lets the swap
        // test put its own cp first, and KELVO_GATE tells that cp where the gate is. Standard
        // error is forwarded, so standard output carries only the printed path.
        auto helper = std::make_unique<QProcess>();
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temporary);
        if (!path.isEmpty())
            environment.insert(QStringLiteral("PATH"), path);
        environment.insert(QStringLiteral("KELVO_GATE"), gate);
        helper->setProcessEnvironment(environment);
        helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper->start(QStringLiteral(KELVO_WORK_DIRECTORY_HELPER), arguments);
        return helper;
    }

    // Waits for one whole output line, the work directory path, and returns an empty string if
    // none comes in time; trimming removes the line feed.
    static QString workDirectoryOf(QProcess& helper) {
        while (!helper.canReadLine())
            if (!helper.waitForReadyRead(patienceMs))
                return {};
        return QString::fromUtf8(helper.readLine()).trimmed();
    }

    // Script names are the directory path plus the hub's process ID: a directory …/kelvo-apps-U
    // and PID 4321 give …/kelvo-apps-U-4321.sh, and the cases use that PID to say whether the hub
    // still runs.
    QString scriptOf(const QString& directory, qint64 pid) const {
        return directory + QStringLiteral("-%1.sh").arg(pid);
    }

    // Scans only temporary, so clean-up never touches the machine's real temporary directory.
    void removeAbandoned() const { KelvoSelfUpdater::removeAbandonedWorkDirectories(temporary); }

    TemporaryFolder folder;
    const QString temporary = folder.filePath("tmp");
    const QString gate = folder.filePath("gate");
};

TEST_F(WorkDirectoryTest, OnlyDirectoriesOfHubsThatEndedGoWithTheirScripts) {
    auto running = startHelper({"hold"});
    const QString held = workDirectoryOf(*running);
    auto crashed = startHelper({"hold"});
    const QString abandoned = workDirectoryOf(*crashed);
    const qint64 crashedPid = crashed->processId();
    ASSERT_FALSE(held.isEmpty());
    ASSERT_FALSE(abandoned.isEmpty());
    // Makes the directory non-empty, so removing it takes more than deleting an empty folder.
    ASSERT_TRUE(writeBytes(abandoned + "/unpacked", QByteArray(1024, 'x')));
    crashed->kill();
    // Waiting for the kill means the PID belongs to an ended process before clean-up looks at it.
    ASSERT_TRUE(crashed->waitForFinished(patienceMs));
    ASSERT_TRUE(writeBytes(scriptOf(abandoned, crashedPid), "#!/bin/sh\n"));

    // A script whose directory is gone: its hub ended (the crashed one) or still runs (this one).
    const QString orphanName = "kelvo-apps-" + Platform::FileSystem::randomUuidText();
    ASSERT_TRUE(writeBytes(scriptOf(temporary + "/" + orphanName, crashedPid), "#!/bin/sh\n"));
    // The orphan script carrying this test's PID must stay because this process still runs; the
    // one with the ended PID must go.
    ASSERT_TRUE(writeBytes(scriptOf(temporary + "/" + orphanName, ::getpid()), "#!/bin/sh\n"));
    ASSERT_TRUE(writeBytes(scriptOf(held, ::getpid()), "#!/bin/sh\n"));

    // Names that are not the hub's work directories, and a link that merely has such a name.
    const QString elsewhere = folder.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere + "/inside"));
    const QString uuid = Platform::FileSystem::randomUuidText();
    const QString link = temporary + "/kelvo-apps-" + uuid;
    // A link named like a work directory must never be followed: elsewhere/inside has to survive
    // the clean-up.
    ASSERT_TRUE(QFile::link(elsewhere, link));
    QStringList lookalikes{link, temporary + "/kelvo-apps-" + Platform::FileSystem::randomUuidText()};
    ASSERT_TRUE(writeBytes(lookalikes.last(), "a file"));
    // A lower-cased UUID, a name without a UUID, a suffix after the UUID and another prefix do not
    // match the work-directory name and must be kept.
    for (const QString& name : {QString("kelvo-apps-" + uuid.toLower()), QString("kelvo-apps-notauuid"),
                                QString("kelvo-apps-" + uuid + "-x"), QString("other-" + uuid)}) {
        lookalikes.append(temporary + "/" + name);
        ASSERT_TRUE(QDir().mkpath(lookalikes.last()));
    }
    // Names that match only up to a final line feed.
    lookalikes.append(temporary + "/kelvo-apps-" + Platform::FileSystem::randomUuidText() + "\n");
    ASSERT_TRUE(QDir().mkpath(lookalikes.last()));
    lookalikes.append(scriptOf(temporary + "/kelvo-apps-" + Platform::FileSystem::randomUuidText(), crashedPid) +
                      "\n");
    ASSERT_TRUE(writeBytes(lookalikes.last(), "#!/bin/sh\n"));
    // Another user's directory and script, which look abandoned: never this user's to remove.
    if (::geteuid() == 0) {
        const QString othersDirectory = temporary + "/kelvo-apps-" + Platform::FileSystem::randomUuidText();
        const QString othersScript =
            scriptOf(temporary + "/kelvo-apps-" + Platform::FileSystem::randomUuidText(), crashedPid);
        ASSERT_TRUE(QDir().mkpath(othersDirectory));
        ASSERT_TRUE(writeBytes(othersScript, "#!/bin/sh\n"));
        for (const QString& path : {othersDirectory, othersScript}) {
            // lchown changes the entries themselves, so these look abandoned but belong to another
            // user and must be kept.
            ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), nobody, nobody), 0);
            lookalikes.append(path);
        }
    }

    removeAbandoned();

    EXPECT_FALSE(QFile::exists(abandoned));
    EXPECT_FALSE(QFile::exists(scriptOf(abandoned, crashedPid)));
    EXPECT_FALSE(QFile::exists(scriptOf(temporary + "/" + orphanName, crashedPid)));
    EXPECT_TRUE(QFile::exists(scriptOf(temporary + "/" + orphanName, ::getpid())));
    EXPECT_TRUE(QFile::exists(held));
    EXPECT_TRUE(QFile::exists(scriptOf(held, ::getpid())));
    EXPECT_TRUE(QFile::exists(elsewhere + "/inside"));
    for (const QString& path : lookalikes)
        EXPECT_TRUE(QFileInfo(path).isSymLink() || QFileInfo::exists(path)) << path.toStdString();

    // Closing standard input ends the helper's read loop, so it exits and its directory becomes
    // abandoned.
    running->closeWriteChannel();
    ASSERT_TRUE(running->waitForFinished(patienceMs));
    removeAbandoned();
    EXPECT_FALSE(QFile::exists(held)) << "its hub has ended";
}

// The swap script waits for its hub to end and only then copies, swaps and cleans up: all that
// time the directory is still in use, although no hub runs. Its `cp` here waits at a gate.
TEST_F(WorkDirectoryTest, AWaitingSwapScriptKeepsItsDirectoryAfterItsHubEnded) {
    const QString bin = folder.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    // The fake cp marks the gate as reached, then blocks reading the FIFO until the test writes to
    // it, holding the swap script before its real copy.
    ASSERT_TRUE(writeBytes(bin + "/cp", "#!/bin/sh\n: > \"$KELVO_GATE.reached\"\nread line < \"$KELVO_GATE\"\n"
                                        "exec /bin/cp \"$@\"\n"));
    ASSERT_TRUE(QFile::setPermissions(bin + "/cp", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
    const QString destination = folder.filePath("Hub.app");
    ASSERT_TRUE(QDir().mkpath(destination + "/old"));

    // bin comes first in PATH so the swap script finds the fake cp.
    auto hub = startHelper({"swap", destination}, bin + ":/usr/bin:/bin");
    const QString directory = workDirectoryOf(*hub);
    const qint64 hubPid = hub->processId();
    ASSERT_FALSE(directory.isEmpty());
    // The hub exits right after starting the swap, so from here on no hub runs while its script
    // still works.
    ASSERT_TRUE(hub->waitForFinished(patienceMs));
    ASSERT_EQ(hub->exitCode(), 0);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(gate + ".reached"); })) << "the script never reached its copy";

    // Clean-up runs while the script waits at the gate, and both its directory and its script must
    // survive although their hub has ended.
    removeAbandoned();
    EXPECT_TRUE(QFile::exists(directory + "/unpacked/Hub.app"));
    EXPECT_TRUE(QFile::exists(scriptOf(directory, hubPid)));

    QFile opening(gate);
    // Opening the FIFO for writing blocks until the script has it open for reading; the written
    // line releases the script's read.
    ASSERT_TRUE(opening.open(QIODevice::WriteOnly));
    opening.write("go\n");
    opening.close();
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(directory) && !QFile::exists(scriptOf(directory, hubPid)); }))
        << "the script cleans up after itself";
    // Contents exists at the destination only if the copy from unpacked/Hub.app ran, which shows
    // the directory was intact when the script resumed.
    EXPECT_TRUE(QFile::exists(destination + "/Contents")) << "the swap ran with its directory intact";
}

TEST_F(WorkDirectoryTest, ADirectoryIsNamedForTheCleanUpAndHeldByItsMaker) {
    // TMPDIR is set only around the call, so the rest of the test runs with the usual environment.
    qputenv("TMPDIR", QFile::encodeName(temporary));
    const auto made = KelvoSelfUpdater::createWorkDirectory();
    qunsetenv("TMPDIR");
    EXPECT_TRUE(KelvoSelfUpdater::isWorkDirectoryName(QFileInfo(made.path).fileName()));
    EXPECT_EQ(QFileInfo(made.path).path(), temporary);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(made.path).constData(), &status), 0);
    // Masking with 07777 compares only the permission and special bits, which must be exactly
    // owner read, write and search.
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    removeAbandoned();
    // made still holds its directory, so clean-up in the same process must keep it.
    EXPECT_TRUE(QFile::exists(made.path)) << "held by this process";
}

} // namespace
