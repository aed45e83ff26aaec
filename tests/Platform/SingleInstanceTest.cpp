// The per-user single-instance channel, between real processes that start as the hub does.
#include "Platform/SingleInstance.h"
#include "support/TemporaryFolder.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/stat.h>

namespace {

// Every wait on a helper process, and every wait for its output, is bounded by this many
// milliseconds.
constexpr int patienceMs = 20000;

/// One helper process with its own runtime folder, and the lines it wrote so far.
class Hub {
public:
    Hub(const QString& runtimeFolder, const QStringList& arguments) {
        auto environment = QProcessEnvironment::systemEnvironment();
        // Pointing XDG_RUNTIME_DIR at the test's folder gives each test its own channel. A helper
        // started here never meets an instance from outside the test.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
        process_.setProcessEnvironment(environment);
        // Standard error goes to the test's own stream. Standard output stays readable for
        // lines().
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(KELVO_SINGLE_INSTANCE_HELPER), arguments);
    }

    ~Hub() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(patienceMs);
        }
    }

    /// Waits until the process wrote `line` `times` times.
    bool waitForLine(const QString& line, qsizetype times = 1) {
        QDeadlineTimer deadline(patienceMs);
        // Each pass re-reads all output and recounts. On time-out, or when no more output can be
        // read, the count is taken once more because that last read may have brought the missing
        // lines.
        while (lines().count(line) < times) {
            if (deadline.hasExpired() ||
                !process_.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                return lines().count(line) >= times;
        }
        return true;
    }

    QStringList lines() {
        // readAllStandardOutput consumes what it returns, so output is kept in output_.
        // SkipEmptyParts stops a trailing newline from adding an empty line.
        output_ += QString::fromUtf8(process_.readAllStandardOutput());
        return output_.split(u'\n', Qt::SkipEmptyParts);
    }

    /// The exit code once the process ended on its own; -1 when it did not end.
    int exitCode() {
        // A run past patienceMs, a crash or a kill all give -1, so only a clean return from main
        // yields its code.
        if (!process_.waitForFinished(patienceMs) || process_.exitStatus() != QProcess::NormalExit)
            return -1;
        return process_.exitCode();
    }

    void killHard() {
        ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        process_.waitForFinished(patienceMs);
    }

private:
    QProcess process_;
    QString output_;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    // One fresh folder per test, shared by every hub that test starts, so they all meet on the
    // same channel.
    TemporaryFolder runtime;
    const QString callback = QStringLiteral("kelvoapps://account?state=s%2B1&code=abc");

    std::unique_ptr<Hub> start(const QStringList& arguments = {}) {
        return std::make_unique<Hub>(runtime.path(), arguments);
    }
};

TEST_F(SingleInstanceTest, SecondProcessHandsItsCallbackToTheRunningOneAndExitsZero) {
    auto first = start();
    ASSERT_TRUE(first->waitForLine("running"));

    auto second = start({callback});
    EXPECT_EQ(second->exitCode(), 0);
    // A process that hands off returns before printing anything, so it writes no lines at all.
    EXPECT_TRUE(second->lines().isEmpty());
    EXPECT_TRUE(first->waitForLine("url " + callback));
    EXPECT_TRUE(first->waitForLine("activated"));

    // An option and a URL of another scheme: the third process still hands off and activates the
    // first, but no URL reaches it, so exactly one url line remains.
    auto third = start({"--some-option", "https://kelvolabs.example/"});
    EXPECT_EQ(third->exitCode(), 0);
    EXPECT_TRUE(first->waitForLine("activated", 2));
    EXPECT_EQ(first->lines().filter("url ").size(), 1);
}

TEST_F(SingleInstanceTest, WithNoneRunningTheProcessBecomesTheInstanceEvenAfterACrash) {
    auto crashed = start({callback});
    ASSERT_TRUE(crashed->waitForLine("running"));
    EXPECT_TRUE(crashed->waitForLine("own " + callback));
    // After the hard kill, the next start must become the instance despite what the killed one
    // left, and must then serve a later start itself.
    crashed->killHard();

    auto next = start({callback});
    ASSERT_TRUE(next->waitForLine("running"));

    auto later = start({callback});
    EXPECT_EQ(later->exitCode(), 0);
    EXPECT_TRUE(next->waitForLine("url " + callback));
}

TEST_F(SingleInstanceTest, ChannelIsReachableOnlyByTheSameUser) {
    auto first = start();
    ASSERT_TRUE(first->waitForLine("running"));

    const QString folder = runtime.filePath("labs.kelvo.apps");
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
    // The folder is owner-only, and the socket grants nothing to group or others.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(folder + "/instance.socket").constData(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0077, 0u);
}

TEST_F(SingleInstanceTest, FolderOthersCanEnterIsRefused) {
    const QString folder = runtime.filePath("labs.kelvo.apps");
    ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
    // chmod after mkdir sets 0755 exactly, whatever bits the umask would have removed from mkdir's
    // mode.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);

    auto hub = start({callback});
    // A folder that others can enter makes start fail: exit code 1, and no socket is created in
    // it.
    EXPECT_EQ(hub->exitCode(), 1);
    EXPECT_FALSE(QFileInfo::exists(folder + "/instance.socket"));
}

TEST(SingleInstanceArgumentsTest, OnlyUrlsOfTheSchemeAreHandedOver) {
    const auto urls = Platform::SingleInstance::urlArguments(
        {"--flag", "kelvoapps://account?code=1", "KelvoApps://account?code=2", "https://kelvolabs.example/",
         "kelvoapps:", "not a url", "/home/someone/file"},
        "kelvoapps");
    // The scheme matches without regard to case, and the bare "kelvoapps:" counts. Options, https
    // URLs, plain text and paths are dropped.
    EXPECT_EQ(urls, (QList<QUrl>{QUrl("kelvoapps://account?code=1"), QUrl("KelvoApps://account?code=2"),
                                 QUrl("kelvoapps:")}));
}

} // namespace
