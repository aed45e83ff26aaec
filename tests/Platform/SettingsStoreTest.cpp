/*
 * Exercises the settings store on real files in temporary folders, checking through a second store
 * or the raw bytes. Typed values survive reopening, stay apart by type, and a value of the wrong
 * type or shape reads as absent. A file holding no JSON object is kept in a .invalid file at the
 * first save, while a blank one is simply replaced. Saves run on a thread pool and are awaited
 * through the QFuture from saved(); a failed write, forced in a forked child by a file-size limit,
 * leaves the earlier file and no temporary one.
 */
#include "Platform/SettingsStore.h"
#include "support/FileHelpers.h"
#include "support/LogLines.h"
#include "support/PoolBlocker.h"
#include "support/TemporaryFolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using TestSupport::entriesOf;
using TestSupport::LogLines;
using TestSupport::readBytes;
using TestSupport::writeBytes;

TEST(SettingsStore, KeepsEachTypeApartAcrossReopening) {
    TemporaryFolder folder;
    const QString path = folder.path() + "/nested/settings.json";
    {
        Platform::SettingsStore store(path);
        store.setBool("automatic", true);
        // The largest qint64, which a double cannot hold exactly, must survive the round trip
        // through the file.
        store.setInteger("intervalHours", 9223372036854775807LL);
        // Order is kept, not sorted.
        store.setStringArray("excluded", {"b", "a"});
        // The explicit length of 9 keeps the zero and 0xff bytes, which are not valid text, so
        // data must round-trip as raw bytes.
        store.setData("releaseCache", QByteArray("{\"x\":1}\0\xff", 9));
        store.setBool("removed", true);
        // Removal must reach the file too, as the reopened store shows.
        store.remove("removed");
    }
    const Platform::SettingsStore store(path);
    EXPECT_EQ(store.boolValue("automatic"), true);
    EXPECT_EQ(store.integerValue("intervalHours"), 9223372036854775807LL);
    EXPECT_EQ(store.stringArrayValue("excluded"), QStringList({"b", "a"}));
    EXPECT_EQ(store.dataValue("releaseCache"), QByteArray("{\"x\":1}\0\xff", 9));
    EXPECT_EQ(store.boolValue("removed"), std::nullopt);
    // Another type's reader sees nothing.
    EXPECT_EQ(store.integerValue("automatic"), std::nullopt);
    EXPECT_EQ(store.boolValue("intervalHours"), std::nullopt);
    EXPECT_EQ(store.dataValue("excluded"), std::nullopt);
    EXPECT_EQ(store.stringArrayValue("releaseCache"), std::nullopt);
}

struct InvalidFile {
    const char* name;
    QByteArray content;
};

void PrintTo(const InvalidFile& c, std::ostream* os) {
    *os << c.name;
}

class InvalidSettingsFile : public ::testing::TestWithParam<InvalidFile> {};

// What the user wrote is never destroyed: a file that holds no JSON object reads as empty and
// is kept aside, replacing an older one, before the first save replaces it.
TEST_P(InvalidSettingsFile, IsKeptAsideBeforeTheFirstSave) {
    TemporaryFolder folder;
    const QString path = folder.path() + "/settings.json";
    ASSERT_TRUE(writeBytes(path, GetParam().content));
    // An older .invalid file shows that setting aside replaces it rather than choosing another
    // name.
    ASSERT_TRUE(writeBytes(path + ".invalid", "an older invalid file"));
    LogLines log;
    Platform::SettingsStore store(path, log.sink());
    EXPECT_EQ(store.boolValue("automatic"), std::nullopt);
    EXPECT_EQ(readBytes(path), GetParam().content) << "changed before any save";

    store.setBool("automatic", false);
    // result() blocks until the pending save ends and gives whether it succeeded.
    ASSERT_TRUE(store.saved().result());
    EXPECT_EQ(readBytes(path + ".invalid"), GetParam().content);
    EXPECT_EQ(Platform::SettingsStore(path).boolValue("automatic"), false);
    store.setBool("automatic", true);
    ASSERT_TRUE(store.saved().result());
    EXPECT_EQ(readBytes(path + ".invalid"), GetParam().content) << "kept aside once, not again";
    // No temporary or further set-aside file remains, and setting a file aside writes nothing to
    // the log sink.
    EXPECT_EQ(entriesOf(folder.path()), (QStringList{"settings.json", "settings.json.invalid"}));
    EXPECT_TRUE(log.lines().isEmpty());
}

// The array is valid JSON but not an object, so it counts as invalid too.
INSTANTIATE_TEST_SUITE_P(
    Contents, InvalidSettingsFile,
    ::testing::Values(InvalidFile{"truncated", "{\"automatic\": {\"type\": \"bool\", \"value\": "},
                      InvalidFile{"array", "[{\"automatic\": {\"type\": \"bool\", \"value\": true}}]"},
                      InvalidFile{"text", "automatic = true\n"},
                      InvalidFile{"binary", QByteArray("\0\xff\xfe{", 4)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsStore, AnEmptyFileIsNotKeptAside) {
    TemporaryFolder folder;
    const QString path = folder.path() + "/settings.json";
    // Whitespace only counts as empty, so there is nothing of the user's to keep aside.
    ASSERT_TRUE(writeBytes(path, " \n"));
    Platform::SettingsStore store(path);
    store.setBool("automatic", true);
    ASSERT_TRUE(store.saved().result());
    EXPECT_EQ(entriesOf(folder.path()), QStringList{"settings.json"});
}

TEST(SettingsStore, AValueOfTheWrongShapeReadsAsAbsent) {
    TemporaryFolder folder;
    const QString path = folder.path() + "/settings.json";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Each entry carries a type and a value; the types here are right but the values are not: a
    // list holding a number, an integer given as a string, and a bool given as a string.
    file.write(R"({"excluded": {"type": "strings", "value": ["a", 1]},
                   "intervalHours": {"type": "integer", "value": "6.5"},
                   "automatic": {"type": "bool", "value": "true"}})");
    file.close();
    const Platform::SettingsStore store(path);
    EXPECT_EQ(store.stringArrayValue("excluded"), std::nullopt);
    EXPECT_EQ(store.integerValue("intervalHours"), std::nullopt);
    EXPECT_EQ(store.boolValue("automatic"), std::nullopt);
}

// Saves run on the store's saving thread: a change returns at once, while the save waits for
// that thread, and once it runs the file holds the latest change.
TEST(SettingsStore, SavesWaitForTheSavingThreadAndTheLatestChangeWins) {
    TemporaryFolder folder;
    const QString path = folder.path() + "/settings.json";
    // The test owns the pool and shares it with the store, so it can hold the thread that saves
    // run on.
    const auto saver = std::make_shared<QThreadPool>();
    Platform::SettingsStore store(path, Platform::writeSystemLog, saver);
    EXPECT_TRUE(store.saved().isFinished()) << "nothing to save yet";
    // Until release(), the blocker occupies the pool, which is what keeps the file from being
    // written below.
    TestSupport::PoolBlocker blocker(*saver);
    ASSERT_TRUE(blocker.waitUntilRunning());

    QList<QFuture<bool>> saves;
    for (const qint64 hours : {1, 6, 24}) {
        store.setInteger("intervalHours", hours);
        saves.append(store.saved());
    }
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(saves.last().isFinished());
    blocker.release();
    // Earlier futures report success too, though only the last value reaches the file.
    for (QFuture<bool>& save : saves)
        EXPECT_TRUE(save.result());
    EXPECT_EQ(Platform::SettingsStore(path).integerValue("intervalHours"), 24);
}

// A save that cannot be written whole (here the process may write no file past 16 bytes, and
// the signal for it is ignored, so each write fails with EFBIG) changes nothing on the disk,
// and the system log says so once.
TEST(SettingsStore, AFailedSaveLeavesThePreviousFileIntact) {
    TemporaryFolder folder;
    const QString path = folder.path() + "/settings.json";
    // The temporary store is destroyed at the end of this statement and the file is read at once,
    // so destruction must leave the change written.
    Platform::SettingsStore(path).setBool("automatic", true);
    const QByteArray before = TestSupport::readBytes(path);
    ASSERT_GT(before.size(), 16);

    // The file-size limit and the ignored signal then apply only to the child, not to the test
    // runner.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child ends through _exit so that exit handlers and static destructors copied from the
    // parent do not run again in it.
    if (child == 0) {
        LogLines log;
        Platform::SettingsStore store(path, log.sink());
        // Set after the store is opened, so the existing file is read normally; exit code 10 tells
        // a failed setup apart from a failed check.
        const rlimit tiny{16, 16};
        if (::setrlimit(RLIMIT_FSIZE, &tiny) != 0 || ::signal(SIGXFSZ, SIG_IGN) == SIG_ERR)
            ::_exit(10);
        // Two changes precede one save; the exit code then needs the save to report false, the
        // value to stay readable in memory, and exactly one log line.
        store.setData("releaseCache", QByteArray(4096, 'x'));
        store.setData("releaseCache", QByteArray(8192, 'x'));
        const bool saved = store.saved().result();
        ::_exit(!saved && store.dataValue("releaseCache") && log.lines().size() == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit status 0 means every check in the child held.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with " << status;
    EXPECT_EQ(TestSupport::readBytes(path), before);
    EXPECT_EQ(TestSupport::entriesOf(folder.path()), QStringList{"settings.json"})
        << "a temporary file remains";
}

} // namespace
