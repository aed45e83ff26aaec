/*
 * Tests install(), the one-shot self-update, against a loopback HTTPS server that serves a signed,
 * zipped version 2.0 of a "Hub" app whose executable is a shell script writing a marker file. The
 * OneShotUpdate fixture builds the installed 1.0 copy, points MainBundle and TMPDIR at private
 * folders, registers the server's handlers, and restores TMPDIR and MainBundle in TearDown.
 * Successful installs run in a child copy of this test program, driven by KELVO_ONE_SHOT_CHILD and
 * a gtest filter, because the swap is only checked after the calling process has ended. The parent
 * then waits for the marker and for the work files to disappear. Failure cases call install
 * in-process and check the work directory, its mode and the untouched app.
 */
#include "KelvoSelfUpdater/KelvoSelfUpdater.h"
#include "MarkerBundle.h"
#include "support/FileHelpers.h"

#include "KelvoBuildConfig.h"
#include "Platform/CodeSignature.h"
#include "Platform/MainBundle.h"
#include "Platform/UrlSession.h"
#include "support/HttpsTestServer.h"
#include "support/SignedBundles.h"
#include "support/TemporaryFolder.h"
#include "support/ZipWriter.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <system_error>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace KelvoSelfUpdater;
using namespace TestSupport;
using TestSupport::Signer;

// Used as the bundle ID of both the installed and the served copy, so only the version and the
// copy label written into the script differ between them.
const QString hubID = QStringLiteral("labs.kelvo.apps");
// Passed to install as its temporary name; workDirectory() expects the work folder at
// "<tmp>/hub-update-<pid>", and the success test finds leftovers by this substring.
const QString temporaryName = QStringLiteral("hub-update");

// Builds an HTTPS URL on the build-configured download host; the session configuration from the
// test server is what makes that host reach the loopback server.
QUrl downloadUrl(const char* path) {
    return HttpsTestServer::url(QString::fromLatin1(KelvoBuildConfig::downloadHost),
                                QString::fromLatin1(path));
}

// The running application "Apps/Kelvo Hub.app", a signed version 2.0 of it zipped and served
// from loopback, and a private temporary folder standing in for the user's.
class OneShotUpdate : public ::testing::Test {
public:
    // The marker path is baked into both scripts, so whichever copy is started writes to the same
    // file and its first line tells which copy it was.
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(temporary()));
        ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("Apps"))));
        configuration = server.sessionConfiguration();
        session = std::make_unique<Platform::UrlSession>(configuration);
        // The installed copy writes "old" and claims version 1.0; the served archive below writes
        // "new" and claims 2.0.
        destination = TestSupport::makeBundle(
            folder.filePath(QStringLiteral("Apps")), QStringLiteral("Kelvo Hub.app"),
            markerBundle(hubID, marker(), QStringLiteral("old"), QStringLiteral("1.0")));
        archive = zippedApp(markerBundle(hubID, marker(), QStringLiteral("new"), QStringLiteral("2.0")));
        serve("/Hub.zip", archive);
        const std::string elsewhere = HttpsTestServer::location(
            QString::fromLatin1(HttpsTestServer::untrustedHost), QStringLiteral("/Hub.zip"));
        // "/hop" answers with a 302 to "/Hub.zip" on the untrusted host; the success case that
        // uses it still expects the install to complete.
        server.server().Get("/hop", [elsewhere](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(elsewhere, 302);
        });
        // From here on install treats destination as the running app's bundle; TearDown clears the
        // override with std::nullopt.
        Platform::MainBundle::setPathForTesting(destination);
        // TMPDIR is saved and then replaced, so every work file lands under folder and TearDown
        // can put the old value back.
        oldTmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temporary()));
    }
    void TearDown() override {
        qputenv("TMPDIR", oldTmpdir);
        Platform::MainBundle::setPathForTesting(std::nullopt);
    }

    QString temporary() const { return folder.filePath(QStringLiteral("tmp")); }
    QString marker() const { return folder.filePath(QStringLiteral("reopened")); }
    // For example, with temporary() "/f/tmp" and pid 4242 this gives "/f/tmp/hub-update-4242";
    // getpid() is whichever process calls it, so a forked child gets its own path.
    QString workDirectory() const {
        return QStringLiteral("%1/%2-%3").arg(temporary(), temporaryName).arg(::getpid());
    }
    // The script text contains its copy label, so this reveals whether the old or the new
    // executable is in place.
    QByteArray copyInPlace() const { return readBytes(destination + QStringLiteral("/Contents/MacOS/Hub")); }

    // Each call builds in a fresh "source-N" folder, counted by made, so several archives in one
    // test never share files; the zip holds Hub.app at its top level.
    QByteArray zippedApp(const BundleSpec& spec, Signer signer = Signer::team) {
        const QString source = folder.filePath(QStringLiteral("source-%1").arg(++made));
        const QString app = TestSupport::makeSignedBundle(source, QStringLiteral("Hub.app"), spec, signer);
        return zipOf(source + QStringLiteral(".zip"),
                     [&](TestSupport::ZipWriter& zip) { zip.addTree(app, "Hub.app"); });
    }
    // The writer lives in an inner block, so it is finished and out of scope before the archive is
    // read back into memory.
    static QByteArray zipOf(const QString& path, const std::function<void(TestSupport::ZipWriter&)>& fill) {
        {
            TestSupport::ZipWriter zip(path);
            fill(zip);
            zip.finish();
        }
        return readBytes(path);
    }

    // The handler holds its own copy of the bytes and may outlive the caller's array; requests is
    // atomic because httplib calls handlers on its own threads.
    void serve(const char* path, const QByteArray& bytes) {
        server.server().Get(path, [this, bytes](const httplib::Request&, httplib::Response& response) {
            ++requests;
            response.set_content(bytes.constData(), size_t(bytes.size()), "application/zip");
        });
    }

    TemporaryFolder folder;
    HttpsTestServer server;
    Platform::UrlSession::Configuration configuration;
    std::unique_ptr<Platform::UrlSession> session;
    QString destination;
    QByteArray archive;
    QByteArray oldTmpdir;
    // Counts hits on every path registered through serve(); the translocation test expects zero.
    std::atomic<int> requests{0};
    int made = 0;
};

// --- success: run in a child process that then exits, so the swap script can go on ----------

// The child: this test program started again with only OneShotUpdateChild selected.
TEST(OneShotUpdateChild, Installs) {
    // Without the variable this is an ordinary run of the whole program, where the child test has
    // nothing to do.
    const QByteArray settings = qgetenv("KELVO_ONE_SHOT_CHILD");
    if (settings.isEmpty())
        GTEST_SKIP() << "runs only as the child of OneShotUpdateInstalls";
    // Seven fields, in the order the parent joins them: destination, URL, checksum ("-" for none),
    // document (empty for none), anchors file, extra CA file and the space-joined connectTo list.
    const QStringList fields = QString::fromUtf8(settings).split(QLatin1Char('\n'));
    ASSERT_EQ(fields.size(), 7);
    QFile anchors(fields[4]);
    ASSERT_TRUE(anchors.open(QIODevice::ReadOnly));
    // The child trusts the test root read from the file the parent wrote, so the served archive's
    // signature can be checked in this separate process.
    Platform::CodeSignature::setTrustAnchorsForTesting(anchors.readAll());
    Platform::MainBundle::setPathForTesting(fields[0]);
    // Rebuilt from the parent's configuration, so the child reaches the same loopback server and
    // accepts its certificate.
    Platform::UrlSession::Configuration configuration;
    configuration.extraCaFile = fields[5];
    configuration.connectTo = fields[6].split(QLatin1Char(' '));
    Platform::UrlSession session(configuration);
    // Only "-" means no checksum; an empty field is passed as a present but empty checksum.
    const std::optional<QString> sha =
        fields[2] == QLatin1String("-") ? std::nullopt : std::optional(fields[2]);
    const std::optional<QString> document = fields[3].isEmpty() ? std::nullopt : std::optional(fields[3]);
    // The child passes once install returns without throwing; the parent then checks the swap that
    // happens after this process exits.
    install(QStringLiteral("2.0"), QUrl(fields[1]), sha, session, defaultTeamID(), temporaryName, document);
}

struct InstallCase {
    const char* name;
    const char* path;
    /// "-": no checksum; "": an empty one; "upper": the archive's digest in upper case.
    const char* sha;
    bool withDocument;
};

void PrintTo(const InstallCase& c, std::ostream* os) {
    *os << c.name << ", " << c.path << ", checksum \"" << c.sha << '"'
        << (c.withDocument ? ", with a document" : "");
}

class OneShotUpdateInstalls : public OneShotUpdate, public ::testing::WithParamInterface<InstallCase> {};

// Each case runs the install in a child process, then checks the swapped executable, the single
// bundle in Apps, the removed work files and the arguments the new copy was reopened with.
TEST_P(OneShotUpdateInstalls, SwapsAfterTheProcessEndsAndReopensTheNewCopy) {
    const InstallCase c = GetParam();
    const QString anchors = folder.filePath(QStringLiteral("anchors.pem"));
    {
        QFile file(anchors);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(TestSupport::testRootPem());
    }
    // "upper" becomes the archive's hex digest in upper case; every other value, "-" and ""
    // included, is sent unchanged.
    const QString sha = QString::fromLatin1(c.sha) == QLatin1String("upper") ? hexDigest(archive).toUpper()
                                                                             : QString::fromLatin1(c.sha);
    // The document is never created; its path contains a space, so the marker shows whether it
    // reached the new copy as one argument.
    const QString document = c.withDocument ? folder.filePath(QStringLiteral("Read Me.md")) : QString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temporary());
    environment.insert(QStringLiteral("KELVO_ONE_SHOT_CHILD"),
                       QStringList{destination, downloadUrl(c.path).toString(), sha, document, anchors,
                                   configuration.extraCaFile, configuration.connectTo.join(QLatin1Char(' '))}
                           .join(QLatin1Char('\n')));
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.setProcessEnvironment(environment);
    // Starts this same test binary with a filter that selects only the child test, so it runs
    // alone with the environment above.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=OneShotUpdateChild.*")});
    // The child has up to 60 seconds; it must then have exited normally with code 0 before any
    // swap is checked.
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(child.exitCode(), 0);

    // The script removes the work directory and itself, and reopens the app in every case.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(marker()); }, 20000));
    // Lists every entry in the temporary folder whose name contains "hub-update", whether
    // directory or script.
    const auto updateFiles = [&] { return entriesOf(temporary()).filter(temporaryName); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return updateFiles().isEmpty(); }, 20000))
        << updateFiles().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(copyInPlace().contains("new"));
    // Apps must hold exactly the one bundle, with no backup or second copy left beside it.
    EXPECT_EQ(entriesOf(folder.filePath(QStringLiteral("Apps"))),
              QStringList{QStringLiteral("Kelvo Hub.app")});
    // The script prints its label and then each argument on its own line; with document "/f/Read
    // Me.md" the marker reads "new\n/f/Read Me.md\n".
    const QString expected =
        c.withDocument ? QStringLiteral("new\n%1\n").arg(document) : QStringLiteral("new\n");
    EXPECT_EQ(QString::fromUtf8(readBytes(marker())), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, OneShotUpdateInstalls,
                         ::testing::Values(InstallCase{"noChecksum", "/Hub.zip", "-", false},
                                           InstallCase{"emptyChecksumRedirectToAnyHostWithDocument", "/hop",
                                                       "", true},
                                           InstallCase{"upperCaseChecksum", "/Hub.zip", "upper", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- failures: nothing is started and the work directory stays ------------------------------

struct FailureCase {
    // Failure cases are named, and their names become the test suffixes.
    const char* name;
    /// Serves what the case needs and returns its URL path.
    std::function<const char*(OneShotUpdate&)> arrange;
    /// The published digest; nothing or empty means no test.
    std::optional<QString> sha;
    QString version;
    // The KelvoSelfUpdaterError code that install must throw for the case.
    KelvoSelfUpdaterError expected;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name << ", version " << c.version.toStdString();
}

class OneShotUpdateFails : public OneShotUpdate, public ::testing::WithParamInterface<FailureCase> {};

// Plants a stale file in this process's work directory, runs install in-process, and expects the
// chosen error with the app unchanged.
TEST_P(OneShotUpdateFails, LeavesTheWorkDirectoryAndTheAppAlone) {
    const FailureCase& c = GetParam();
    // A leftover from an earlier attempt by a process with this identifier is removed first.
    ASSERT_TRUE(QDir().mkpath(workDirectory()));
    QFile stale(workDirectory() + QStringLiteral("/stale"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    // Snapshot of the installed executable, compared after the failure to show the app was not
    // touched.
    const QByteArray before = copyInPlace();
    // arrange may register extra handlers on the fixture before returning the path to request.
    const char* path = c.arrange(*this);
    try {
        install(c.version, downloadUrl(path), c.sha, *session, defaultTeamID(), temporaryName, std::nullopt);
        FAIL() << "expected a failure";
    } catch (const Kelvo::CaseError<KelvoSelfUpdaterError>& error) {
        EXPECT_EQ(error.code(), c.expected) << error.what();
    }
    // After the failure the temporary folder holds exactly the work directory, recreated without
    // the stale file.
    EXPECT_EQ(entriesOf(temporary()), QStringList{QFileInfo(workDirectory()).fileName()});
    EXPECT_FALSE(QFileInfo::exists(workDirectory() + QStringLiteral("/stale")));
    struct stat work;
    // lstat examines the path itself, so a symbolic link there would not be followed; masking with
    // 07777 also catches setuid, setgid and sticky bits.
    ASSERT_EQ(::lstat(QFile::encodeName(workDirectory()).constData(), &work), 0);
    EXPECT_EQ(work.st_mode & 07777, 0700u) << "the work directory is private";
    EXPECT_EQ(copyInPlace(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneShotUpdateFails,
    ::testing::Values(
        FailureCase{"notFound404", [](OneShotUpdate&) { return "/missing.zip"; }, std::nullopt,
                    QStringLiteral("2.0"), KelvoSelfUpdaterError::download},
        FailureCase{"checksumDiffers", [](OneShotUpdate&) { return "/Hub.zip"; },
                    QString(64, QLatin1Char('0')), QStringLiteral("2.0"), KelvoSelfUpdaterError::checksum},
        FailureCase{"noAppInArchive",
                    [](OneShotUpdate& t) {
                        t.serve("/NoApp.zip",
                                OneShotUpdate::zipOf(t.folder.filePath(QStringLiteral("noapp.zip")),
                                                     [](TestSupport::ZipWriter& zip) {
                                                         zip.addFile("Hub.APP/readme.txt", "x");
                                                         zip.addFile("readme.txt", "x");
                                                     }));
                        return "/NoApp.zip";
                    },
                    QString(), QStringLiteral("2.0"), KelvoSelfUpdaterError::notFound},
        FailureCase{"unreadableArchive",
                    [](OneShotUpdate& t) {
                        // 30 bytes of text repeated 100 times gives a 3000-byte body with no zip
                        // structure.
                        t.serve("/Garbage.zip", QByteArray("this is not an archive at all\n").repeated(100));
                        return "/Garbage.zip";
                    },
                    QString(), QStringLiteral("2.0"), KelvoSelfUpdaterError::unpack},
        FailureCase{"otherTeam",
                    [](OneShotUpdate& t) {
                        // A bare spec with no script, since only the signer matters in this case.
                        BundleSpec spec;
                        spec.bundleID = hubID;
                        spec.version = QStringLiteral("2.0");
                        t.serve("/Other.zip", t.zippedApp(spec, Signer::otherTeam));
                        return "/Other.zip";
                    },
                    QString(), QStringLiteral("2.0"), KelvoSelfUpdaterError::badSignature},
        FailureCase{"otherVersion", [](OneShotUpdate&) { return "/Hub.zip"; }, QString(),
                    QStringLiteral("3.0"), KelvoSelfUpdaterError::wrongApp}),
    [](const auto& info) { return std::string(info.param.name); });

// The temporary folder may be shared with other users: a work directory left there that
// this user cannot remove is never used, and nothing is downloaded into it.
TEST_F(OneShotUpdate, AWorkDirectoryThatCannotBeRemovedIsNeverUsed) {
    // Switching to another user ID later on needs the superuser.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser to act as another user";
    // folder becomes traversable by everyone, tmp world-writable and sticky like a shared
    // temporary folder, and Apps writable, so the other user can reach every path involved.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(temporary()).constData(), 01777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder.filePath(QStringLiteral("Apps"))).constData(), 0777), 0);
    // The child plants the directory as the superuser and then runs install as another user; the
    // parent only reads its exit status.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another user's folder at the path this process will use, open to everyone.
        const QByteArray planted = QFile::encodeName(workDirectory());
        // chmod follows mkdir so the umask cannot narrow the mode; the group is dropped before the
        // user, because after setuid the process could no longer change its group. Code 2 marks a
        // setup failure.
        if (::mkdir(planted.constData(), 0777) != 0 || ::chmod(planted.constData(), 0777) != 0 ||
            ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        // Only std::system_error counts as a pass; any other exception, or a normal return, leads
        // to exit code 1.
        try {
            install(QStringLiteral("2.0"), downloadUrl("/missing.zip"), std::nullopt, *session,
                    defaultTeamID(), temporaryName, std::nullopt);
        } catch (const std::system_error&) {
            ::_exit(0);
        } catch (...) {
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A bundle path inside an "AppTranslocation" folder must be refused as readOnlyLocation before any
// request is made or any temporary file is created.
TEST_F(OneShotUpdate, TranslocatedAppIsRefusedBeforeAnythingIsDownloaded) {
    const QString translocated = folder.filePath(QStringLiteral("AppTranslocation/ABC/d"));
    ASSERT_TRUE(QDir().mkpath(translocated));
    const QString moved = translocated + QStringLiteral("/Kelvo Hub.app");
    ASSERT_TRUE(QDir().rename(destination, moved));
    Platform::MainBundle::setPathForTesting(moved);
    try {
        install(QStringLiteral("2.0"), downloadUrl("/Hub.zip"), std::nullopt, *session, defaultTeamID(),
                temporaryName, std::nullopt);
        FAIL() << "expected readOnlyLocation";
    } catch (const Kelvo::CaseError<KelvoSelfUpdaterError>& error) {
        EXPECT_EQ(error.code(), KelvoSelfUpdaterError::readOnlyLocation);
    }
    // Zero requests shows the refusal happened before the download began.
    EXPECT_EQ(requests.load(), 0);
    EXPECT_TRUE(entriesOf(temporary()).isEmpty());
}

} // namespace
