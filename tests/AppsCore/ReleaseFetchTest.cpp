/*
 * Exercises Release::fetch end to end against a local HTTPS test server, on which each test
 * registers its route handlers before fetching. Requests go through a UrlSession built from that
 * server's session configuration. The tests fix which error each failure surfaces as. Untrusted
 * feed URLs are refused before any request. A status other than 200, a redirect to a foreign host
 * or an oversized body becomes the download case, malformed JSON a DecodingError and invalid
 * content the invalidRelease case, while transport errors and cancellation pass through unchanged.
 */
#include "AppsCore/DecodingError.h"
#include "AppsCore/Release.h"
#include "support/CaseNames.h"
#include "support/HttpsTestServer.h"

#include <KelvoBuildConfig.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

// A body that both decodes and validates: a two-part version, an https .zip URL on the download
// host, notes, and a 64-digit hex checksum in mixed case. The first test compares the fetched
// fields with these values.
const std::string validBody =
    R"({"version":"2.1","url":"https://download.kelvolabs.example/kelvo-audio/KelvoAudio-2.1.zip",)"
    R"("notes":"New mixer.","sha256":"0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef"})";

// The feed host comes from the build configuration, so the tests follow whichever host the build
// uses for the feed.
QString feedHost() {
    return QString::fromUtf8(KelvoBuildConfig::audioHost);
}

// The default path must equal feedPath(), which is where most tests register their handler.
QUrl feedUrl(const QString& path = QStringLiteral("/kelvo-audio/latest.json")) {
    return HttpsTestServer::url(feedHost(), path);
}

std::string feedPath() {
    return "/kelvo-audio/latest.json";
}

// Builds an otherwise valid release body in which only the URL varies. The URL is pasted into the
// JSON text unescaped, so it must not contain quotes or backslashes.
std::string releaseWithUrl(const std::string& url) {
    return R"({"version":"2.1","notes":"","sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",)"
           R"("url":")" +
           url + R"("})";
}

// Passes only when call throws a CaseError<E> whose code is expected. A different code, any other
// std::exception or no exception at all yields a failure with a message, and an exception not
// derived from std::exception propagates.
template <typename E>::testing::AssertionResult throwsCase(const std::function<void()>& call, E expected) {
    try {
        call();
    } catch (const Kelvo::CaseError<E>& error) {
        if (error.code() == expected)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "threw another case: " << error.what();
    } catch (const std::exception& error) {
        return ::testing::AssertionFailure() << "threw " << typeid(error).name() << ": " << error.what();
    }
    return ::testing::AssertionFailure() << "did not throw";
}

class ReleaseFetch : public ::testing::Test {
protected:
    // The empty stop token {} can never be signalled, so these fetches cannot be cancelled.
    Release fetch(const QUrl& url) { return Release::fetch(url, session, {}); }

    void serve(const std::string& path, const std::string& body, int status = 200) {
        // body and status are captured by value because the handler runs on the server's thread
        // long after serve has returned.
        server.server().Get(path, [body, status](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            if (status != 304) // a 304 response has no body
                res.set_content(body, "application/json");
        });
    }

    // Declared before session so it is constructed first: member initializers run in declaration
    // order, and session reads this server's configuration.
    HttpsTestServer server;
    Platform::UrlSession session{server.sessionConfiguration()};
};

TEST_F(ReleaseFetch, ReturnsTheValidatedReleaseAndAsksForJson) {
    std::string accept;
    std::string method;
    // The handler records what the fetch sent, so the test can check the Accept header and that a
    // GET was used.
    server.server().Get(feedPath(), [&](const httplib::Request& req, httplib::Response& res) {
        accept = req.get_header_value("Accept");
        method = req.method;
        res.set_content(validBody, "application/json");
    });
    const Release release = fetch(feedUrl());
    EXPECT_EQ(release.version, "2.1");
    EXPECT_EQ(release.url, QUrl("https://download.kelvolabs.example/kelvo-audio/KelvoAudio-2.1.zip"));
    EXPECT_EQ(release.notes, "New mixer.");
    EXPECT_EQ(accept, "application/json");
    EXPECT_EQ(method, "GET");
}

TEST_F(ReleaseFetch, UntrustedFeedUrlSendsNoRequest) {
    std::atomic<int> requests = 0;
    // The pre-routing handler sees every request that reaches the server. Returning Unhandled lets
    // normal routing continue, so it only counts.
    server.server().set_pre_routing_handler([&](const httplib::Request&, httplib::Response&) {
        ++requests;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    serve(feedPath(), validBody);
    // One URL uses plain http on the real feed host, the other https on a host outside the trusted
    // set. Both must fail on the URL alone.
    const QUrl untrusted[] = {
        QUrl(QStringLiteral("http://%1/kelvo-audio/latest.json").arg(feedHost())),
        HttpsTestServer::url(QString::fromUtf8(HttpsTestServer::untrustedHost),
                             QStringLiteral("/latest.json")),
    };
    for (const QUrl& url : untrusted)
        EXPECT_TRUE(throwsCase([&] { fetch(url); }, KelvoManagedInstallError::invalidRelease))
            << url.toString().toStdString();
    EXPECT_EQ(requests, 0);
    // The trusted fetch raising the count from 0 to 1 shows the counter works, so the earlier 0
    // means no request was sent.
    fetch(feedUrl()); // the server did answer trusted requests
    EXPECT_EQ(requests, 1);
}

TEST_F(ReleaseFetch, StatusOtherThan200IsADownloadFailure) {
    // 304 and 201 are included to show that only 200 is accepted, not any 2xx or 3xx status. Each
    // status gets its own path so the handlers do not collide.
    for (const int status : {304, 404, 500, 201}) {
        const std::string path = "/status/" + std::to_string(status);
        serve(path, validBody, status);
        EXPECT_TRUE(throwsCase([&] { fetch(feedUrl(QString::fromStdString(path))); },
                               KelvoSelfUpdaterError::download))
            << status;
    }
}

TEST_F(ReleaseFetch, RedirectOffTheTrustedHostsFailsEvenThoughTheBodyArrived) {
    std::atomic<int> bodiesSent = 0;
    server.server().Get("/moved.json", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(
            HttpsTestServer::location(QString::fromUtf8(HttpsTestServer::untrustedHost), "/feed.json"));
    });
    server.server().Get("/feed.json", [&](const httplib::Request&, httplib::Response& res) {
        ++bodiesSent;
        res.set_content(validBody, "application/json");
    });
    // The count of 1 proves the redirect was followed and the body delivered. The download failure
    // therefore comes from the redirect's target host, not from a missing body.
    EXPECT_TRUE(throwsCase([&] { fetch(feedUrl("/moved.json")); }, KelvoSelfUpdaterError::download));
    EXPECT_EQ(bodiesSent, 1);
}

TEST_F(ReleaseFetch, RedirectBetweenTrustedHostsIsFollowed) {
    serve("/feed.json", validBody);
    server.server().Get("/moved.json", [](const httplib::Request&, httplib::Response& res) {
        // The target is the build's download host, a second trusted host, so following this
        // redirect is allowed.
        res.set_redirect(
            HttpsTestServer::location(QString::fromUtf8(KelvoBuildConfig::downloadHost), "/feed.json"));
    });
    EXPECT_EQ(fetch(feedUrl("/moved.json")).version, "2.1");
}

TEST_F(ReleaseFetch, BodyOfAMillionBytesIsTooLarge) {
    // Valid release JSON padded with trailing white space to the exact size.
    const auto padded = [](std::size_t size) {
        // validBody is far shorter than both sizes, so the subtraction never wraps.
        return validBody + std::string(size - validBody.size(), ' ');
    };
    // 999,999 bytes still fetch and one byte more fails, so a body of exactly one million bytes
    // already counts as too large.
    serve("/largest.json", padded(999'999));
    serve("/too-large.json", padded(1'000'000));
    EXPECT_EQ(fetch(feedUrl("/largest.json")).version, "2.1");
    EXPECT_TRUE(throwsCase([&] { fetch(feedUrl("/too-large.json")); }, KelvoSelfUpdaterError::download));
}

// One body served at the feed path and the result it must give. outcome picks which of three
// expectations the test applies.
struct BodyCase {
    const char* description;
    std::string body;
    enum Outcome { decodes, decodingError, invalidRelease } outcome;
};

// Lets gtest print a case by its description instead of dumping the struct's bytes.
void PrintTo(const BodyCase& c, std::ostream* os) {
    *os << c.description;
}

class ReleaseFetchBody : public ReleaseFetch, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(ReleaseFetchBody, DecodesThenValidates) {
    const BodyCase c = GetParam();
    serve(feedPath(), c.body);
    // Decoding failures must stay a DecodingError and validation failures the invalidRelease case,
    // so callers can tell the two stages apart.
    switch (c.outcome) {
    case BodyCase::decodes:
        EXPECT_NO_THROW(fetch(feedUrl())) << c.description;
        break;
    case BodyCase::decodingError:
        EXPECT_THROW(fetch(feedUrl()), DecodingError) << c.description;
        break;
    case BodyCase::invalidRelease:
        EXPECT_TRUE(throwsCase([&] { fetch(feedUrl()); }, KelvoManagedInstallError::invalidRelease))
            << c.description;
        break;
    }
}

// The rows show that decoding needs all four keys and ignores extra ones; missing notes fails
// before the short checksum is ever validated. Validation rejects an upper-case .ZIP, a foreign
// archive host and a version suffix, while a query after the archive name is allowed.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ReleaseFetchBody,
    ::testing::Values(
        BodyCase{"empty body", "", BodyCase::decodingError},
        BodyCase{"missing notes",
                 R"({"version":"2.1","url":"https://download.kelvolabs.example/a.zip","sha256":"00"})",
                 BodyCase::decodingError},
        BodyCase{"extra key", validBody.substr(0, validBody.size() - 1) + R"(,"channel":"beta"})",
                 BodyCase::decodes},
        BodyCase{"upper-case extension", releaseWithUrl("https://download.kelvolabs.example/App.ZIP"),
                 BodyCase::invalidRelease},
        BodyCase{"query after the archive name",
                 releaseWithUrl("https://download.kelvolabs.example/App.zip?build=7"), BodyCase::decodes},
        BodyCase{"archive on an untrusted host", releaseWithUrl("https://evil.example/App.zip"),
                 BodyCase::invalidRelease},
        BodyCase{"version with a suffix",
                 R"({"version":"2.1-beta","url":"https://download.kelvolabs.example/a.zip","notes":"",)"
                 R"("sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"})",
                 BodyCase::invalidRelease}),
    CaseNames::ByDescription());

TEST_F(ReleaseFetch, TransportErrorPassesThroughUnchanged) {
    serve(feedPath(), validBody);
    // The copy without extraCaFile is expected to fail the connection to the test server. That
    // TransportError must reach the caller unchanged rather than be turned into a case error.
    Platform::UrlSession::Configuration untrustingCa = server.sessionConfiguration();
    untrustingCa.extraCaFile.clear();
    Platform::UrlSession strictSession(untrustingCa);
    EXPECT_THROW(Release::fetch(feedUrl(), strictSession), Platform::TransportError);
}

TEST_F(ReleaseFetch, CancellationPassesThroughUnchanged) {
    // Shared with the handler, which may still run for a moment after the test body ends.
    auto requestArrived = std::make_shared<std::promise<void>>();
    auto finishBody = std::make_shared<std::atomic<bool>>(false);
    server.server().Get(feedPath(),
                        [this, requestArrived, finishBody](const httplib::Request&, httplib::Response& res) {
                            requestArrived->set_value();
                            // The provider sends no data and sleeps 10 ms per call, keeping the
                            // body open until finishBody is set or the server stops. The fetch is
                            // therefore still reading when the stop arrives.
                            res.set_chunked_content_provider(
                                "application/json", [this, finishBody](size_t, httplib::DataSink& sink) {
                                    if (*finishBody || server.isStopping()) {
                                        sink.done();
                                        return true;
                                    }
                                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                    return true;
                                });
                        });
    std::stop_source stop;
    // Runs the fetch on its own thread so this thread can request the stop. The reference captures
    // stay valid because fetching.get() is awaited before the test ends.
    auto fetching =
        std::async(std::launch::async, [&] { return Release::fetch(feedUrl(), session, stop.get_token()); });
    // Waiting for the request to arrive makes the stop hit a fetch in flight rather than one not
    // yet started.
    requestArrived->get_future().wait();
    stop.request_stop();
    // Once the cancellation has surfaced, finishBody lets the provider end the chunked body so the
    // server can shut down.
    EXPECT_THROW(fetching.get(), Kelvo::CancellationError);
    *finishBody = true;
}

} // namespace
