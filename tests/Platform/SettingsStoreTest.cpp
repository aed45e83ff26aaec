#include "Platform/SettingsStore.h"
#include "support/TemporaryFolder.h"

#include <QFile>

#include <gtest/gtest.h>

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

} // namespace
