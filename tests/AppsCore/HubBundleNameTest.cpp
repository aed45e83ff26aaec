// The bundle-name migration on real folders.
#include "AppsCore/HubBundleName.h"
#include "support/FileHelpers.h"
#include "support/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <functional>

namespace {

using TestSupport::entriesOf;
using TestSupport::readBytes;
using TestSupport::writeBytes;

/// Makes a bundle folder holding a file that tells it apart; returns its path.
QString makeBundle(const QString& path, const QByteArray& mark = "former") {
    // EXPECT is used instead of ASSERT because gtest's ASSERT needs a void function. The mark file
    // lets later checks tell which folder ended up under which name.
    EXPECT_TRUE(QDir().mkpath(path + "/Contents"));
    EXPECT_TRUE(writeBytes(path + "/Contents/mark", mark));
    return path;
}

/// Records every reopen and every log line; answers `answer`.
struct Recorder {
    // The value the fake reopen returns; false stands for a reopen that failed.
    bool answer = true;
    // Runs inside the reopen callback, after the rename and before any undo, so a test can inspect
    // or change the folder at that moment.
    std::function<void()> duringReopen;
    QStringList reopened;
    QStringList logged;

    // The lambda captures `this`, so the Recorder must outlive the migrate call that uses it.
    HubBundleName::Reopen reopen() {
        return [this](const QString& bundle) {
            reopened.append(bundle);
            if (duringReopen)
                duringReopen();
            return answer;
        };
    }
    Platform::SystemLogSink log() {
        return [this](const QString& line) { logged.append(line); };
    }
};

struct MigrationCase {
    const char* name;
    /// Makes what lies in `root` and answers the bundle path to migrate.
    std::function<QString(const QString& root)> arrange;
    // The expected result of both canMigrate and migrate for this layout.
    bool migrated;
};

void PrintTo(const MigrationCase& c, std::ostream* os) {
    *os << c.name;
}

class HubBundleNameMigration : public ::testing::TestWithParam<MigrationCase> {};

TEST_P(HubBundleNameMigration, RenamesOnlyARealFolderUnderTheFormerName) {
    TemporaryFolder folder;
    const QString bundle = GetParam().arrange(folder.path());
    // Taken before any call, so a refused migration can be shown to have created, moved and
    // removed nothing.
    const QStringList before = entriesOf(folder.path());
    Recorder recorder;

    EXPECT_EQ(HubBundleName::canMigrate(bundle), GetParam().migrated) << "told before any work is done";
    EXPECT_EQ(HubBundleName::migrate(bundle, recorder.reopen(), recorder.log()), GetParam().migrated);

    // None of these layouts may log. The log is kept for a rename that can neither be reopened nor
    // undone.
    EXPECT_TRUE(recorder.logged.isEmpty());
    if (GetParam().migrated) {
        // Reopen is called exactly once, with the new path. The mark still reads "former", so the
        // same folder was moved rather than a new one made.
        EXPECT_EQ(recorder.reopened, QStringList{folder.filePath("Kelvo Hub.app")});
        EXPECT_EQ(entriesOf(folder.path()), QStringList{"Kelvo Hub.app"});
        EXPECT_EQ(readBytes(folder.filePath("Kelvo Hub.app/Contents/mark")), "former");
    } else {
        EXPECT_TRUE(recorder.reopened.isEmpty());
        EXPECT_EQ(entriesOf(folder.path()), before);
    }
}

// Only a real directory under the exact former name migrates, with or without a trailing slash.
// The current name, another name, a different letter case, a path under AppTranslocation, a
// symbolic link, a plain file, a missing path and a taken new name are all refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, HubBundleNameMigration,
    ::testing::Values(
        MigrationCase{"formerName", [](const QString& root) { return makeBundle(root + "/Kelvo Apps.app"); },
                      true},
        MigrationCase{"formerNameWithTrailingSlash",
                      [](const QString& root) { return makeBundle(root + "/Kelvo Apps.app") + "/"; }, true},
        MigrationCase{"currentName", [](const QString& root) { return makeBundle(root + "/Kelvo Hub.app"); },
                      false},
        MigrationCase{"otherName", [](const QString& root) { return makeBundle(root + "/Kelvo Apps 2.app"); },
                      false},
        MigrationCase{"letterCase", [](const QString& root) { return makeBundle(root + "/kelvo apps.app"); },
                      false},
        MigrationCase{
            "translocated",
            [](const QString& root) { return makeBundle(root + "/AppTranslocation/1F2E/d/Kelvo Apps.app"); },
            false},
        MigrationCase{"symbolicLink",
                      [](const QString& root) {
                          // The link carries the former name and points at a real bundle folder.
                          // It is still refused, so a link is not treated as the bundle it leads
                          // to.
                          makeBundle(root + "/Real.app");
                          EXPECT_TRUE(QFile::link(root + "/Real.app", root + "/Kelvo Apps.app"));
                          return root + "/Kelvo Apps.app";
                      },
                      false},
        MigrationCase{"file",
                      [](const QString& root) {
                          EXPECT_TRUE(writeBytes(root + "/Kelvo Apps.app", "not a folder"));
                          return root + "/Kelvo Apps.app";
                      },
                      false},
        MigrationCase{"missing", [](const QString& root) { return root + "/Kelvo Apps.app"; }, false},
        MigrationCase{"newNameTaken",
                      [](const QString& root) {
                          // The bundle already under the new name is marked "current" so that any
                          // overwrite of it would show.
                          makeBundle(root + "/Kelvo Hub.app", "current");
                          return makeBundle(root + "/Kelvo Apps.app");
                      },
                      false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HubBundleName, AFailedReopenPutsTheFormerNameBackSilently) {
    TemporaryFolder folder;
    const QString bundle = makeBundle(folder.filePath("Kelvo Apps.app"));
    Recorder recorder;
    recorder.answer = false;
    // Checks that the rename is done before reopen is asked, since only the new name exists while
    // reopen runs.
    recorder.duringReopen = [&] { EXPECT_EQ(entriesOf(folder.path()), QStringList{"Kelvo Hub.app"}); };

    EXPECT_FALSE(HubBundleName::migrate(bundle, recorder.reopen(), recorder.log()));

    EXPECT_EQ(recorder.reopened.size(), 1);
    // After the failed reopen the former name is back, with the same contents and no log line.
    EXPECT_EQ(entriesOf(folder.path()), QStringList{"Kelvo Apps.app"});
    EXPECT_EQ(readBytes(bundle + "/Contents/mark"), "former");
    EXPECT_TRUE(recorder.logged.isEmpty());
}

TEST(HubBundleName, WhenTheFormerNameIsTakenMeanwhileTheBundleStaysRenamedAndOneLineIsLogged) {
    TemporaryFolder folder;
    const QString bundle = makeBundle(folder.filePath("Kelvo Apps.app"));
    Recorder recorder;
    recorder.answer = false;
    // A new folder takes the former path while reopen runs, so the undo finds its name occupied.
    recorder.duringReopen = [&] { makeBundle(bundle, "newcomer"); };

    EXPECT_FALSE(HubBundleName::migrate(bundle, recorder.reopen(), recorder.log()));

    EXPECT_EQ(recorder.logged,
              QStringList{
                  "Kelvo Hub was renamed, but the system could not reopen it or restore its previous name."});
    EXPECT_EQ(readBytes(folder.filePath("Kelvo Hub.app/Contents/mark")), "former");
    // The newcomer's mark is intact, so the undo did not replace it; the bundle stays under the
    // new name and exactly one line is logged.
    EXPECT_EQ(readBytes(bundle + "/Contents/mark"), "newcomer") << "nothing was replaced";
}

} // namespace
