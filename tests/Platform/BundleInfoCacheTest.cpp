#include "Platform/BundleInfoCache.h"

#include "Platform/PropertyList.h"
#include "support/CaseNames.h"
#include "support/TemporaryFolder.h"

#include <QDir>
#include <QFile>

#include <ctime>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utility>

using namespace Platform;

namespace {

constexpr time_t anHourAgo = 3600;

// Sets the file's modification time to `secondsAgo` before now, with a nanosecond part.
void setModified(const QString& path, time_t secondsAgo, long nanoseconds = 0) {
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - secondsAgo, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

timespec modifiedOf(const QString& path) {
    struct stat status {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return status.st_mtim;
}

// A bundle and a cache of its own. Members are public so that the table below can change the
// bundle through them.
class BundleInfoCacheTest : public ::testing::Test {
public:
    QString bundle() const { return folder.filePath(QStringLiteral("Sample.app")); }
    QString infoPath() const { return bundle() + QStringLiteral("/Contents/Info.plist"); }

    void writeInfo(const QString& version, const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        PropertyList::writeXml({{QStringLiteral("CFBundleIdentifier"), QStringLiteral("labs.kelvo.sample")},
                                {QStringLiteral("CFBundleShortVersionString"), version}},
                               path);
    }

    // How many Info.plist files one read() of the bundle opens, and what it gives.
    std::pair<quint64, std::optional<BundleInfo>> readOnce() {
        const quint64 before = PropertyList::readCount();
        auto info = cache.read(bundle());
        return {PropertyList::readCount() - before, std::move(info)};
    }

    TemporaryFolder folder;
    /// How far the cache's clock runs ahead: an hour, so that every file here looks long
    /// written, unless a test says otherwise.
    qint64 clockAheadNs = anHourAgo * 1'000'000'000LL;
    /// What happens between the cache's taking a file's identity and its reading the file.
    std::function<void()> beforeReading;
    BundleInfoCache cache{{[this] {
                               timespec now{};
                               ::clock_gettime(CLOCK_REALTIME, &now);
                               return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec + clockAheadNs;
                           },
                           [this] {
                               if (beforeReading)
                                   std::exchange(beforeReading, nullptr)();
                           }}};
};

struct ChangeCase {
    const char* description;
    /// Changes the Info.plist (written at version "1.0", an hour old) after the first read.
    std::function<void(BundleInfoCacheTest& test)> change;
    /// Whether the second read opens the file again, and the version it then gives.
    bool readAgain;
    std::optional<QString> version;
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.description;
}

class BundleInfoChangeTest : public BundleInfoCacheTest, public ::testing::WithParamInterface<ChangeCase> {};

const ChangeCase changeCases[] = {
    {"unchanged", [](BundleInfoCacheTest&) {}, false, QStringLiteral("1.0")},
    {"same size and a new modification time",
     [](BundleInfoCacheTest& t) {
         const QString path = t.infoPath();
         const timespec old = modifiedOf(path);
         t.writeInfo(QStringLiteral("2.0"), path);
         setModified(path, anHourAgo - 60, old.tv_nsec);
     },
     true, QStringLiteral("2.0")},
    {"rewritten with the same size and its old modification time restored",
     [](BundleInfoCacheTest& t) {
         const QString path = t.infoPath();
         const timespec old = modifiedOf(path);
         t.writeInfo(QStringLiteral("2.0"), path);
         const timespec times[2] = {{0, UTIME_OMIT}, old};
         ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
     },
     true, QStringLiteral("2.0")},
    {"a new modification time one nanosecond later",
     [](BundleInfoCacheTest& t) {
         const QString path = t.infoPath();
         const timespec old = modifiedOf(path);
         const timespec times[2] = {{0, UTIME_OMIT}, {old.tv_sec, old.tv_nsec + 1}};
         ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
     },
     true, QStringLiteral("1.0")},
    {"replaced by a file of the same size and time (a new inode)",
     [](BundleInfoCacheTest& t) {
         const QString path = t.infoPath();
         const timespec old = modifiedOf(path);
         const QString replacement = path + QStringLiteral(".new");
         t.writeInfo(QStringLiteral("3.0"), replacement);
         const timespec times[2] = {{0, UTIME_OMIT}, old};
         ::utimensat(AT_FDCWD, QFile::encodeName(replacement).constData(), times, 0);
         ::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(path).constData());
     },
     true, QStringLiteral("3.0")},
    {"removed", [](BundleInfoCacheTest& t) { QFile::remove(t.infoPath()); }, false, std::nullopt},
};

} // namespace

TEST_P(BundleInfoChangeTest, ReadsAgainOnlyWhatChanged) {
    const ChangeCase& c = GetParam();
    writeInfo(QStringLiteral("1.0"), infoPath());
    setModified(infoPath(), anHourAgo, 123456789);
    const auto [firstReads, first] = readOnce();
    EXPECT_EQ(firstReads, 1u);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->shortVersion, QStringLiteral("1.0"));

    c.change(*this);
    const auto [reads, info] = readOnce();
    EXPECT_EQ(reads, c.readAgain ? 1u : 0u);
    EXPECT_EQ(info ? info->shortVersion : std::nullopt, c.version);
    EXPECT_EQ(cache.size(), c.version ? 1 : 0) << "a file that is gone is dropped";
}

INSTANTIATE_TEST_SUITE_P(InfoPlist, BundleInfoChangeTest, ::testing::ValuesIn(changeCases),
                         CaseNames::ByDescription());

TEST_F(BundleInfoCacheTest, AFileChangedAroundItsReadIsReadAgain) {
    // Two writes within one tick of the file system's clock leave the same times: a file
    // changed just now may change again without its times changing.
    clockAheadNs = 0;
    writeInfo(QStringLiteral("1.0"), infoPath());
    EXPECT_EQ(readOnce().first, 1u);
    EXPECT_EQ(readOnce().first, 1u);
    // Extraction and copies keep an old modification time: the change time tells.
    setModified(infoPath(), anHourAgo);
    EXPECT_EQ(readOnce().first, 1u);
    EXPECT_EQ(readOnce().first, 1u);
    clockAheadNs = anHourAgo * 1'000'000'000LL;
    EXPECT_EQ(readOnce().first, 1u);
    EXPECT_EQ(readOnce().first, 0u);
}

// The swap moves the installed bundle aside and the new one in; a rollback moves it back.
// Whatever moves while the cache reads, what it keeps for a file is that file's content.
TEST_F(BundleInfoCacheTest, ABundleSwappedDuringItsReadIsKeptWithItsOwnValues) {
    const QString incoming = folder.filePath(QStringLiteral("Incoming.app"));
    const QString aside = folder.filePath(QStringLiteral("Aside.app"));
    writeInfo(QStringLiteral("1.0"), infoPath());
    writeInfo(QStringLiteral("2.0"), incoming + QStringLiteral("/Contents/Info.plist"));
    beforeReading = [&] {
        ASSERT_TRUE(QDir().rename(bundle(), aside));
        ASSERT_TRUE(QDir().rename(incoming, bundle()));
    };
    const auto first = readOnce().second;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->shortVersion, QStringLiteral("1.0"))
        << "the values of the file whose identity was taken";

    ASSERT_TRUE(QDir().rename(bundle(), incoming));
    ASSERT_TRUE(QDir().rename(aside, bundle()));
    const auto afterRollback = readOnce().second;
    ASSERT_TRUE(afterRollback);
    EXPECT_EQ(afterRollback->shortVersion, QStringLiteral("1.0"));
}

TEST_F(BundleInfoCacheTest, ABundleNotReadSinceTheLastSweepIsForgotten) {
    writeInfo(QStringLiteral("1.0"), infoPath());
    const QString other = folder.filePath(QStringLiteral("Other.app"));
    writeInfo(QStringLiteral("1.0"), other + QStringLiteral("/Contents/Info.plist"));
    cache.read(bundle());
    cache.read(other);
    cache.forgetUnread();
    EXPECT_EQ(cache.size(), 2);
    cache.read(bundle());
    cache.forgetUnread();
    EXPECT_EQ(cache.size(), 1);
}

TEST_F(BundleInfoCacheTest, WhatIsNotABundleGivesNothing) {
    QDir().mkpath(infoPath());
    EXPECT_FALSE(cache.read(bundle()));
    EXPECT_FALSE(cache.read(folder.filePath(QStringLiteral("Missing.app"))));
    QDir(bundle()).removeRecursively();
    QDir().mkpath(QFileInfo(infoPath()).absolutePath());
    QFile file(infoPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a property list");
    file.close();
    setModified(infoPath(), anHourAgo);
    EXPECT_FALSE(readOnce().second);
    EXPECT_EQ(readOnce().first, 0u) << "an unreadable file that did not change is not read again";
}
