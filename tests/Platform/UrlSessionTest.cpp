/*
 * Runs the URL session against a real HTTPS server on loopback. It covers status, body, headers
 * and redirects from data(); downloads written to temporary files with progress reports and
 * delegate redirect decisions; cancellation through stop tokens; transport failures as
 * TransportError with a plain sentence; and idle, overall and rate-floor time-outs against a
 * trickling server. The fixture points TMPDIR at its own folder in SetUp and restores it in
 * TearDown. That way each test can check that no download file is left behind. The configuration's
 * connectTo entries send the build's host names to the loopback server.
 */
#include "Platform/UrlSession.h"

#include "Platform/Errors.h"
#include "support/HttpsTestServer.h"
#include "support/TemporaryFolder.h"
#include "support/TricklingHttpsServer.h"

#include <KelvoBuildConfig.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <curl/curl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <optional>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Platform;
using namespace std::chrono_literals;

namespace {

const QString webHost = QString::fromUtf8(KelvoBuildConfig::webHost);
const QString downloadHost = QString::fromUtf8(KelvoBuildConfig::downloadHost);
// Used only as a redirect target that the delegate refuses by host.
const QString evilHost = QString::fromUtf8(HttpsTestServer::untrustedHost);

// Returns the value of the first header whose name matches exactly, or an empty array when none
// does. Callers pass lower-case names because the session reports names in lower case.
QByteArray header(const HeaderList& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers) {
        if (key == name)
            return value;
    }
    return {};
}

std::string patternedBody(std::size_t size) {
    std::string body(size, '\0');
    // The pattern depends on both i and i / 251, so a dropped, doubled or reordered chunk changes
    // the content. For example, i = 0 gives 'a' and i = 1 gives 'h' (7 % 26 = 7).
    for (std::size_t i = 0; i < size; ++i)
        body[i] = char('a' + (i * 7 + i / 251) % 26);
    return body;
}

QByteArray fileContents(const QString& path) {
    QFile file(path);
    // A missing or unreadable file reads as empty, so a comparison with a non-empty body fails
    // instead of throwing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Fires once; a waiter gives up after a generous bound so a broken test fails instead of hanging.
class Signal {
public:
    void fire() {
        // call_once lets several handler threads fire; a second set_value would throw.
        std::call_once(once_, [this] { promise_.set_value(); });
    }
    // false means the event did not come within 30 seconds.
    bool wait() const { return future_.wait_for(30s) == std::future_status::ready; }

private:
    std::once_flag once_;
    std::promise<void> promise_;
    // Initialised after promise_, following declaration order, so get_future runs on a constructed
    // promise. A shared future lets more than one thread wait.
    std::shared_future<void> future_ = promise_.get_future().share();
};

/// A real server on loopback, a session that trusts it, and a temporary folder of its own
/// for the session's downloads, so that a leaked temporary file shows.
class UrlSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousTemp_ = qgetenv("TMPDIR");
        // session is already constructed when SetUp runs, so it must pick up TMPDIR at download
        // time. The download tests check that files land in temp.
        qputenv("TMPDIR", temp.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("TMPDIR", previousTemp_); }

    // Hidden files count too, so a dot-named temporary file still shows as a leak.
    QStringList tempFiles() const { return QDir(temp.path()).entryList(QDir::Files | QDir::Hidden); }

    /// Answers GET `path` with one byte, fires `stalledRequestArrived`, and sends nothing more
    /// until the server stops: a request that never completes unless the client gives up.
    void serveStalled(const std::string& path) {
        server.server().Get(path, [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("application/octet-stream",
                                                  [this](std::size_t, httplib::DataSink& sink) {
                                                      // One byte makes the response start, so the client
                                                      // is past the headers and inside the body when the
                                                      // test acts.
                                                      sink.write("x", 1);
                                                      stalledRequestArrived.fire();
                                                      // Blocks the server thread until shutdown. Returning
                                                      // false then ends the response with no more data.
                                                      while (!server.isStopping())
                                                          std::this_thread::sleep_for(10ms);
                                                      return false;
                                                  });
        });
    }

    // Declared before the server, which may still run a handler that fires it.
    Signal stalledRequestArrived;
    // Members are destroyed in reverse order: temp, then session, then server, then the signal. So
    // the server stops while the signal its handlers fire still exists.
    HttpsTestServer server;
    UrlSession session{server.sessionConfiguration()};
    TemporaryFolder temp;

private:
    QByteArray previousTemp_;
};

TEST_F(UrlSessionTest, DataReturnsStatusBodyFinalUrlAndLowerCasedHeaders) {
    server.server().Get("/feed.json", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("X-Kelvo-Feed", "Latest");
        response.set_content(R"({"version":"1.2.0"})", "application/json");
    });
    const QUrl url = HttpsTestServer::url(webHost, "/feed.json?channel=stable");

    const DataResult result = session.data({.url = url});

    EXPECT_EQ(result.response.status, 200);
    // With no redirect, finalUrl equals the request URL, query included.
    EXPECT_EQ(result.response.finalUrl, url);
    EXPECT_EQ(result.body, R"({"version":"1.2.0"})");
    EXPECT_FALSE(result.truncated);
    // The server set this header in mixed case; it is found only under its lower-case name.
    EXPECT_EQ(header(result.response.headers, "x-kelvo-feed"), "Latest");
    EXPECT_EQ(header(result.response.headers, "content-type"), "application/json");
}

TEST_F(UrlSessionTest, PostSendsMethodBodyAndHeaders) {
    std::string method, body, contentType, authorization;
    server.server().Post("/api/auth/refresh",
                         [&](const httplib::Request& request, httplib::Response& response) {
                             method = request.method;
                             body = request.body;
                             contentType = request.get_header_value("Content-Type");
                             authorization = request.get_header_value("Authorization");
                             response.set_content("{}", "application/json");
                         });
    UrlRequest request{
        .url = HttpsTestServer::url(QString::fromUtf8(KelvoBuildConfig::signInHost), "/api/auth/refresh"),
        .method = "POST",
        .headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer t0ken"}},
        .body = R"({"app_id":"kelvoapps"})"};

    // The server answers every mapped host, so the sign-in host reaches the same handler.
    const DataResult result = session.data(request);

    EXPECT_EQ(result.response.status, 200);
    EXPECT_EQ(method, "POST");
    EXPECT_EQ(body, R"({"app_id":"kelvoapps"})");
    EXPECT_EQ(contentType, "application/json");
    EXPECT_EQ(authorization, "Bearer t0ken");
}

class ConnectionReuseTest : public UrlSessionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ConnectionReuseTest, OnlyAKeepingSessionReusesItsConnection) {
    // The client's source port identifies its connection. Equal ports across three transfers mean
    // one reused connection; different ports mean a new connection each time.
    const bool ephemeral = GetParam();
    std::vector<int> clientPorts;
    server.server().Get("/feed.json", [&](const httplib::Request& request, httplib::Response& response) {
        // Transfers run one after another, and data() returns only after the handler answered, so
        // the vector is never touched by two threads at once.
        clientPorts.push_back(request.remote_port);
        response.set_content("{}", "application/json");
    });
    UrlSession tested(server.sessionConfiguration(!ephemeral, ephemeral));

    // The results are discarded; only the ports the server saw matter.
    for (int i = 0; i < 3; ++i)
        tested.data({.url = HttpsTestServer::url(webHost, "/feed.json")});

    ASSERT_EQ(clientPorts.size(), 3u);
    if (ephemeral) {
        EXPECT_NE(clientPorts[0], clientPorts[1]);
        EXPECT_NE(clientPorts[1], clientPorts[2]);
    } else {
        EXPECT_EQ(clientPorts[0], clientPorts[1]);
        EXPECT_EQ(clientPorts[1], clientPorts[2]);
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, ConnectionReuseTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Ephemeral" : "Keeping"; });

struct DataRedirectCase {
    const char* name;
    bool ephemeral;
    int redirectStatus;
    QByteArray method;
    int expectedStatus;
    const char* expectedFinalPath;
    // Left null when the session is expected to return the redirect itself without asking the
    // target.
    const char* expectedMethodAtTarget; // nullptr: the target is never asked
};

void PrintTo(const DataRedirectCase& c, std::ostream* os) {
    *os << c.name;
}

class DataRedirectTest : public UrlSessionTest, public ::testing::WithParamInterface<DataRedirectCase> {};

TEST_P(DataRedirectTest, FollowsBySessionPolicy) {
    const DataRedirectCase& c = GetParam();
    const std::string target = HttpsTestServer::location(webHost, "/new");
    server.server().Get("/old", [&](const httplib::Request&, httplib::Response& r) {
        r.set_redirect(target, c.redirectStatus);
    });
    // POST /old redirects too, so a case whose method stays POST reaches a handler.
    server.server().Post("/old", [&](const httplib::Request&, httplib::Response& r) {
        r.set_redirect(target, c.redirectStatus);
    });
    std::string methodAtTarget, bodyAtTarget;
    // One handler serves GET and POST at the target and records which method and body arrived.
    const auto answer = [&](const httplib::Request& request, httplib::Response& response) {
        methodAtTarget = request.method;
        bodyAtTarget = request.body;
        response.set_content("moved here", "text/plain");
    };
    server.server().Get("/new", answer);
    server.server().Post("/new", answer);
    UrlSession tested(server.sessionConfiguration(!c.ephemeral, c.ephemeral));
    // The start is on the download host and the target on the web host, so the final URL's host
    // shows whether the hop was followed.
    const QUrl start = HttpsTestServer::url(downloadHost, "/old");

    const DataResult result = tested.data({.url = start, .method = c.method, .body = "payload"});

    EXPECT_EQ(result.response.status, c.expectedStatus);
    EXPECT_EQ(result.response.finalUrl.path(), QString::fromUtf8(c.expectedFinalPath));
    if (c.expectedMethodAtTarget) {
        EXPECT_EQ(result.response.finalUrl.host(), webHost);
        EXPECT_EQ(result.body, "moved here");
        EXPECT_EQ(methodAtTarget, c.expectedMethodAtTarget);
        // A body reaches the target only when the method stayed POST; a rewrite to GET sends none.
        EXPECT_EQ(bodyAtTarget, methodAtTarget == "POST" ? "payload" : "");
    } else {
        // When the redirect is not followed, it is itself the result: its status, the start URL
        // and its Location header.
        EXPECT_EQ(result.response.finalUrl, start);
        EXPECT_EQ(header(result.response.headers, "location"), QByteArray::fromStdString(target));
        EXPECT_TRUE(methodAtTarget.empty());
    }
}

// 302 and 303 turn POST into GET, while 307 keeps POST and its body. The ephemeral session returns
// the 302 for GET and the 301 for POST without following.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataRedirectTest,
    ::testing::Values(DataRedirectCase{"Get302Followed", false, 302, "GET", 200, "/new", "GET"},
                      DataRedirectCase{"Post302BecomesGet", false, 302, "POST", 200, "/new", "GET"},
                      DataRedirectCase{"Post303BecomesGet", false, 303, "POST", 200, "/new", "GET"},
                      DataRedirectCase{"Post307StaysPost", false, 307, "POST", 200, "/new", "POST"},
                      DataRedirectCase{"EphemeralReturnsThe302", true, 302, "GET", 302, "/old", nullptr},
                      DataRedirectCase{"EphemeralReturnsThe301ForPost", true, 301, "POST", 301, "/old",
                                       nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

struct CapCase {
    std::size_t bodySize;
    qint64 cap;
    bool truncated;
    // Bytes the result must hold: cap + 1 when the body exceeds the cap, otherwise the whole body.
    std::size_t kept;
};

void PrintTo(const CapCase& c, std::ostream* os) {
    *os << c.bodySize << " bytes, cap " << c.cap;
}

class DataCapTest : public UrlSessionTest, public ::testing::WithParamInterface<CapCase> {};

// Reading one byte past the cap tells "exactly cap bytes" apart from "more". For example, 1001
// bytes with cap 1000 keeps all 1001 and sets truncated, while 1000 bytes keeps 1000 and does not.
TEST_P(DataCapTest, StopsReadingOneByteAfterTheCap) {
    const CapCase& c = GetParam();
    const std::string body = patternedBody(c.bodySize);
    server.server().Get("/feed.json", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/octet-stream");
    });

    // The second argument is an empty stop token; the third is the cap.
    const DataResult result = session.data({.url = HttpsTestServer::url(webHost, "/feed.json")}, {}, c.cap);

    EXPECT_EQ(result.response.status, 200);
    EXPECT_EQ(result.truncated, c.truncated);
    EXPECT_EQ(result.body, QByteArray::fromStdString(body.substr(0, c.kept)));
}

// Cap 0 still reads the single byte of a 1-byte body and marks it truncated. An empty body with
// cap 0 is not truncated, and cap -1 returns all 70000 bytes untruncated.
INSTANTIATE_TEST_SUITE_P(Cases, DataCapTest,
                         ::testing::Values(CapCase{999, 1000, false, 999}, CapCase{1000, 1000, false, 1000},
                                           CapCase{1001, 1000, true, 1001},
                                           CapCase{8 * 1024 * 1024, 1000, true, 1001}, CapCase{1, 0, true, 1},
                                           CapCase{0, 0, false, 0}, CapCase{70000, -1, false, 70000}));

TEST_F(UrlSessionTest, CapCountsTheDecodedBodyOfACompressedResponse) {
    // 500000 identical bytes; the test requires a content-encoding header on the answer.
    const std::string text(500000, 'k');
    server.server().Get("/feed.json", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(text, "text/plain");
    });

    const DataResult whole = session.data({.url = HttpsTestServer::url(webHost, "/feed.json")}, {}, 500000);
    // A cap equal to the decoded length passes. One less truncates and keeps cap + 1 = 500000
    // bytes, so the cap counts decoded bytes, not bytes on the wire.
    const DataResult cut = session.data({.url = HttpsTestServer::url(webHost, "/feed.json")}, {}, 499999);

    EXPECT_FALSE(header(whole.response.headers, "content-encoding").isEmpty());
    EXPECT_EQ(whole.body, QByteArray::fromStdString(text));
    EXPECT_FALSE(whole.truncated);
    EXPECT_EQ(cut.body.size(), 500000);
    EXPECT_TRUE(cut.truncated);
}

struct Progress {
    qint64 written;
    qint64 expected;
};

class DownloadBodyTest : public UrlSessionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DownloadBodyTest, WritesTheBodyToANewFileAndReportsEveryChunk) {
    const bool announcesLength = GetParam();
    // 3 MiB plus 17 bytes, so the body spans several reads and the last piece is short.
    const std::string body = patternedBody(3 * 1024 * 1024 + 17);
    server.server().Get("/audio/app.zip", [&](const httplib::Request&, httplib::Response& response) {
        if (announcesLength) {
            response.set_content(body, "application/zip");
            return;
        }
        // With a content provider instead of set_content, the response is chunked and no length is
        // announced.
        response.set_chunked_content_provider(
            "application/zip", [&](std::size_t offset, httplib::DataSink& sink) {
                // Writes up to 256 KiB from offset and calls done once offset reaches the size.
                // Returning true keeps the provider running.
                if (offset < body.size())
                    sink.write(body.data() + offset, std::min<std::size_t>(256 * 1024, body.size() - offset));
                else
                    sink.done();
                return true;
            });
    });
    std::vector<Progress> progress;
    DownloadDelegate delegate{.didWriteData = [&](qint64 written, qint64 expected) {
        progress.push_back({written, expected});
    }};
    const QUrl url = HttpsTestServer::url(downloadHost, "/audio/app.zip");

    const DownloadResult result = session.download({.url = url}, delegate);

    EXPECT_EQ(result.response.status, 200);
    EXPECT_EQ(result.response.finalUrl, url);
    // The file lies in the fixture's temp folder, so the download honours TMPDIR.
    EXPECT_EQ(QFileInfo(result.filePath).absolutePath(), QFileInfo(temp.path()).absoluteFilePath());
    EXPECT_EQ(fileContents(result.filePath), QByteArray::fromStdString(body));
    const qint64 total = qint64(body.size());
    ASSERT_GT(progress.size(), 1u);
    qint64 previous = 0;
    for (const Progress& p : progress) {
        // expected is the announced length, or -1 when the response was chunked.
        EXPECT_EQ(p.expected, announcesLength ? total : -1);
        // written is cumulative and strictly increasing, so a report for an empty chunk fails.
        EXPECT_GT(p.written, previous);
        EXPECT_LE(p.written, total);
        previous = p.written;
    }
    // The last report must cover the whole body.
    EXPECT_EQ(progress.back().written, total);
    QFile::remove(result.filePath);
}

INSTANTIATE_TEST_SUITE_P(ContentLength, DownloadBodyTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Announced" : "Chunked"; });

// Truncating even an empty file makes ext4 flush the whole body at close. The kernel reports
// a truncation as a modification before the call that made it returns, so once the download
// has returned, an empty event queue proves that none happened.
TEST_F(UrlSessionTest, ANewDownloadFileIsNeverTruncated) {
    server.server().Get("/empty.zip", [](const httplib::Request&, httplib::Response& response) {
        // Writing any byte would also raise IN_MODIFY, so the body is empty and only a truncation
        // could raise an event.
        response.set_content("", "application/zip");
    });
    // Non-blocking, so the read below returns at once instead of waiting for an event.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, temp.path().toLocal8Bit().constData(), IN_MODIFY), 0);

    const DownloadResult result = session.download({.url = HttpsTestServer::url(downloadHost, "/empty.zip")});

    EXPECT_EQ(result.response.status, 200);
    EXPECT_EQ(fileContents(result.filePath), QByteArray());
    char events[4096];
    // An empty queue makes read fail, and errno is then EAGAIN.
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the file was modified";
    EXPECT_EQ(errno, EAGAIN);
    ::close(watch);
    QFile::remove(result.filePath);
}

TEST_F(UrlSessionTest, DownloadsOfConcurrentThreadsGetTheirOwnFiles) {
    server.server().Get(R"(/file/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        // The path's number is added to the size, so each thread's body differs. For example,
        // /file/3 returns 100003 bytes.
        response.set_content(patternedBody(100000 + std::stoul(request.matches[1].str())), "application/zip");
    });
    // Done before any thread calls UrlSession::shared().
    server.configureSharedSession();
    constexpr int threads = 6;
    std::vector<std::future<QByteArray>> results;
    for (int i = 0; i < threads; ++i) {
        results.push_back(std::async(std::launch::async, [i] {
            QByteArray contents;
            // Three rounds per thread widen the overlap between threads' downloads. Each file is
            // removed before the next round.
            for (int round = 0; round < 3; ++round) {
                const QString path = QStringLiteral("/file/%1").arg(i);
                const DownloadResult result =
                    UrlSession::shared().download({.url = HttpsTestServer::url(downloadHost, path)});
                contents = fileContents(result.filePath);
                QFile::remove(result.filePath);
            }
            return contents;
        }));
    }
    for (int i = 0; i < threads; ++i)
        EXPECT_EQ(results[i].get(), QByteArray::fromStdString(patternedBody(100000 + i)));
    // Every thread removed its files, so any leftover is a file the session made and did not hand
    // back.
    EXPECT_TRUE(tempFiles().isEmpty());
}

// none leaves shouldFollowRedirect unset so that the session's own policy decides.
enum class Decision { none, follow, refuse };

struct DownloadRedirectCase {
    const char* name;
    Decision decision;
    bool sessionFollows;
    int expectedStatus;
    const char* expectedFinalHost; // the download host: the answer of the first hop
};

void PrintTo(const DownloadRedirectCase& c, std::ostream* os) {
    *os << c.name;
}

class DownloadRedirectTest : public UrlSessionTest,
                             public ::testing::WithParamInterface<DownloadRedirectCase> {};

TEST_P(DownloadRedirectTest, AsksTheDelegateElseTheSessionPolicy) {
    const DownloadRedirectCase& c = GetParam();
    const std::string target = HttpsTestServer::location(webHost, "/mirror/app.zip");
    const std::string archive = patternedBody(40000);
    std::vector<std::string> askedHosts;
    server.server().Get("/app.zip", [&](const httplib::Request& request, httplib::Response& response) {
        // The Host header records which host each request was addressed to, in order.
        askedHosts.push_back(request.get_header_value("Host"));
        response.set_redirect(target, 302);
        // The redirect carries a body, so an unfollowed redirect leaves a file with this text.
        response.set_content("Moved to the mirror.", "text/plain");
    });
    server.server().Get("/mirror/app.zip", [&](const httplib::Request& request, httplib::Response& response) {
        askedHosts.push_back(request.get_header_value("Host"));
        response.set_content(archive, "application/zip");
    });
    std::vector<QUrl> offered;
    qint64 lastWritten = 0;
    // Records only the last written total, to show whether any body counted as progress.
    DownloadDelegate delegate{.didWriteData = [&](qint64 written, qint64) { lastWritten = written; }};
    if (c.decision != Decision::none) {
        delegate.shouldFollowRedirect = [&](const QUrl& url) {
            // Every URL the delegate is asked about; each case expects exactly one offer.
            offered.push_back(url);
            return c.decision == Decision::follow;
        };
    }
    // Whether the session itself follows redirects is the opposite of its ephemeral flag here.
    UrlSession tested(server.sessionConfiguration(c.sessionFollows, !c.sessionFollows));
    const QUrl start = HttpsTestServer::url(downloadHost, "/app.zip");

    const DownloadResult result = tested.download({.url = start}, delegate);

    EXPECT_EQ(result.response.status, c.expectedStatus);
    EXPECT_EQ(result.response.finalUrl.host(), QString::fromUtf8(c.expectedFinalHost));
    // Exactly one file remains in temp, the one the result names, whether or not the hop was
    // followed.
    EXPECT_EQ(tempFiles(), QStringList{QFileInfo(result.filePath).fileName()});
    if (c.decision != Decision::none)
        EXPECT_EQ(offered, std::vector<QUrl>{QUrl(QString::fromStdString(target))});
    if (c.expectedStatus == 200) {
        EXPECT_EQ(result.response.finalUrl, QUrl(QString::fromStdString(target)));
        EXPECT_EQ(fileContents(result.filePath), QByteArray::fromStdString(archive));
        // Followed: the download host was asked first, then the web host, and nothing else.
        EXPECT_EQ(askedHosts, (std::vector<std::string>{downloadHost.toStdString(), webHost.toStdString()}));
        EXPECT_EQ(lastWritten, qint64(archive.size()));
    } else {
        EXPECT_EQ(result.response.finalUrl, start);
        EXPECT_EQ(header(result.response.headers, "location"), QByteArray::fromStdString(target));
        EXPECT_EQ(askedHosts, std::vector<std::string>{downloadHost.toStdString()});
        // An unfollowed redirect still yields a file holding the redirect's own body.
        EXPECT_EQ(fileContents(result.filePath), "Moved to the mirror.");
        EXPECT_EQ(lastWritten, 0) << "a redirect's body is no download progress";
    }
    QFile::remove(result.filePath);
    EXPECT_TRUE(tempFiles().isEmpty());
}

// A delegate's decision overrides the session's policy both ways; without one, the session's
// policy applies.
INSTANTIATE_TEST_SUITE_P(Cases, DownloadRedirectTest,
                         ::testing::Values(DownloadRedirectCase{"DelegateFollows", Decision::follow, false,
                                                                200, "kelvolabs.example"},
                                           DownloadRedirectCase{"DelegateRefuses", Decision::refuse, true,
                                                                302, "download.kelvolabs.example"},
                                           DownloadRedirectCase{"SessionFollows", Decision::none, true, 200,
                                                                "kelvolabs.example"},
                                           DownloadRedirectCase{"EphemeralSessionStops", Decision::none,
                                                                false, 302, "download.kelvolabs.example"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UrlSessionTest, DownloadRefusingAHopToAnotherHostStopsThere) {
    server.server().Get("/app.zip", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(HttpsTestServer::location(webHost, "/hop.zip"), 301);
    });
    server.server().Get("/hop.zip", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(HttpsTestServer::location(evilHost, "/app.zip"), 302);
    });
    // The first hop, to the web host, is allowed; the second, to evilHost, is refused.
    DownloadDelegate delegate{.shouldFollowRedirect = [](const QUrl& url) { return url.host() != evilHost; }};

    const DownloadResult result =
        session.download({.url = HttpsTestServer::url(downloadHost, "/app.zip")}, delegate);

    EXPECT_EQ(result.response.status, 302);
    // The result is the refused hop's 302, at the intermediate URL, not the start.
    EXPECT_EQ(result.response.finalUrl, HttpsTestServer::url(webHost, "/hop.zip"));
    QFile::remove(result.filePath);
}

TEST_F(UrlSessionTest, DownloadGivesUpOnARedirectLoop) {
    server.server().Get("/loop.zip", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(HttpsTestServer::location(downloadHost, "/loop.zip"), 302);
    });

    // A redirect to itself ends in TransportError, and the file begun for the body is removed.
    EXPECT_THROW(session.download({.url = HttpsTestServer::url(downloadHost, "/loop.zip")}), TransportError);
    EXPECT_TRUE(tempFiles().isEmpty());
}

/// Runs one kind of transfer, discarding what it returns.
using TransferCall = std::function<void(UrlSession&, const UrlRequest&, std::stop_token)>;

struct TransferKind {
    const char* name;
    TransferCall run;
};

void PrintTo(const TransferKind& c, std::ostream* os) {
    *os << c.name;
}

// Only the exception matters, so the result is dropped.
const TransferKind dataTransfer{
    "Data", [](UrlSession& s, const UrlRequest& r, std::stop_token stop) { s.data(r, stop); }};
const TransferKind downloadTransfer{"Download", [](UrlSession& s, const UrlRequest& r, std::stop_token stop) {
                                        const DownloadResult result = s.download(r, {}, stop);
                                        // Removing the file of a successful download keeps
                                        // tempFiles checks about failures only.
                                        QFile::remove(result.filePath);
                                    }};

class CancellationTest : public UrlSessionTest, public ::testing::WithParamInterface<TransferKind> {};

TEST_P(CancellationTest, StopDuringATransferThrowsCancellationAndLeavesNoFile) {
    serveStalled("/slow.zip");
    std::stop_source stop;
    const UrlRequest request{.url = HttpsTestServer::url(downloadHost, "/slow.zip")};
    // Runs on its own thread so the test thread can request the stop while the transfer blocks.
    auto transfer =
        std::async(std::launch::async, [&] { GetParam().run(session, request, stop.get_token()); });

    // The stop is requested only after the server sent its byte, so it interrupts a transfer in
    // progress rather than one not yet started.
    ASSERT_TRUE(stalledRequestArrived.wait());
    stop.request_stop();

    // Checked with a bound before get(), so a transfer that ignores the stop fails the test
    // instead of hanging it.
    ASSERT_EQ(transfer.wait_for(30s), std::future_status::ready) << "the stop did not end the transfer";
    EXPECT_THROW(transfer.get(), Kelvo::CancellationError);
    EXPECT_TRUE(tempFiles().isEmpty());
}

TEST_P(CancellationTest, StopBeforeTheStartSendsNoRequest) {
    std::atomic<int> requests = 0;
    server.server().Get("/app.zip", [&](const httplib::Request&, httplib::Response& response) {
        ++requests;
        response.set_content("zip", "application/zip");
    });
    std::stop_source stop;
    // The token is already stopped when the transfer is called.
    stop.request_stop();

    EXPECT_THROW(
        GetParam().run(session, {.url = HttpsTestServer::url(downloadHost, "/app.zip")}, stop.get_token()),
        Kelvo::CancellationError);
    // The handler never ran: the session checks the token before connecting.
    EXPECT_EQ(requests, 0);
    EXPECT_TRUE(tempFiles().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, CancellationTest, ::testing::Values(dataTransfer, downloadTransfer),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UrlSessionTest, ProgressCallbackThatThrowsEndsTheDownloadWithItsErrorAndNoFile) {
    server.server().Get("/app.zip", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(patternedBody(200000), "application/zip");
    });
    // Throws from the first progress report. The same exception must leave download(), and the
    // partial file must be gone.
    DownloadDelegate delegate{.didWriteData = [](qint64, qint64) { throw Kelvo::CancellationError(); }};

    EXPECT_THROW(session.download({.url = HttpsTestServer::url(downloadHost, "/app.zip")}, delegate),
                 Kelvo::CancellationError);
    EXPECT_TRUE(tempFiles().isEmpty());
}

struct FailureCase {
    const char* name;
    bool trustsTestCa;
    int connectPort; // 0: the test server's port
    QString host;
    std::chrono::milliseconds timeout;
    // The curl result code the error carries.
    int expectedCurlCode;
    /// What the person reads.
    const char* expectedText;
    /// "/slow.zip" sends its headers and one byte, then nothing; "/silent.zip" never answers;
    /// "/loop.zip" redirects to itself; a POST to "/silent.zip" reads the body, then answers
    /// only after four seconds of silence.
    const char* path = "/slow.zip";
    QByteArray method = "GET";
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class TransportFailureTest : public UrlSessionTest,
                             public ::testing::WithParamInterface<std::tuple<FailureCase, TransferKind>> {};

TEST_P(TransportFailureTest, ThrowsTransportErrorWithAPlainSentence) {
    const auto& [c, kind] = GetParam();
    serveStalled("/slow.zip");
    // Never answers and loops until shutdown, so only the client's time-out can end the request.
    server.server().Get("/silent.zip", [this](const httplib::Request&, httplib::Response&) {
        while (!server.isStopping())
            std::this_thread::sleep_for(10ms);
    });
    server.server().Post("/silent.zip", [this](const httplib::Request&, httplib::Response& response) {
        for (int waited = 0; waited < 400 && !server.isStopping(); ++waited)
            std::this_thread::sleep_for(10ms);
        response.set_content("late", "application/zip");
    });
    server.server().Get("/loop.zip", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(HttpsTestServer::location(downloadHost, "/loop.zip"), 302);
    });
    UrlSession::Configuration configuration = server.sessionConfiguration();
    // Clearing extraCaFile removes trust in the test server's certificate authority.
    if (!c.trustsTestCa)
        configuration.extraCaFile.clear();
    // Routes a name the certificate does not list to the server, for the host-mismatch case.
    configuration.connectTo.append(QStringLiteral("unlisted.example:443:127.0.0.1:%1").arg(server.port()));
    // Replaces every mapping, so the host reaches loopback only on connectPort.
    if (c.connectPort != 0)
        configuration.connectTo = {QStringLiteral("%1:443:127.0.0.1:%2").arg(c.host).arg(c.connectPort)};
    UrlSession tested(configuration);
    // A POST sends a small body, so the silent POST handler reads it before it waits.
    const UrlRequest request{.url = HttpsTestServer::url(c.host, QString::fromLatin1(c.path)),
                             .method = c.method,
                             .body = c.method == "POST" ? QByteArray("code=c") : QByteArray(),
                             .timeout = c.timeout};

    try {
        kind.run(tested, request, {});
        // Reaching here means the transfer succeeded, which no case allows.
        ADD_FAILURE() << "no error";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.curlCode(), c.expectedCurlCode) << error.detail();
        EXPECT_STREQ(error.what(), c.expectedText);
        // detail() must add something for logs beyond the sentence in what().
        EXPECT_FALSE(error.detail().empty());
    }
    EXPECT_TRUE(tempFiles().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TransportFailureTest,
    ::testing::Combine(
        ::testing::Values(
            FailureCase{"UntrustedCertificate", false, 0, downloadHost, 60s, CURLE_PEER_FAILED_VERIFICATION,
                        "A secure connection to the server could not be made."},
            FailureCase{"HostNotInCertificate", true, 0, "unlisted.example", 60s, CURLE_PEER_FAILED_VERIFICATION,
                        "A secure connection to the server could not be made."},
            FailureCase{"ConnectionRefused", true, 1, downloadHost, 60s, CURLE_COULDNT_CONNECT,
                        "Could not connect to the server."},
            FailureCase{"IdleTimeout", true, 0, downloadHost, 300ms, CURLE_OPERATION_TIMEDOUT,
                        "The request timed out."},
            FailureCase{"NoAnswerTimeout", true, 0, downloadHost, 300ms, CURLE_OPERATION_TIMEDOUT,
                        "The request timed out.", "/silent.zip"},
            // The time-out counts from the body's last byte: the late answer is never read.
            FailureCase{"NoAnswerToAPostTimeout", true, 0, downloadHost, 1s, CURLE_OPERATION_TIMEDOUT,
                        "The request timed out.", "/silent.zip", "POST"},
            FailureCase{"RedirectLoop", true, 0, downloadHost, 60s, CURLE_TOO_MANY_REDIRECTS,
                        "Too many redirects occurred.", "/loop.zip"},
            // ".invalid" never resolves, with or without a network.
            FailureCase{"UnresolvableHost", true, 0, "kelvo.invalid", 60s, CURLE_COULDNT_RESOLVE_HOST,
                        "A server with the specified hostname could not be found."}),
        ::testing::Values(dataTransfer, downloadTransfer)),
    [](const auto& info) {
        // For example, "UntrustedCertificate" with the download kind is named
        // "UntrustedCertificateDownload".
        return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

struct TrickleCase {
    const char* name;
    bool download;
    /// Head bytes per write (0: the whole head at once), body size and body bytes per write.
    std::size_t headPiece;
    std::size_t bodyBytes;
    std::size_t bodyPiece;
    /// The server's pause before each piece.
    std::chrono::milliseconds pause;
    std::chrono::milliseconds idleTimeout;
    // Empty: the request's default overall limit applies.
    std::optional<std::chrono::milliseconds> overallTimeout;
    RateFloor rateFloor;
    // Whether the whole body must arrive, or a time-out must cut it.
    bool finishes;
};

void PrintTo(const TrickleCase& c, std::ostream* os) {
    *os << c.name;
}

class TrickleTest : public UrlSessionTest, public ::testing::WithParamInterface<TrickleCase> {
protected:
    QByteArray transfer(UrlSession& tested, const UrlRequest& request) {
        // Returns the body for both kinds so they compare alike; the download's file is removed.
        if (!GetParam().download)
            return tested.data(request).body;
        const DownloadResult result = tested.download(request);
        const QByteArray body = fileContents(result.filePath);
        QFile::remove(result.filePath);
        return body;
    }
};

// A server that keeps sending, however slowly, is not cut by the idle time-out; one that only
// just keeps the idle time-out from passing is cut by the request's overall limit (small
// answers) or its rate floor (downloads).
TEST_P(TrickleTest, EndsByTheRequestsLimitsOnly) {
    const TrickleCase& c = GetParam();
    const std::string body = patternedBody(c.bodyBytes);
    TricklingHttpsServer trickling({.head = TricklingHttpsServer::headFor(body),
                                    .headPiece = c.headPiece,
                                    .body = body,
                                    .bodyPiece = c.bodyPiece,
                                    .pause = c.pause});
    UrlSession tested(trickling.sessionConfiguration());
    const UrlRequest request{.url = HttpsTestServer::url(downloadHost, "/app.zip"),
                             .timeout = c.idleTimeout,
                             .overallTimeout = c.overallTimeout,
                             .rateFloor = c.rateFloor};

    try {
        const QByteArray received = transfer(tested, request);
        // Any cut must be a time-out with the plain sentence; any other error escapes and fails
        // the test.
        EXPECT_TRUE(c.finishes) << "the transfer was not cut";
        EXPECT_EQ(received, QByteArray::fromStdString(body));
    } catch (const TransportError& error) {
        EXPECT_FALSE(c.finishes) << error.detail();
        EXPECT_EQ(error.curlCode(), CURLE_OPERATION_TIMEDOUT) << error.detail();
        EXPECT_STREQ(error.what(), "The request timed out.");
    }
    // Cut or not, a download leaves no temporary file.
    EXPECT_TRUE(tempFiles().isEmpty());
}

// A zero rate, for cases that test the time-outs alone.
constexpr RateFloor noFloor{.bytesPerSecond = 0};
// 200 bytes per second, with a grace of 1 s and a window of 1 s.
constexpr RateFloor testFloor{.bytesPerSecond = 200, .grace = 1s, .window = 1s};

// For example, in EndlessTrickleDefaultOverallLimit, 100 bytes at 200 ms each take 20 s. The
// default overall limit of three 500 ms idle time-outs, 1.5 s, cuts it first.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrickleTest,
    ::testing::Values(
        // One byte every 200 ms for 3 s, twice the 1.5 s idle time-out (a margin a loaded
        // machine's late wake-ups and a sanitizer's slow handshake stay within).
        TrickleCase{"BytesWithinTheIdleTimeOutData", false, 0, 15, 1, 200ms, 1500ms, 30s, noFloor, true},
        TrickleCase{"BytesWithinTheIdleTimeOutDownload", true, 0, 15, 1, 200ms, 1500ms, {}, noFloor, true},
        // The head in four-byte pieces: about 4.6 s before the first body byte.
        TrickleCase{"SlowHeadWithBytesMovingData", false, 4, 2, 0, 200ms, 1500ms, 30s, noFloor, true},
        TrickleCase{"SlowHeadWithBytesMovingDownload", true, 4, 2, 0, 200ms, 1500ms, {}, noFloor, true},
        // 20 s of one byte every 200 ms; data() allows three idle time-outs by default.
        TrickleCase{"EndlessTrickleDefaultOverallLimit", false, 0, 100, 1, 200ms, 500ms, {}, noFloor, false},
        TrickleCase{"EndlessTrickleOverallLimitDownload", true, 0, 100, 1, 200ms, 500ms, 2s, noFloor, false},
        // 10 bytes per second against a floor of 200.
        TrickleCase{"DownloadBelowTheRateFloor", true, 0, 100, 1, 100ms, 2s, {}, testFloor, false},
        // About 20,000 bytes per second for 4 s, longer than three idle time-outs.
        TrickleCase{"DownloadAboveTheRateFloor", true, 0, 80000, 1000, 50ms, 1s, {}, testFloor, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The extra CA file is read once for the process: a connection made after the file went
// bad still trusts what it held, so no connection waits for the certificates to be parsed.
TEST_F(UrlSessionTest, ExtraCaFileIsReadOnceForEveryConnection) {
    server.server().Get("/feed.json", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    const QString copy = temp.filePath(QStringLiteral("ca-copy.pem"));
    // A copy, so it can be overwritten without touching the server's own file.
    ASSERT_TRUE(QFile::copy(HttpsTestServer::caFile(), copy));
    UrlSession::Configuration configuration = server.sessionConfiguration(true, true);
    configuration.extraCaFile = copy;
    const UrlRequest request{.url = HttpsTestServer::url(webHost, "/feed.json")};
    // The first session reads the copy while it still holds valid certificates.
    EXPECT_EQ(UrlSession(configuration).data(request).response.status, 200);

    QFile file(copy);
    // The copy now holds no certificate. A second new session still connects, so the file was not
    // read again.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not a certificate");
    file.close();
    // An ephemeral session opens a new connection for each transfer.
    EXPECT_EQ(UrlSession(configuration).data(request).response.status, 200);
}

TEST_F(UrlSessionTest, PlainHttpIsRefused) {
    // An http URL is refused with TransportError, not answered with a status.
    EXPECT_THROW(session.data({.url = QUrl(QStringLiteral("http://kelvolabs.example/feed.json"))}),
                 TransportError);
}

} // namespace
