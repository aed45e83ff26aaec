// The sign-in service's requests and how each reply becomes a record or an error, against a
// loopback HTTPS server that plays the service.
#include "Account/SignInService.h"
#include "Account/AccountError.h"
#include "FakeSignInService.h"

#include "KelvoBuildConfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

using Account::SignInService;

namespace {

// A reply with every field that exchange decodes into a Session; other tests drop one key at a
// time from it, and exp has a fraction so it must decode as a double.
const QJsonObject completeSession{
    {"token", "access-1"},    {"exp", 1700000000.5},         {"refresh", "refresh-1"},
    {"subject", "subject-1"}, {"email", "user@example.com"},
};

// Takes the object by value, so the shared completeSession stays whole for the next case.
QJsonObject without(QJsonObject object, const char* key) {
    object.remove(QLatin1String(key));
    return object;
}

// Each test gets a new fake server and a service built on its configuration, so replies, holds and
// recorded requests never carry over between tests.
class SignInServiceTest : public ::testing::Test {
protected:
    FakeSignInService fake;
    SignInService service{fake.configuration()};
};

// The empty authorization shows that exchange sends no bearer header, and the body holds exactly
// the code and verifier keys.
TEST_F(SignInServiceTest, ExchangePostsCodeAndVerifierAsJsonAndDecodesTheSession) {
    fake.setReply(FakeSignInService::exchangePath, {200, FakeSignInService::json(completeSession)});

    const auto session = service.exchange("the-code", "the-verifier");

    EXPECT_EQ(session,
              (Account::Session{"access-1", 1700000000.5, "refresh-1", "subject-1", "user@example.com"}));
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].contentType, "application/json");
    EXPECT_EQ(requests[0].authorization, "");
    EXPECT_EQ(requests[0].body, (QJsonObject{{"code", "the-code"}, {"verifier", "the-verifier"}}));
}

// The reply has an extra key and an integer exp, so unknown keys are ignored and 1700000100 comes
// back as 1700000100.0; the body sent adds app_id "kelvoapps" beside the refresh token that
// refresh() was given.
TEST_F(SignInServiceTest, RefreshPostsTheAppAndRefreshToken) {
    fake.setReply(FakeSignInService::refreshPath,
                  {200, R"({"token":"access-2","exp":1700000100,"extra":true})"});

    const auto refresh = service.refresh("refresh-1");

    EXPECT_EQ(refresh.token, "access-2");
    EXPECT_EQ(refresh.exp, 1700000100.0);
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, FakeSignInService::refreshPath);
    EXPECT_EQ(requests[0].body, (QJsonObject{{"app_id", "kelvoapps"}, {"refresh", "refresh-1"}}));
}

// Calls post directly with an empty body and a token; the fake records the header as "Bearer "
// followed by the token.
TEST_F(SignInServiceTest, GivenTokenIsSentAsBearer) {
    fake.setReply(FakeSignInService::refreshPath, {200, R"({"token":"t","exp":1})"});
    service.post<Account::Refresh>(SignInService::endpoint(FakeSignInService::refreshPath), {},
                                   QString("tok"));
    EXPECT_EQ(fake.requests().at(0).authorization, "Bearer tok");
}

// The bodies cover each missing key, a string exp, a numeric token, text that is not JSON and an
// empty body; all arrive with status 200, so the error has to come from decoding and not from the
// status.
TEST_F(SignInServiceTest, SuccessfulReplyThatIsNotTheRecordIsTheDecodingError) {
    const std::string bodies[] = {
        FakeSignInService::json(without(completeSession, "token")),
        FakeSignInService::json(without(completeSession, "exp")),
        FakeSignInService::json(without(completeSession, "refresh")),
        FakeSignInService::json(without(completeSession, "subject")),
        FakeSignInService::json(without(completeSession, "email")),
        R"({"token":"a","exp":"soon","refresh":"r","subject":"s","email":"e"})",
        R"({"token":1,"exp":1,"refresh":"r","subject":"s","email":"e"})",
        "not json",
        "",
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body);
        fake.setReply(FakeSignInService::exchangePath, {200, body});
        EXPECT_THROW(service.exchange("c", "v"), Account::DecodingError);
    }
}

// The status and body the fake answers with, and the AccountError code exchange must throw for
// them.
struct Refusal {
    int status;
    std::string body;
    AccountError expected;
};

// In this table an error of "email_not_verified" in a JSON body wins at 401, 403 and 500 alike;
// otherwise 401 is expired whatever the body, while 403, 500 and 404 are unavailable. For example
// {404, {"error":1}} is unavailable because its error is not that string.
TEST_F(SignInServiceTest, RefusalsMapToAccountErrors) {
    const Refusal refusals[] = {
        {403, R"({"error":"email_not_verified"})", AccountError::emailNotVerified},
        {401, R"({"error":"email_not_verified"})", AccountError::emailNotVerified},
        {500, R"({"error":"email_not_verified"})", AccountError::emailNotVerified},
        {401, "", AccountError::expired},
        {401, "<html>no</html>", AccountError::expired},
        {401, R"({"error":"invalid_grant"})", AccountError::expired},
        {403, "", AccountError::unavailable},
        {403, R"({"error":"forbidden"})", AccountError::unavailable},
        {500, "", AccountError::unavailable},
        {500, "Internal Server Error", AccountError::unavailable},
        {404, R"({"error":1})", AccountError::unavailable},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(std::to_string(refusal.status) + " " + refusal.body);
        fake.setReply(FakeSignInService::exchangePath, {refusal.status, refusal.body});
        try {
            service.exchange("c", "v");
            ADD_FAILURE() << "no error";
        } catch (const Kelvo::CaseError<AccountError>& error) {
            EXPECT_EQ(error.code(), refusal.expected);
        }
    }
}

// A handler that counts calls sits at /elsewhere, and /api/auth/moved answers 302 towards it. Both
// configurations must end in unavailable, with followed still 0.
TEST_F(SignInServiceTest, RedirectIsNotFollowedAndIsUnavailable) {
    std::atomic<int> followed{0};
    fake.server().server().Post("/elsewhere", [&](const httplib::Request&, httplib::Response& response) {
        ++followed;
        response.set_content(FakeSignInService::json(completeSession), "application/json");
    });
    fake.server().server().Post("/api/auth/moved", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(HttpsTestServer::location(KelvoBuildConfig::signInHost, "/elsewhere"), 302);
    });
    for (const bool followRedirects : {true, false}) {
        // The service refuses redirects whatever configuration it is given.
        auto configuration = fake.server().sessionConfiguration(followRedirects, false);
        const SignInService strict(configuration);
        try {
            strict.post<Account::Session>(SignInService::endpoint("/api/auth/moved"), {});
            ADD_FAILURE() << "no error";
        } catch (const Kelvo::CaseError<AccountError>& error) {
            EXPECT_EQ(error.code(), AccountError::unavailable);
        }
    }
    EXPECT_EQ(followed, 0);
}

TEST_F(SignInServiceTest, TransportFailurePassesThrough) {
    auto configuration = fake.configuration();
    configuration.connectTo = {QString("%1:443:127.0.0.1:1").arg(KelvoBuildConfig::signInHost)};
    const SignInService unreachable(configuration);
    EXPECT_THROW(unreachable.exchange("c", "v"), Platform::TransportError);
}

// Three cases are compared as whole texts; unavailable is checked only for its ending.
TEST(AccountErrorTest, EveryCaseHasItsFixedText) {
    const std::pair<AccountError, QString> texts[] = {
        {AccountError::invalidResponse,
         QString::fromUtf8("Couldn\u2019t verify sign-in. Please start again.")},
        {AccountError::expired, "Please sign in again."},
        {AccountError::keychain,
         QString::fromUtf8("Your sign-in couldn\u2019t be read or saved securely in the keyring.")},
    };
    for (const auto& [error, text] : texts)
        EXPECT_EQ(Kelvo::describe(Kelvo::CaseError(error)), text);
    EXPECT_TRUE(
        Kelvo::describe(Kelvo::CaseError(AccountError::unavailable)).endsWith(" Try again in a moment."));
}

} // namespace
