// Listing, extraction and the bundle checks of downloaded archives, with the real unzip
// and bsdtar on archives written entry by entry, hostile ones included.

#include "KelvoSelfUpdater/KelvoManagedInstallError.h"
#include "KelvoSelfUpdater/ManagedInstallation.h"

#include "Platform/FileSystem.h"
#include "support/TemporaryFolder.h"
#include "support/ZipWriter.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sys/stat.h>
#include <system_error>

using namespace KelvoSelfUpdater::ManagedInstallation;
using TestSupport::ZipWriter;

namespace {

std::optional<KelvoManagedInstallError> errorOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const Kelvo::CaseError<KelvoManagedInstallError>& error) {
        return error.code();
    }
    return std::nullopt;
}

void addBundle(ZipWriter& zip, const QByteArray& name = "App.app") {
    zip.addDirectory(name + "/Contents");
    zip.addFile(name + "/Contents/Info.plist", "<plist version=\"1.0\"><dict/></plist>");
    zip.addFile(name + "/Contents/MacOS/App", "#!/bin/sh\n", 0755);
}

enum class Outcome { passes, refusedByListing, refusedAfterExtraction };

struct ArchiveCase {
    const char* name;
    Outcome outcome;
    // Writes the entries; `unpacked` is where the archive will be extracted.
    std::function<void(ZipWriter&, const QByteArray& unpacked)> entries;
};

void PrintTo(const ArchiveCase& c, std::ostream* out) {
    *out << c.name;
}

const ArchiveCase archiveCases[] = {
    {"OneBundle", Outcome::passes, [](ZipWriter& zip, auto) { addBundle(zip); }},
    {"ResourceForkFolderAndReadMeBeside", Outcome::passes,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         zip.addFile("__MACOSX/._App.app", "fork");
         zip.addFile("ReadMe.txt", "hello");
     }},
    {"DotSlashPrefix", Outcome::passes, [](ZipWriter& zip, auto) { addBundle(zip, "./App.app"); }},
    {"NamesThatMerelyContainTwoDots", Outcome::passes,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         zip.addFile("App.app/Contents/..hidden", "x");
         zip.addFile("App.app/Contents/a..b", "x");
     }},
    {"UpperCaseExtensionBesideTheBundle", Outcome::passes,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         addBundle(zip, "Other.APP");
     }},
    {"FrameworkVersionLink", Outcome::passes,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         zip.addFile("App.app/Contents/Frameworks/K.framework/Versions/A/K", "lib");
         zip.addSymlink("App.app/Contents/Frameworks/K.framework/Versions/Current", "A");
         zip.addSymlink("App.app/Contents/Frameworks/K.framework/K", "Versions/Current/K");
     }},
    {"DanglingLinkInside", Outcome::passes,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         zip.addSymlink("App.app/Contents/Later", "NotThere/yet");
     }},

    {"AbsolutePath", Outcome::refusedByListing,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         zip.addFile("/abs/file", "x");
     }},
    {"PathClimbingOut", Outcome::refusedByListing,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         zip.addFile("a/../../b", "x");
     }},
    {"ParentFirst", Outcome::refusedByListing, [](ZipWriter& zip, auto) { zip.addFile("../x", "x"); }},
    {"Backslash", Outcome::refusedByListing,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         zip.addFile("dir\\file", "x");
     }},
    {"CarriageReturn", Outcome::refusedByListing,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         zip.addFile("App.app/Contents/a\rb", "x");
     }},
    {"Empty", Outcome::refusedByListing, [](ZipWriter&, auto) {}},

    {"LinkWithAbsoluteTarget", Outcome::refusedAfterExtraction,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         zip.addSymlink("App.app/Contents/Resources/etc", "/etc");
     }},
    {"LinkWithAbsoluteTargetInsideTheBundle", Outcome::refusedAfterExtraction,
     [](ZipWriter& zip, const QByteArray& unpacked) {
         addBundle(zip);
         zip.addSymlink("App.app/Contents/Inside", unpacked + "/App.app/Contents/MacOS");
     }},
    {"LinkClimbingOut", Outcome::refusedAfterExtraction,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         zip.addSymlink("App.app/Contents/Resources/up", "../../../../etc");
     }},
    {"LinkToTheBundleItself", Outcome::refusedAfterExtraction,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         zip.addSymlink("App.app/Contents/Self", "..");
     }},
    {"DanglingLinkClimbingOut", Outcome::refusedAfterExtraction,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         zip.addSymlink("App.app/Contents/Gone", "missing/../../../outside");
     }},
    {"HiddenLinkClimbingOut", Outcome::refusedAfterExtraction,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         zip.addSymlink("App.app/Contents/.hidden/.up", "../../..");
     }},
    {"LinkCycle", Outcome::refusedAfterExtraction,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         zip.addSymlink("App.app/Contents/loopA", "loopB");
         zip.addSymlink("App.app/Contents/loopB", "loopA");
     }},
    {"BundleIsALink", Outcome::refusedAfterExtraction,
     [](ZipWriter& zip, auto) {
         addBundle(zip, "Real");
         zip.addSymlink("App.app", "Real");
     }},
    {"TwoBundles", Outcome::refusedAfterExtraction,
     [](ZipWriter& zip, auto) {
         addBundle(zip);
         addBundle(zip, "Second.app");
     }},
    {"NoBundle", Outcome::refusedAfterExtraction,
     [](ZipWriter& zip, auto) { zip.addFile("ReadMe.txt", "x"); }},
    {"OnlyUpperCaseExtension", Outcome::refusedAfterExtraction,
     [](ZipWriter& zip, auto) { addBundle(zip, "App.APP"); }},
};

class ArchiveTest : public ::testing::Test {
protected:
    QString archive() const { return work + QStringLiteral("/release.zip"); }
    QString unpacked() const { return work + QStringLiteral("/unpacked"); }

    // Preparation's order: list and check, create the extraction folder, extract, find.
    QString inspect() {
        listAndValidateArchive(archive());
        EXPECT_TRUE(QDir().mkdir(unpacked()));
        extractArchive(archive(), unpacked());
        return findAppBundle(unpacked());
    }

    TemporaryFolder folder;
    const QString work = Platform::FileSystem::resolvedPath(folder.path());
};

class HostileArchiveTest : public ArchiveTest, public ::testing::WithParamInterface<ArchiveCase> {};

} // namespace

TEST_P(HostileArchiveTest, isRefusedAtTheRightStep) {
    const ArchiveCase& c = GetParam();
    {
        ZipWriter zip(archive());
        c.entries(zip, QFile::encodeName(unpacked()));
        zip.finish();
    }
    const auto listingError = errorOf([&] { listAndValidateArchive(archive()); });
    if (c.outcome == Outcome::refusedByListing) {
        EXPECT_EQ(listingError, KelvoManagedInstallError::unsafeArchive);
        return;
    }
    ASSERT_EQ(listingError, std::nullopt);
    ASSERT_TRUE(QDir().mkdir(unpacked()));
    ASSERT_EQ(errorOf([&] { extractArchive(archive(), unpacked()); }), std::nullopt);
    QString bundle;
    const auto bundleError = errorOf([&] { bundle = findAppBundle(unpacked()); });
    if (c.outcome == Outcome::passes) {
        EXPECT_EQ(bundleError, std::nullopt);
        EXPECT_EQ(bundle, unpacked() + QStringLiteral("/App.app"));
    } else {
        EXPECT_EQ(bundleError, KelvoManagedInstallError::unsafeArchive);
    }
}

INSTANTIATE_TEST_SUITE_P(Archives, HostileArchiveTest, ::testing::ValuesIn(archiveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ArchiveTest, aDamagedArchiveIsRefusedByTheListing) {
    {
        ZipWriter zip(archive());
        addBundle(zip);
        zip.addFile("App.app/Contents/Resources/big", QByteArray(100000, 'x'));
        zip.finish();
    }
    QFile file(archive());
    ASSERT_TRUE(file.resize(file.size() / 2));
    EXPECT_EQ(errorOf([&] { inspect(); }), KelvoManagedInstallError::unsafeArchive);
    EXPECT_FALSE(QFileInfo::exists(unpacked()));

    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("PK\x03\x04 this is not a zip archive at all");
    file.close();
    EXPECT_EQ(errorOf([&] { inspect(); }), KelvoManagedInstallError::unsafeArchive);
    EXPECT_FALSE(QFileInfo::exists(unpacked()));
}

TEST_F(ArchiveTest, extractionDropsSpecialPermissionBits) {
    {
        ZipWriter zip(archive());
        addBundle(zip);
        zip.addFile("App.app/Contents/MacOS/Helper", "#!/bin/sh\n", 06777);
        zip.finish();
    }
    const mode_t previous = ::umask(022);
    const QString bundle = inspect();
    ::umask(previous);
    struct stat status;
    ASSERT_EQ(
        ::stat(QFile::encodeName(bundle + QStringLiteral("/Contents/MacOS/Helper")).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
}

TEST(ArchivePathsTest, listingsAreCheckedLineByLine) {
    const struct {
        const char* listing;
        bool safe;
    } cases[] = {
        {"App.app/\nApp.app/Contents/Info.plist\n", true},
        {"\n./App.app/x\n\n", true},
        {"App.app/Contents/..hidden\na..b/c\n..name\n", true},
        {"App.app/./Contents/\n", true},
        {"", false},
        {"\n\n", false},
        {"/abs", false},
        {"App.app/x\n/abs", false},
        {"..", false},
        {"a/..", false},
        {"a/../b", false},
        {"a//..//b", false},
        {"dir\\file", false},
        {"App.app/a\rb", false},
        // How this system's unzip shows a carriage return inside a name.
        {"App.app/a^Mb", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listing);
        const auto error = errorOf([&] { validateArchivePaths(QString::fromUtf8(c.listing)); });
        EXPECT_EQ(error, c.safe ? std::nullopt : std::optional(KelvoManagedInstallError::unsafeArchive));
    }
}

TEST(ManagedRunTest, returnsStandardOutputAsUtf8WithReplacements) {
    const QString output =
        managedRun(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"), QStringLiteral("printf 'caf\\303\\251 \\377\\n'; echo noise >&2")});
    EXPECT_EQ(output, QStringLiteral("caf\u00e9 \ufffd\n"));
}

TEST(ManagedRunTest, aFailingToolIsAnUnsafeArchiveAndAToolThatCannotStartIsASystemError) {
    for (const char* script : {"exit 1", "exit 255", "kill -KILL $$"}) {
        SCOPED_TRACE(script);
        EXPECT_EQ(
            errorOf([&] {
                managedRun(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromUtf8(script)});
            }),
            KelvoManagedInstallError::unsafeArchive);
    }
    try {
        managedRun(QStringLiteral("/usr/bin/kelvo-no-such-tool"), {});
        ADD_FAILURE() << "started";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

TEST_F(ArchiveTest, aBundleThatCannotBeWalkedIsRefused) {
    QFile file(work + QStringLiteral("/File.app"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(errorOf([&] { validateSymlinks(file.fileName()); }), KelvoManagedInstallError::unsafeArchive);
    EXPECT_THROW(findAppBundle(work + QStringLiteral("/missing")), std::system_error);
}
