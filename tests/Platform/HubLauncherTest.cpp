// The hub's launcher link in a temporary data folder: it follows the bundle, and nothing in
// the user's folders can turn it to another program.
#include "Platform/HubLauncher.h"
#include "support/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// Qt's file-name encoding, so POSIX calls see the same bytes QFile would use for the path.
QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

// pointAt creates the launcher under the data folder and returns its path. path() must give that
// same path for the same data folder.
TEST(HubLauncherTest, FollowsTheBundle) {
    TemporaryFolder folder;
    const QString data = folder.filePath("data");
    const QString launcher =
        Platform::HubLauncher::pointAt("/opt/Kelvo Apps.app/Contents/MacOS/Kelvo Hub", data);
    EXPECT_EQ(launcher, data + "/kelvo-hub/bin/kelvo-hub");
    EXPECT_EQ(Platform::HubLauncher::path(data), launcher);

    // A second call with another executable repoints the existing link. Afterwards bin must hold
    // only that one entry, with no leftover temporary names.
    Platform::HubLauncher::pointAt("/opt/Kelvo Hub.app/Contents/MacOS/Kelvo Hub", data);
    EXPECT_EQ(QFile::symLinkTarget(launcher), "/opt/Kelvo Hub.app/Contents/MacOS/Kelvo Hub");
    EXPECT_EQ(QDir(data + "/kelvo-hub/bin")
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
              QStringList{"kelvo-hub"});
    // The hub folder must end up mode 0700, so no other user can add or swap entries inside it.
    struct stat info {};
    ASSERT_EQ(::stat(encoded(data + "/kelvo-hub").constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// One way of putting something in the launcher's path. needsRoot marks the case that chowns a
// folder to another account.
struct InTheWay {
    const char* name;
    /// Puts something in the way inside the data folder `data`, next to `elsewhere`.
    std::function<void(const QString& data, const QString& elsewhere)> arrange;
    bool needsRoot = false;
};

// Lets gtest label a case by its name alone, since the std::function member has no printable form.
void PrintTo(const InTheWay& c, std::ostream* os) {
    *os << c.name;
}

class LauncherInTheWay : public ::testing::TestWithParam<InTheWay> {};

// Whoever can change these folders, the data folder or one above it can make the desktop start
// their program in the hub's place; the launcher is then neither made nor followed.
TEST_P(LauncherInTheWay, IsRefusedAndNothingIsWrittenElsewhere) {
    if (GetParam().needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs the superuser";
    TemporaryFolder folder;
    const QString data = folder.filePath("data");
    const QString elsewhere = folder.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(QDir().mkpath(elsewhere + "/bin"));
    GetParam().arrange(data, elsewhere);

    // error stays 0 only if pointAt returned normally, so the EXPECT_NE below demands a refusal.
    int error = 0;
    try {
        Platform::HubLauncher::pointAt("/opt/Kelvo Hub.app/Contents/MacOS/Kelvo Hub", data);
    } catch (const std::system_error& failure) {
        error = failure.code().value();
    }
    EXPECT_NE(error, 0);
    // elsewhere/bin must stay empty, which shows that no link in the path was followed to write
    // the launcher there.
    EXPECT_TRUE(QDir(elsewhere + "/bin")
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System));
    EXPECT_FALSE(QFileInfo(data + "/kelvo-hub/bin/kelvo-hub").isSymLink());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherInTheWay,
    ::testing::Values(InTheWay{"folderIsALink",
                               [](const QString& data, const QString& elsewhere) {
                                   // The hub folder itself is a link to elsewhere.
                                   ASSERT_EQ(::symlink(encoded(elsewhere).constData(),
                                                       encoded(data + "/kelvo-hub").constData()),
                                             0);
                               }},
                      InTheWay{"binIsALink",
                               [](const QString& data, const QString& elsewhere) {
                                   ASSERT_TRUE(QDir().mkpath(data + "/kelvo-hub"));
                                   // The hub folder is real, but its bin folder is a link to
                                   // elsewhere/bin.
                                   ASSERT_EQ(::symlink(encoded(elsewhere + "/bin").constData(),
                                                       encoded(data + "/kelvo-hub/bin").constData()),
                                             0);
                               }},
                      InTheWay{"binWritableByOthers",
                               [](const QString& data, const QString&) {
                                   ASSERT_TRUE(QDir().mkpath(data + "/kelvo-hub/bin"));
                                   // bin exists, but mode 0777 lets any user replace entries in
                                   // it.
                                   ASSERT_EQ(::chmod(encoded(data + "/kelvo-hub/bin").constData(), 0777), 0);
                               }},
                      InTheWay{"dataFolderWritableByAll",
                               [](const QString& data, const QString&) {
                                   ASSERT_EQ(::chmod(encoded(data).constData(), 0777), 0);
                               }},
                      InTheWay{"aFolderAboveTheDataFolderWritableByAll",
                               [](const QString& data, const QString&) {
                                   // QFileInfo::path() of data is the temporary folder, the data
                                   // folder's parent.
                                   ASSERT_EQ(::chmod(encoded(QFileInfo(data).path()).constData(), 0777), 0);
                               }},
                      InTheWay{"folderOfAnotherUser",
                               [](const QString& data, const QString&) {
                                   ASSERT_TRUE(QDir().mkpath(data + "/kelvo-hub"));
                                   // The hub folder belongs to uid and gid 65534 instead of the
                                   // test's user, which needs the superuser to arrange.
                                   ASSERT_EQ(::chown(encoded(data + "/kelvo-hub").constData(), 65534, 65534),
                                             0);
                               },
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
