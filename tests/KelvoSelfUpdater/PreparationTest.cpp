/*
 * Tests the preparation stage of a managed install: verifyArchiveChecksum, which hashes a file
 * chunk by chunk with an optional stop token, and prepareManagedApp, which downloads, verifies and
 * unpacks an app into a fresh work directory and returns a KelvoPreparedApp. The Preparation
 * fixture serves a signed sample app from loopback under the build's trusted hosts, adds redirect,
 * untrusted and no-length handlers, and moves TMPDIR into a private folder. That lets each test
 * assert exactly what is left there: release.zip and unpacked on success, nothing after any
 * failure or cancellation. Parameterised suites cover refused arguments, download errors,
 * cancellation at hooked steps and verification failures, each with its expected error code.
 * TearDown clears the step hook, TMPDIR and the system-version override.
 */
#include "KelvoSelfUpdater/KelvoSelfUpdater.h"
#include "KelvoSelfUpdater/ManagedInstallation.h"
#include "support/FileHelpers.h"

#include "KelvoBuildConfig.h"
#include "Platform/SystemVersion.h"
#include "Platform/UrlSession.h"
#include "support/HttpsTestServer.h"
#include "support/SignedBundles.h"
#include "support/TemporaryFolder.h"
#include "support/ZipWriter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <system_error>

namespace {

using namespace KelvoSelfUpdater;
using namespace TestSupport;
using TestSupport::Signer;

// The bundle ID and version built into every sample archive, and passed to prepareManagedApp by
// default.
const QString sampleID = QStringLiteral("labs.kelvo.sample");
const QString sampleVersion = QStringLiteral("2.0");

// --- verifyArchiveChecksum ----------------------------------------------------------------

class ArchiveChecksum : public ::testing::Test {
protected:
    // 3 MiB plus 17 bytes of 'k', with one differing byte that opens the second chunk, so the
    // content is not uniform across chunk boundaries.
    void SetUp() override {
        // Three full 1 MiB chunks and a partial one.
        content = QByteArray(3 * 1024 * 1024 + 17, 'k');
        content[1024 * 1024] = 'X';
        ASSERT_TRUE(writeBytes(file(), content));
    }
    QString file() const { return folder.filePath(QStringLiteral("release.zip")); }

    TemporaryFolder folder;
    QByteArray content;
};

// The same digest must be accepted in lower and in upper case.
TEST_F(ArchiveChecksum, AcceptsTheDigestInEitherCase) {
    EXPECT_NO_THROW(verifyArchiveChecksum(file(), hexDigest(content)));
    EXPECT_NO_THROW(verifyArchiveChecksum(file(), hexDigest(content).toUpper()));
}

// Changing only the final byte, in the short last chunk, still has to yield the checksum error.
TEST_F(ArchiveChecksum, RefusesADigestOfOtherBytes) {
    QByteArray other = content;
    other[other.size() - 1] = 'j';
    try {
        verifyArchiveChecksum(file(), hexDigest(other));
        FAIL() << "expected a checksum error";
    } catch (const Kelvo::CaseError<KelvoSelfUpdaterError>& error) {
        EXPECT_EQ(error.code(), KelvoSelfUpdaterError::checksum);
    }
}

// A missing file raises std::system_error rather than a KelvoSelfUpdaterError.
TEST_F(ArchiveChecksum, MissingFileThrowsTheFileSystemError) {
    EXPECT_THROW(verifyArchiveChecksum(folder.filePath(QStringLiteral("none.zip")), hexDigest(content)),
                 std::system_error);
}

// The stop is requested before the call, so the first chunk's test throws; the empty file then
// shows that the test runs only per chunk, because it succeeds with the same stopped token.
TEST_F(ArchiveChecksum, CancellationIsTestedBeforeEachChunkIsDigested) {
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(verifyArchiveChecksum(file(), hexDigest(content), stop.get_token()),
                 Kelvo::CancellationError);
    // An empty file yields no chunk, so no cancellation test is reached.
    const QString empty = folder.filePath(QStringLiteral("empty.zip"));
    ASSERT_TRUE(writeBytes(empty, {}));
    EXPECT_NO_THROW(verifyArchiveChecksum(empty, hexDigest({}), stop.get_token()));
}

QUrl downloadUrl(const char* path) {
    return HttpsTestServer::url(QString::fromLatin1(KelvoBuildConfig::downloadHost),
                                QString::fromLatin1(path));
}

// --- prepareManagedApp --------------------------------------------------------------------

// A signed sample app zipped and served from the maker's hosts on loopback, and a private
// temporary folder standing in for the user's, so that "nothing left" can be checked.
class Preparation : public ::testing::Test {
public:
    // Builds the fixture: the session, the signed sample archive and its digest, the handlers, and
    // a private TMPDIR that TearDown restores.
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(temporary()));
        session = std::make_unique<Platform::UrlSession>(server.sessionConfiguration());
        archive = zippedApp(BundleSpec{.bundleID = sampleID, .version = sampleVersion});
        sha256 = hexDigest(archive);
        serve("/App.zip", archive);
        // "/hop" redirects to "/App.zip" on the audio host, which the success case treats as
        // trusted.
        redirect("/hop", KelvoBuildConfig::audioHost, "/App.zip");
        // "/evil-hop" redirects to the untrusted host; the handler below serves a valid archive
        // there, so only the host check can stop it.
        redirect("/evil-hop", HttpsTestServer::untrustedHost, "/Untrusted.zip");
        // The one loopback server answers for every host name, so the Host header is what tells
        // whether the untrusted name was actually contacted.
        server.server().Get(
            "/Untrusted.zip", [this](const httplib::Request& request, httplib::Response& response) {
                if (request.get_header_value("Host").starts_with(HttpsTestServer::untrustedHost))
                    ++untrustedRequests;
                response.set_content(archive.constData(), size_t(archive.size()), "application/zip");
            });
        // Chunked transfer sends no Content-Length, so no download fraction can be worked out;
        // ServerWithoutLengthReportsNoProgress relies on this.
        server.server().Get("/NoLength.zip", [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider(
                "application/zip", [this](size_t offset, httplib::DataSink& sink) {
                    // Sends at most 64 KiB per call; for a 150000-byte archive that is 65536,
                    // 65536 and 18928 bytes, then size 0 ends the stream.
                    const size_t size = std::min<size_t>(64 * 1024, size_t(archive.size()) - offset);
                    if (size > 0)
                        sink.write(archive.constData() + offset, size);
                    else
                        sink.done();
                    // Returning true keeps the provider going; returning false would abort the
                    // response.
                    return true;
                });
        });
        oldTmpdir = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temporary()));
    }
    // The hook is reset so that a cancelling hook from one test cannot fire in a later one.
    void TearDown() override {
        ManagedInstallation::setPreparationStepHookForTesting({});
        qputenv("TMPDIR", oldTmpdir);
        Platform::SystemVersion::setCurrentForTesting(std::nullopt);
    }

    QString temporary() const { return folder.filePath(QStringLiteral("tmp")); }

    // With sign false the bundle is built unsigned, which the "unsigned" verification case needs.
    QByteArray zippedApp(const BundleSpec& spec, Signer signer = Signer::team, bool sign = true) {
        const QString source = folder.filePath(QStringLiteral("source-%1").arg(++made));
        const QString app =
            sign ? TestSupport::makeSignedBundle(source, QStringLiteral("Sample.app"), spec, signer)
                 : TestSupport::makeBundle(source, QStringLiteral("Sample.app"), spec);
        const QString zip = source + QStringLiteral(".zip");
        TestSupport::ZipWriter writer(zip);
        writer.addTree(app, "Sample.app");
        writer.finish();
        return readBytes(zip);
    }

    void serve(const char* path, const QByteArray& bytes) {
        server.server().Get(path, [bytes](const httplib::Request&, httplib::Response& response) {
            response.set_content(bytes.constData(), size_t(bytes.size()), "application/zip");
        });
    }
    void redirect(const char* path, const QString& host, const char* target) {
        const std::string location = HttpsTestServer::location(host, QString::fromLatin1(target));
        server.server().Get(path, [location](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(location, 302);
        });
    }

    // Wraps prepareManagedApp with the sample's ID and version as defaults; each progress fraction
    // is appended under progressMutex, and reported() copies under the same lock.
    KelvoPreparedApp prepare(const QUrl& url, const QString& sha, std::stop_token stop = {},
                             const QString& version = sampleVersion, const QString& bundleID = sampleID) {
        return prepareManagedApp(
            version, url, sha, bundleID, *session,
            [this](double fraction) {
                std::lock_guard lock(progressMutex);
                progress.append(fraction);
            },
            stop);
    }

    QList<double> reported() {
        std::lock_guard lock(progressMutex);
        return progress;
    }

    // Checks the one success layout: a single "kelvo-apps-" entry followed by an upper-case UUID,
    // holding only release.zip (byte-identical to the served archive) and unpacked/Sample.app,
    // with the sample's ID and version.
    void expectPreparedIn(const KelvoPreparedApp& prepared) {
        const QStringList left = entriesOf(temporary());
        ASSERT_EQ(left.size(), 1) << left.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(left.first().contains(QRegularExpression(
            QStringLiteral("^kelvo-apps-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))))
            << left.first().toStdString();
        EXPECT_EQ(prepared.directory(), QDir(temporary()).filePath(left.first()));
        EXPECT_EQ(entriesOf(prepared.directory()),
                  (QStringList{QStringLiteral("release.zip"), QStringLiteral("unpacked")}));
        EXPECT_EQ(prepared.app(), prepared.directory() + QStringLiteral("/unpacked/Sample.app"));
        EXPECT_EQ(readBytes(prepared.directory() + QStringLiteral("/release.zip")), archive);
        EXPECT_EQ(prepared.bundleID(), sampleID);
        EXPECT_EQ(prepared.version(), sampleVersion);
    }

    TemporaryFolder folder;
    HttpsTestServer server;
    std::unique_ptr<Platform::UrlSession> session;
    QByteArray archive;
    QString sha256;
    QByteArray oldTmpdir;
    int made = 0;
    std::mutex progressMutex;
    QList<double> progress;
    // Counts only requests whose Host header names the untrusted host.
    std::atomic<int> untrustedRequests{0};
};

struct SuccessCase {
    const char* name;
    const char* path;
    bool upperCaseSha;
};

void PrintTo(const SuccessCase& c, std::ostream* os) {
    *os << c.name << ", " << c.path << (c.upperCaseSha ? " with an upper-case checksum" : "");
}

class PreparationSucceeds : public Preparation, public ::testing::WithParamInterface<SuccessCase> {};

// Progress must be non-empty and non-decreasing, start above zero and end at exactly 1.0.
TEST_P(PreparationSucceeds, LeavesExactlyTheArchiveAndTheUnpackedApp) {
    const QString sha = GetParam().upperCaseSha ? sha256.toUpper() : sha256;
    const KelvoPreparedApp prepared = prepare(downloadUrl(GetParam().path), sha);
    expectPreparedIn(prepared);
    const QList<double> fractions = reported();
    ASSERT_FALSE(fractions.isEmpty());
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_GT(fractions.first(), 0.0);
    EXPECT_EQ(fractions.last(), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreparationSucceeds,
                         ::testing::Values(SuccessCase{"direct", "/App.zip", false},
                                           SuccessCase{"upperCaseChecksum", "/App.zip", true},
                                           SuccessCase{"redirectBetweenTrustedHosts", "/hop", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A response without a length still prepares the app, but the callback is never called.
TEST_F(Preparation, ServerWithoutLengthReportsNoProgress) {
    const KelvoPreparedApp prepared = prepare(downloadUrl("/NoLength.zip"), sha256);
    expectPreparedIn(prepared);
    EXPECT_TRUE(reported().isEmpty());
}

struct RefusedArgumentCase {
    const char* name;
    QUrl url;
    QString sha;
};

void PrintTo(const RefusedArgumentCase& c, std::ostream* os) {
    *os << c.name << ", " << c.url.toString().toStdString();
}

class PreparationRefusesArguments : public Preparation,
                                    public ::testing::WithParamInterface<RefusedArgumentCase> {};

// Each bad argument must fail as invalidRelease before the temporary folder gets any entry.
TEST_P(PreparationRefusesArguments, AsAnInvalidReleaseBeforeCreatingAnything) {
    const RefusedArgumentCase c = GetParam();
    // Only a null sha is replaced with the real digest; QStringLiteral("") is empty but not null,
    // so shaEmpty is sent as an empty string.
    const QString sha = c.sha.isNull() ? sha256 : c.sha;
    try {
        prepare(c.url, sha);
        FAIL() << "expected invalidRelease";
    } catch (const Kelvo::CaseError<KelvoManagedInstallError>& error) {
        EXPECT_EQ(error.code(), KelvoManagedInstallError::invalidRelease);
    }
    EXPECT_TRUE(entriesOf(temporary()).isEmpty());
}

// A well-formed 64-character hex digest, so the URL cases fail only because of their URL.
const QString validSha = QString(64, QLatin1Char('a'));

// Digests of the wrong length, with a non-hex letter, a space or a full-width digit, then a plain
// http URL and an HTTPS URL on the untrusted host.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreparationRefusesArguments,
    ::testing::Values(
        RefusedArgumentCase{"sha63", downloadUrl("/App.zip"), QString(63, QLatin1Char('a'))},
        RefusedArgumentCase{"sha65", downloadUrl("/App.zip"), QString(65, QLatin1Char('a'))},
        RefusedArgumentCase{"shaEmpty", downloadUrl("/App.zip"), QStringLiteral("")},
        RefusedArgumentCase{"shaNonHex", downloadUrl("/App.zip"),
                            QString(63, QLatin1Char('a')) + QLatin1Char('g')},
        RefusedArgumentCase{"shaSpace", downloadUrl("/App.zip"),
                            QString(63, QLatin1Char('a')) + QLatin1Char(' ')},
        RefusedArgumentCase{"shaFullWidthDigit", downloadUrl("/App.zip"),
                            QString(63, QLatin1Char('a')) + QChar(0xFF10)},
        RefusedArgumentCase{"plainHttp", QUrl(QStringLiteral("http://download.kelvolabs.example/App.zip")),
                            validSha},
        RefusedArgumentCase{"untrustedHost",
                            HttpsTestServer::url(QString::fromLatin1(HttpsTestServer::untrustedHost),
                                                 QStringLiteral("/App.zip")),
                            validSha}),
    [](const auto& info) { return std::string(info.param.name); });

struct DownloadFailureCase {
    const char* name;
    const char* path;
};

void PrintTo(const DownloadFailureCase& c, std::ostream* os) {
    *os << c.name << ", " << c.path;
}

class PreparationDownloadFails : public Preparation,
                                 public ::testing::WithParamInterface<DownloadFailureCase> {};

// A 404 and a redirect to the untrusted host both surface as the download error and leave the
// temporary folder empty.
TEST_P(PreparationDownloadFails, WithTheDownloadErrorAndLeavesNothing) {
    try {
        prepare(downloadUrl(GetParam().path), sha256);
        FAIL() << "expected a download error";
    } catch (const Kelvo::CaseError<KelvoSelfUpdaterError>& error) {
        EXPECT_EQ(error.code(), KelvoSelfUpdaterError::download);
    }
    EXPECT_TRUE(entriesOf(temporary()).isEmpty())
        << entriesOf(temporary()).join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, PreparationDownloadFails,
                         ::testing::Values(DownloadFailureCase{"notFound", "/missing.zip"},
                                           DownloadFailureCase{"redirectToUntrustedHost", "/evil-hop"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The redirect must be refused without following it: the untrusted handler sees no request and no
// work directory is left.
TEST_F(Preparation, AnUntrustedRedirectTargetIsNeverContacted) {
    EXPECT_THROW(prepare(downloadUrl("/evil-hop"), sha256), Kelvo::CaseError<KelvoSelfUpdaterError>);
    EXPECT_EQ(untrustedRequests, 0);
    EXPECT_TRUE(entriesOf(temporary()).isEmpty());
}

// Only status 200 with an https final URL on a trusted host passes; a 302, status 0, a missing
// final URL, http or another host all throw.
TEST(DownloadResponseCheck, AcceptsOnlyStatus200FromATrustedFinalUrl) {
    const QUrl trusted = downloadUrl("/App.zip");
    const struct {
        const char* name;
        int status;
        QUrl finalUrl;
        bool accepted;
    } cases[] = {
        {"trusted", 200, trusted, true},
        {"untrustedFinalUrl", 200, QUrl(QStringLiteral("https://evil.example/App.zip")), false},
        {"plainHttpFinalUrl", 200, QUrl(QStringLiteral("http://%1/App.zip").arg(trusted.host())), false},
        {"noFinalUrl", 200, QUrl(), false},
        {"notFound", 404, trusted, false},
        {"redirect", 302, trusted, false},
        {"notHttp", 0, trusted, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Platform::UrlResponse response;
        response.status = c.status;
        response.finalUrl = c.finalUrl;
        if (c.accepted) {
            EXPECT_NO_THROW(ManagedInstallation::requireTrustedResponse(response));
        } else {
            EXPECT_THROW(ManagedInstallation::requireTrustedResponse(response),
                         Kelvo::CaseError<KelvoSelfUpdaterError>);
        }
    }
}

struct CancellationPointCase {
    const char* name;
    ManagedInstallation::PreparationStep step;
    /// Served at the download URL; without the cancellation, preparation would go on to
    /// report this response's failure, or succeed.
    const char* path;
};

void PrintTo(const CancellationPointCase& c, std::ostream* os) {
    *os << c.name;
}

class PreparationCancelled : public Preparation,
                             public ::testing::WithParamInterface<CancellationPointCase> {};

// The hook is called with each step reached and requests the stop at the chosen one; after a 404
// the stop still wins over the download error.
TEST_P(PreparationCancelled, AfterAStepReportsOnlyTheCancellationAndLeavesNothing) {
    std::stop_source stop;
    const auto step = GetParam().step;
    ManagedInstallation::setPreparationStepHookForTesting([&](ManagedInstallation::PreparationStep reached) {
        if (reached == step)
            stop.request_stop();
    });
    EXPECT_THROW(prepare(downloadUrl(GetParam().path), sha256, stop.get_token()), Kelvo::CancellationError);
    EXPECT_TRUE(entriesOf(temporary()).isEmpty())
        << entriesOf(temporary()).join(QLatin1Char(' ')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreparationCancelled,
    ::testing::Values(CancellationPointCase{"afterABadResponse",
                                            ManagedInstallation::PreparationStep::downloaded, "/missing.zip"},
                      CancellationPointCase{"afterExtraction",
                                            ManagedInstallation::PreparationStep::extracted, "/App.zip"}),
    [](const auto& info) { return std::string(info.param.name); });

// connectTo sends the download host to port 1 on loopback, where the connection is expected to
// fail; the TransportError must come through unwrapped.
TEST_F(Preparation, TransportErrorPassesThroughAndLeavesNothing) {
    const QUrl url = downloadUrl("/App.zip");
    Platform::UrlSession::Configuration unreachable = server.sessionConfiguration();
    unreachable.connectTo = {QStringLiteral("%1:443:127.0.0.1:1").arg(url.host())};
    session = std::make_unique<Platform::UrlSession>(unreachable);
    EXPECT_THROW(prepare(url, sha256), Platform::TransportError);
    EXPECT_TRUE(entriesOf(temporary()).isEmpty());
}

// The stop is requested once the fraction reaches 1.0, after all bytes have arrived, yet the
// result is still a cancellation with nothing left behind.
TEST_F(Preparation, CancelledAsTheDownloadCompletesLeavesNothing) {
    std::stop_source stop;
    const auto cancelAtTheEnd = [&stop](double fraction) {
        if (fraction >= 1.0)
            stop.request_stop();
    };
    EXPECT_THROW(prepareManagedApp(sampleVersion, downloadUrl("/App.zip"), sha256, sampleID, *session,
                                   cancelAtTheEnd, stop.get_token()),
                 Kelvo::CancellationError);
    EXPECT_TRUE(entriesOf(temporary()).isEmpty())
        << entriesOf(temporary()).join(QLatin1Char(' ')).toStdString();
}

struct VerificationFailureCase {
    const char* name;
    /// The bytes served and the digest published for them.
    std::function<std::pair<QByteArray, QString>(Preparation&)> archive;
    QString version;
    QString bundleID;
    // A predicate rather than a single code, because the expected errors come from both
    // KelvoSelfUpdaterError and KelvoManagedInstallError.
    std::function<bool(const std::exception_ptr&)> matches;
};

void PrintTo(const VerificationFailureCase& c, std::ostream* os) {
    *os << c.name << ", expecting " << c.bundleID.toStdString() << ' ' << c.version.toStdString();
}

// Turns one code of either enum into such a predicate via Kelvo::isError.
template <typename E> std::function<bool(const std::exception_ptr&)> caseOf(E code) {
    return [code](const std::exception_ptr& error) { return Kelvo::isError(error, code); };
}

class PreparationVerificationFails : public Preparation,
                                     public ::testing::WithParamInterface<VerificationFailureCase> {};

// The system version is fixed at 14.5.0, so a bundle that requires 15 is unsupported no matter
// which machine runs the test.
TEST_P(PreparationVerificationFails, WithTheStepsErrorAndRemovesTheWorkDirectory) {
    const VerificationFailureCase& c = GetParam();
    const auto [bytes, published] = c.archive(*this);
    serve("/Candidate.zip", bytes);
    Platform::SystemVersion::setCurrentForTesting(Platform::SystemVersion{14, 5, 0});
    std::exception_ptr error;
    try {
        prepare(downloadUrl("/Candidate.zip"), published, {}, c.version, c.bundleID);
    } catch (...) {
        error = std::current_exception();
    }
    ASSERT_TRUE(error) << "expected a failure";
    EXPECT_TRUE(c.matches(error)) << Kelvo::describe(error).toStdString();
    EXPECT_TRUE(entriesOf(temporary()).isEmpty())
        << entriesOf(temporary()).join(QLatin1Char(' ')).toStdString();
}

// Pairs the bytes with their own digest, so the checksum passes and a later step must fail.
std::pair<QByteArray, QString> published(const QByteArray& bytes) {
    return {bytes, hexDigest(bytes)};
}

std::pair<QByteArray, QString> sampleArchive(Preparation& t) {
    return published(t.zippedApp(BundleSpec{.bundleID = sampleID, .version = sampleVersion}));
}

// Covers a flipped byte, a "../" entry, a name that is not UTF-8, an unsigned bundle, another
// team, another bundle ID, version "2.0.0" against the built "2.0", and a minimum system of 15.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreparationVerificationFails,
    ::testing::Values(
        VerificationFailureCase{"checksumDiffersInOneByte",
                                [](Preparation& t) {
                                    QByteArray damaged = t.archive;
                                    // XOR with 0x01 flips the lowest bit of the middle byte; the
                                    // digest is still that of the original archive.
                                    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x01);
                                    return std::pair{damaged, hexDigest(t.archive)};
                                },
                                sampleVersion, sampleID, caseOf(KelvoSelfUpdaterError::checksum)},
        VerificationFailureCase{"unsafeListing",
                                [](Preparation& t) {
                                    const QString zip = t.folder.filePath(QStringLiteral("unsafe.zip"));
                                    TestSupport::ZipWriter writer(zip);
                                    writer.addFile("Sample.app/Contents/Info.plist", "<plist/>");
                                    // The entry name climbs out of the unpack folder, so the
                                    // listing must be refused as unsafeArchive.
                                    writer.addFile("../escape", "x");
                                    writer.finish();
                                    return published(readBytes(zip));
                                },
                                sampleVersion, sampleID, caseOf(KelvoManagedInstallError::unsafeArchive)},
        VerificationFailureCase{
            "nameThatIsNotUtf8",
            [](Preparation& t) {
                const QString zip = t.folder.filePath(QStringLiteral("latin1.zip"));
                TestSupport::ZipWriter writer(zip);
                writer.addTree(TestSupport::makeSignedBundle(
                                   t.folder.filePath(QStringLiteral("latin1")), QStringLiteral("Sample.app"),
                                   BundleSpec{.bundleID = sampleID, .version = sampleVersion}),
                               "Sample.app");
                // A valid signed bundle plus one file whose name is not valid UTF-8 must still be
                // refused as unsafeArchive.
                writer.addFile("Sample.app/Contents/Resources/caf\xe9.txt", "x");
                writer.finish();
                return published(readBytes(zip));
            },
            sampleVersion, sampleID, caseOf(KelvoManagedInstallError::unsafeArchive)},
        VerificationFailureCase{"unsigned",
                                [](Preparation& t) {
                                    return published(t.zippedApp(
                                        BundleSpec{.bundleID = sampleID, .version = sampleVersion},
                                        Signer::team, false));
                                },
                                sampleVersion, sampleID, caseOf(KelvoManagedInstallError::unsafeArchive)},
        VerificationFailureCase{"otherTeam",
                                [](Preparation& t) {
                                    return published(t.zippedApp(
                                        BundleSpec{.bundleID = sampleID, .version = sampleVersion},
                                        Signer::otherTeam));
                                },
                                sampleVersion, sampleID, caseOf(KelvoSelfUpdaterError::badSignature)},
        VerificationFailureCase{"otherBundleID", sampleArchive, sampleVersion,
                                QStringLiteral("labs.kelvo.other"),
                                caseOf(KelvoSelfUpdaterError::badSignature)},
        VerificationFailureCase{"otherVersion", sampleArchive, QStringLiteral("2.0.0"), sampleID,
                                caseOf(KelvoSelfUpdaterError::wrongApp)},
        VerificationFailureCase{
            "newerSystem",
            [](Preparation& t) {
                return published(t.zippedApp(BundleSpec{.bundleID = sampleID,
                                                        .version = sampleVersion,
                                                        .minimumSystem = QVariant(QStringLiteral("15"))}));
            },
            sampleVersion, sampleID, caseOf(KelvoManagedInstallError::unsupportedSystem)}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
