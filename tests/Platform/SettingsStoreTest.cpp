#include "Platform/SettingsStore.h"
#include "support/FileHelpers.h"
#include "support/TemporaryFolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(SettingsStore, KeepsEachTypeApartAcrossReopening) {
    TemporaryFolder folder;
    const QString path = folder.path() + "/nested/settings.json";
    {
        Platform::SettingsStore store(path);
        store.setBool("automatic", true);
        store.setInteger("intervalHours", 9223372036854775807LL);
        store.setStringArray("excluded", {"b", "a"});
        store.setData("releaseCache", QByteArray("{\"x\":1}\0\xff", 9));
        store.setBool("removed", true);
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

TEST(SettingsStore, AnUnreadableFileReadsAsEmptyAndIsReplacedOnWrite) {
    TemporaryFolder folder;
    const QString path = folder.path() + "/settings.json";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"automatic\": {\"type\": \"bool\", \"value\": ");
    file.close();
    Platform::SettingsStore store(path);
    EXPECT_EQ(store.boolValue("automatic"), std::nullopt);
    store.setBool("automatic", false);
    EXPECT_EQ(Platform::SettingsStore(path).boolValue("automatic"), false);
}

TEST(SettingsStore, AValueOfTheWrongShapeReadsAsAbsent) {
    TemporaryFolder folder;
    const QString path = folder.path() + "/settings.json";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"excluded": {"type": "strings", "value": ["a", 1]},
                   "intervalHours": {"type": "integer", "value": "6.5"},
                   "automatic": {"type": "bool", "value": "true"}})");
    file.close();
    const Platform::SettingsStore store(path);
    EXPECT_EQ(store.stringArrayValue("excluded"), std::nullopt);
    EXPECT_EQ(store.integerValue("intervalHours"), std::nullopt);
    EXPECT_EQ(store.boolValue("automatic"), std::nullopt);
}

// A save that cannot be written whole (here the process may write no file past 16 bytes, and
// the signal for it is ignored, so each write fails with EFBIG) changes nothing on the disk.
TEST(SettingsStore, AFailedSaveLeavesThePreviousFileIntact) {
    TemporaryFolder folder;
    const QString path = folder.path() + "/settings.json";
    Platform::SettingsStore(path).setBool("automatic", true);
    const QByteArray before = TestSupport::readBytes(path);
    ASSERT_GT(before.size(), 16);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Platform::SettingsStore store(path);
        const rlimit tiny{16, 16};
        if (::setrlimit(RLIMIT_FSIZE, &tiny) != 0 || ::signal(SIGXFSZ, SIG_IGN) == SIG_ERR)
            ::_exit(10);
        store.setData("releaseCache", QByteArray(4096, 'x'));
        ::_exit(store.dataValue("releaseCache") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with " << status;
    EXPECT_EQ(TestSupport::readBytes(path), before);
    EXPECT_EQ(TestSupport::entriesOf(folder.path()), QStringList{"settings.json"})
        << "a temporary file remains";
}

} // namespace
