// The account model end to end: a fake browser stands in for the user's browser, the
// loopback HTTPS server plays the sign-in service, and a private gnome-keyring holds the
// session.
#include "Account/AccountLicenses.h"
#include "Account/AccountError.h"
#include "Account/SessionStore.h"
#include "FakeSignInService.h"
#include "Platform/SecretStore.h"
#include "support/PoolBlocker.h"
#include "support/PrivateKeyring.h"

#include "KelvoBuildConfig.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace SessionStore = Account::SessionStore;
using Account::Session;
using namespace std::chrono_literals;

// Runs during static initialization, before any test. The session store and the keyring helpers in
// every test therefore work on the private keyring.
static const bool privateKeyring = PrivateKeyring::use();

namespace {

// Stands in for the user's browser: window and opens decide what hasWindow and open report. Every
// URL asked for is recorded in opened, even when open reports failure.
class FakeBrowser : public Account::SignInBrowser {
public:
    bool window = true;
    bool opens = true;
    QList<QUrl> opened;

    bool hasWindow() const override { return window; }
    bool open(const QUrl& url) override {
        opened.append(url);
        return opens;
    }
};

// Stores the task's value or exception through the pointers, then sets *done. The caller must keep
// the three objects alive until *done is true.
template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error, bool* done) {
    try {
        *result = co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}

/// The task's value or exception, running the event loop meanwhile. (QCoro::waitFor never
/// returns for a task that ends before its first suspension.)
template <typename T> T awaitTask(QCoro::Task<T> task) {
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    // The coroutine runs up to its first suspension here, and the event loop below drives the
    // rest.
    auto collecting = collect(std::move(task), &result, &error, &done);
    // qWaitFor runs the event loop while it polls, for up to 30 s.
    if (!QTest::qWaitFor([&] { return done; }, 30000))
        throw std::runtime_error("the task did not end");
    // A stored exception is rethrown as is, so callers can catch the model's own error types.
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

/// Runs the event loop until every event queued before the call has been handled (the
/// results of background work that has ended among them).
void runQueuedEvents() {
    bool reached = false;
    // A queued call runs after every event already posted, so seeing reached set means all earlier
    // events have been handled.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { reached = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reached; }, 20000));
}

/// True while the thread `id` of this process sleeps (waits for a lock, a reply, …).
bool threadSleeps(pid_t id) {
    // The stat line reads "pid (name) state ...", and the name may itself contain ')' or spaces,
    // so the state is found after the last ')'.
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(id));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // For "1234 (name) S ..." the last ')' sits at index 10, so afterName is 12, the 'S'. Without
    // a ')', lastIndexOf gives -1, afterName is 1, and the check answers false.
    const auto afterName = line.lastIndexOf(')') + 2;
    return afterName >= 2 && line.mid(afterName, 1) == "S";
}

// On architectures that define no poll system call, only ppoll counts.
bool isPoll(long call) {
#ifdef SYS_poll
    if (call == SYS_poll)
        return true;
#endif
    return call == SYS_ppoll;
}

/// True while a worker thread of this process waits in poll(), as libsecret does for the
/// store's answer (an idle worker waits on a futex instead).
bool aWorkerWaitsForTheStore() {
    // Each entry of /proc/self/task is the id of one thread of this process.
    const auto threads = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const auto& thread : threads) {
        QFile name(QStringLiteral("/proc/self/task/%1/comm").arg(thread));
        QFile call(QStringLiteral("/proc/self/task/%1/syscall").arg(thread));
        // A thread that has ended since the listing is skipped.
        if (!name.open(QIODevice::ReadOnly) || !call.open(QIODevice::ReadOnly))
            continue;
        // "Thread (pooled)" is exactly 15 characters, the most a name in comm keeps. The first
        // field of the syscall file is the number of the call the thread is blocked in.
        if (name.readAll().startsWith("Thread (pooled)") &&
            isPoll(call.readAll().split(' ').value(0).toLong()))
            return true;
    }
    return false;
}

// Used as the expected value of model->error() for a given case.
QString text(AccountError error) {
    return Kelvo::describe(Kelvo::CaseError(error));
}

// exp 1e10 lies far beyond now (1.7e9), so this session never needs a refresh.
const Session oldSession{.token = "old-token",
                         .exp = 1e10,
                         .refresh = "old-refresh",
                         .subject = "subject-1",
                         .email = "old@example.com"};
// The exchange's reply. Every field differs from oldSession, so a test can tell which session is
// shown or stored; its exp is now plus 3600.
const QJsonObject newSession{{"token", "new-token"},
                             {"exp", 1700003600},
                             {"refresh", "new-refresh"},
                             {"subject", "subject-2"},
                             {"email", "new@example.com"}};

class AccountLicensesTest : public ::testing::Test {
protected:
    // The reply is set before the model is built, so every exchange returns newSession unless a
    // test overrides it.
    AccountLicensesTest() {
        fake.setReply(FakeSignInService::exchangePath, {200, FakeSignInService::json(newSession)});
        model = std::make_unique<AccountLicenses>(environment());
    }

    // Held replies are released and the pool drained first, so no store call still running writes
    // after the cleanup below.
    ~AccountLicensesTest() override {
        fake.release();
        workers->waitForDone();
        // Run in one process, the tests share one keyring: leave it unlocked and empty.
        EXPECT_TRUE(PrivateKeyring::unlockDefaultCollection());
        EXPECT_TRUE(SessionStore::remove());
    }

    // Starts a test signed in with oldSession read back from the keyring, the state most sign-in
    // and sign-out cases begin from.
    void signInBefore() {
        SessionStore::save(oldSession);
        model->restore();
        settle();
        ASSERT_EQ(model->email(), "old@example.com");
    }

    QString pendingState() const {
        // The state of the first authorize URL opened; empty when no browser was opened.
        return QUrlQuery(browser->opened.value(0)).queryItemValue(QStringLiteral("state"));
    }

    /// Starts a sign-in and answers it with `callback`, "{state}" replaced by its state.
    void signInWithCallback(const QString& callback) {
        model->signIn();
        ASSERT_TRUE(model->waitingForBrowser());
        // callback is copied because replace edits the string in place.
        model->handle(QUrl(QString(callback).replace(QStringLiteral("{state}"), pendingState())));
    }

    /// Lets every request in flight end and the model apply (or drop) its result, then waits
    /// for the store's answer to every call asked for until then.
    void settle() {
        // The order matters. Releasing held replies lets requests end, and waiting for the pool
        // queues their results. Running queued events lets the model apply them, and only then are
        // the store calls those results started awaited.
        fake.release();
        workers->waitForDone();
        runQueuedEvents();
        finishStoreCalls(*model);
    }

    // awaitTask needs a task with a value, so finishing wraps the void wait in a Task<bool>.
    static void finishStoreCalls(AccountLicenses& account) { awaitTask(finishing(account)); }

    // The deadline bounds how long finishStoreCalls waits. One test passes 1 ms to see it return
    // while a store call is still held.
    static QCoro::Task<bool> finishing(AccountLicenses& account, std::chrono::milliseconds deadline = 1min) {
        co_await account.finishStoreCalls(deadline);
        co_return true;
    }

    AccountLicenses::Environment environment() {
        // now is read through a lambda over this, so a test moves the model's clock by changing
        // the field. workers is shared so tests can cap and block the model's pool.
        return {.network = fake.configuration(),
                .browser = browser,
                .now = [this] { return now; },
                .workers = workers};
    }

    bool waitForRequests(size_t count) {
        // Gives false after 20 s without the count being reached.
        return QTest::qWaitFor([&] { return fake.requests().size() >= count; }, 20000);
    }

    FakeSignInService fake;
    std::shared_ptr<FakeBrowser> browser = std::make_shared<FakeBrowser>();
    std::shared_ptr<QThreadPool> workers = std::make_shared<QThreadPool>();
    double now = 1700000000;
    // Declared last, so the model is destroyed first, before the fake service, browser and pool it
    // uses.
    std::unique_ptr<AccountLicenses> model;
};

TEST_F(AccountLicensesTest, BrowserSignInExchangesTheCodeStoresTheSessionAndShowsTheEmail) {
    QSignalSpy emailChanges(model.get(), &AccountLicenses::emailChanged);
    model->signIn();

    EXPECT_TRUE(model->busy());
    EXPECT_TRUE(model->waitingForBrowser());
    ASSERT_EQ(browser->opened.size(), 1);
    const QUrl authorize = browser->opened[0];
    EXPECT_EQ(authorize.scheme(), "https");
    EXPECT_EQ(authorize.host(), KelvoBuildConfig::signInHost);
    EXPECT_EQ(authorize.path(), "/authorize");
    const auto items = QUrlQuery(authorize).queryItems();
    // The authorize URL carries exactly three query items in this order. A state of 43 characters
    // is the length of 32 bytes in unpadded base64url.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0], qMakePair(QStringLiteral("app"), QStringLiteral("kelvoapps")));
    EXPECT_EQ(items[1].first, "state");
    EXPECT_EQ(items[1].second.size(), 43);
    EXPECT_EQ(items[2].first, "code_challenge");

    // The callback echoes the state back, and only then does the exchange start.
    model->handle(QUrl("kelvoapps://account?state=" + items[1].second + "&code=the-code"));
    EXPECT_FALSE(model->waitingForBrowser());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->busy(); }, 20000));

    EXPECT_EQ(model->email(), "new@example.com");
    EXPECT_EQ(emailChanges.count(), 1);
    EXPECT_TRUE(model->error().isNull());
    const auto request = fake.requests().at(0);
    EXPECT_EQ(request.path, FakeSignInService::exchangePath);
    EXPECT_EQ(request.body.value("code").toString(), "the-code");
    // The verifier must have the state's length but differ from it.
    const auto verifier = request.body.value("verifier").toString();
    EXPECT_EQ(verifier.size(), 43);
    EXPECT_NE(verifier, items[1].second);
    // The challenge in the browser URL must be the unpadded base64url SHA-256 of the verifier
    // posted in the exchange, which ties the two requests together.
    const auto challenge = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                               .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    EXPECT_EQ(items[2].second, QString::fromLatin1(challenge));
    EXPECT_EQ(SessionStore::read(), Session::decode(QJsonDocument(newSession).toJson()));

    // A second model over the same keyring, with the default clock and pool, must find the saved
    // session on restore.
    AccountLicenses restarted(
        AccountLicenses::Environment{.network = fake.configuration(), .browser = browser});
    restarted.restore();
    EXPECT_TRUE(QTest::qWaitFor([&] { return restarted.email() == "new@example.com"; }, 20000));
}

// refused keeps the old session and sends no request, emailNotVerified signs out, and exchanged
// posts the code.
enum class Outcome { refused, emailNotVerified, exchanged };

// name becomes the gtest instance name. callback may hold "{state}", which is replaced by the
// pending state.
struct CallbackCase {
    const char* name;
    const char* callback;
    Outcome outcome;
};

void PrintTo(const CallbackCase& value, std::ostream* out) {
    *out << value.callback;
}

class CallbackTest : public AccountLicensesTest, public ::testing::WithParamInterface<CallbackCase> {};

// Each row begins signed in with oldSession, so the test can see a refused callback keep it.
TEST_P(CallbackTest, DecidesTheSignInFromAnUntrustedCallback) {
    signInBefore();
    signInWithCallback(GetParam().callback);
    settle();

    EXPECT_FALSE(model->busy());
    EXPECT_FALSE(model->waitingForBrowser());
    switch (GetParam().outcome) {
    // A refused callback reports invalidResponse but keeps the old session in memory and in the
    // keyring.
    case Outcome::refused:
        EXPECT_EQ(model->error(), text(AccountError::invalidResponse));
        EXPECT_EQ(model->email(), "old@example.com");
        EXPECT_EQ(SessionStore::read(), oldSession);
        EXPECT_TRUE(fake.requests().empty());
        break;
    // email_not_verified with the right state signs out and deletes the stored session without
    // contacting the service.
    case Outcome::emailNotVerified:
        EXPECT_EQ(model->error(), text(AccountError::emailNotVerified));
        EXPECT_TRUE(model->email().isNull());
        EXPECT_EQ(SessionStore::read(), std::nullopt);
        EXPECT_TRUE(fake.requests().empty());
        break;
    case Outcome::exchanged:
        EXPECT_TRUE(model->error().isNull());
        EXPECT_EQ(model->email(), "new@example.com");
        ASSERT_EQ(fake.requests().size(), 1u);
        EXPECT_EQ(fake.requests()[0].body.value("code").toString(), "abc");
        break;
    }
}

// The rows show a callback must use the app's scheme and the host "account", with no path, port,
// user or fragment, even empty ones. It must carry exactly one matching state. email_not_verified
// wins over a code, any other error beside a code is ignored, and percent-encoded parameter names
// are decoded.
INSTANTIATE_TEST_SUITE_P(
    Callbacks, CallbackTest,
    ::testing::Values(
        CallbackCase{"WrongState", "kelvoapps://account?state=forged&code=abc", Outcome::refused},
        CallbackCase{"EmailNotVerifiedWithAWrongState",
                     "kelvoapps://account?state=forged&error=email_not_verified", Outcome::refused},
        CallbackCase{"EmailNotVerifiedTwice",
                     "kelvoapps://account?state={state}&error=email_not_verified&error=email_not_verified",
                     Outcome::refused},
        CallbackCase{"MissingState", "kelvoapps://account?code=abc", Outcome::refused},
        CallbackCase{"EmptyQuery", "kelvoapps://account?", Outcome::refused},
        CallbackCase{"SlashPath", "kelvoapps://account/?state={state}&code=abc", Outcome::refused},
        CallbackCase{"Port", "kelvoapps://account:8080?state={state}&code=abc", Outcome::refused},
        CallbackCase{"Fragment", "kelvoapps://account?state={state}&code=abc#top", Outcome::refused},
        CallbackCase{"EmptyFragment", "kelvoapps://account?state={state}&code=abc#", Outcome::refused},
        CallbackCase{"User", "kelvoapps://someone@account?state={state}&code=abc", Outcome::refused},
        CallbackCase{"EmptyUser", "kelvoapps://@account?state={state}&code=abc", Outcome::refused},
        CallbackCase{"UserAndPassword", "kelvoapps://a:b@account?state={state}&code=abc", Outcome::refused},
        CallbackCase{"OtherHost", "kelvoapps://accounts?state={state}&code=abc", Outcome::refused},
        CallbackCase{"OtherScheme", "https://account?state={state}&code=abc", Outcome::refused},
        CallbackCase{"TwoCodes", "kelvoapps://account?state={state}&code=abc&code=def", Outcome::refused},
        CallbackCase{"TwoStates", "kelvoapps://account?state={state}&state={state}&code=abc",
                     Outcome::refused},
        CallbackCase{"NoCode", "kelvoapps://account?state={state}", Outcome::refused},
        CallbackCase{"EmptyCode", "kelvoapps://account?state={state}&code=", Outcome::refused},
        CallbackCase{"EmailNotVerified", "kelvoapps://account?state={state}&error=email_not_verified",
                     Outcome::emailNotVerified},
        CallbackCase{"EmailNotVerifiedBesideACode",
                     "kelvoapps://account?state={state}&code=abc&error=email_not_verified",
                     Outcome::emailNotVerified},
        CallbackCase{"CodeWithAnotherError", "kelvoapps://account?state={state}&code=abc&error=access_denied",
                     Outcome::exchanged},
        CallbackCase{"EncodedNames", "kelvoapps://account?%73tate={state}&%63ode=abc", Outcome::exchanged}),
    [](const auto& info) { return std::string(info.param.name); });

// One failed exchange reply. signsOut says whether it must also delete the old session, and error
// is the text the model must show.
struct ExchangeFailure {
    const char* name;
    int status;
    const char* body;
    bool signsOut;
    QString error;
};

void PrintTo(const ExchangeFailure& value, std::ostream* out) {
    *out << value.status << ' ' << value.body;
}

class ExchangeFailureTest : public AccountLicensesTest,
                            public ::testing::WithParamInterface<ExchangeFailure> {};

TEST_P(ExchangeFailureTest, FailedExchangeEndsTheSignInWithItsText) {
    signInBefore();
    fake.setReply(FakeSignInService::exchangePath, {GetParam().status, GetParam().body});
    signInWithCallback("kelvoapps://account?state={state}&code=abc");
    settle();

    EXPECT_FALSE(model->busy());
    EXPECT_EQ(model->error(), GetParam().error);
    if (GetParam().signsOut) {
        EXPECT_TRUE(model->email().isNull());
        EXPECT_EQ(SessionStore::read(), std::nullopt);
    } else {
        EXPECT_EQ(model->email(), "old@example.com");
        EXPECT_EQ(SessionStore::read(), oldSession);
    }
}

// 401 and a 403 email_not_verified sign the user out. A server error or a 200 body missing keys
// keeps the old session, and the latter shows the decoding error's text.
INSTANTIATE_TEST_SUITE_P(
    Replies, ExchangeFailureTest,
    ::testing::Values(ExchangeFailure{"Expired", 401, "", true, text(AccountError::expired)},
                      ExchangeFailure{"NotVerified", 403, R"({"error":"email_not_verified"})", true,
                                      text(AccountError::emailNotVerified)},
                      ExchangeFailure{"ServerError", 500, "oops", false, text(AccountError::unavailable)},
                      ExchangeFailure{
                          "IncompleteSession", 200, R"({"token":"t"})", false,
                          QString::fromUtf8("The data couldn\u2019t be read because it is missing.")}),
    [](const auto& info) { return std::string(info.param.name); });

/// A late exchange reply: a session, or a refusal that would otherwise sign the user out.
class LateExchangeTest : public AccountLicensesTest, public ::testing::WithParamInterface<int> {};

TEST_P(LateExchangeTest, ReplyArrivingAfterCancelIsNeitherSavedNorShown) {
    signInBefore();
    // 200 keeps the session reply; any other parameter becomes a refusal with an empty body.
    if (GetParam() != 200)
        fake.setReply(FakeSignInService::exchangePath, {GetParam(), ""});
    // hold keeps the service from answering until release, so the cancel below lands while the
    // exchange is in flight.
    fake.hold();
    signInWithCallback("kelvoapps://account?state={state}&code=abc");
    ASSERT_TRUE(waitForRequests(1));

    model->cancelSignIn();
    EXPECT_FALSE(model->busy());
    // settle releases the held reply, which the model must discard because the sign-in was
    // cancelled.
    settle();

    EXPECT_EQ(model->email(), "old@example.com");
    EXPECT_TRUE(model->error().isNull());
    EXPECT_EQ(SessionStore::read(), oldSession);
}

INSTANTIATE_TEST_SUITE_P(Replies, LateExchangeTest, ::testing::Values(200, 401),
                         [](const auto& info) { return info.param == 200 ? "Session" : "Expired"; });

TEST_F(AccountLicensesTest, SessionTheKeyringRefusesIsNotShown) {
    signInBefore();
    fake.hold();
    signInWithCallback("kelvoapps://account?state={state}&code=abc");
    ASSERT_TRUE(waitForRequests(1));
    // Locking the keyring while the exchange is held makes the later save of the new session fail.
    ASSERT_TRUE(PrivateKeyring::lockDefaultCollection());
    settle();

    EXPECT_FALSE(model->busy());
    EXPECT_EQ(model->email(), "old@example.com");
    EXPECT_EQ(model->error(), text(AccountError::keychain));
    // Unlocked again so the store can be read: the old item was not replaced.
    ASSERT_TRUE(PrivateKeyring::unlockDefaultCollection());
    EXPECT_EQ(SessionStore::read(), oldSession);
}

/// A sign-out asked for while a sign-in's code exchange is in flight, its store call held
/// back: before the exchange returns, or after it while the sign-in's own save is held.
class SignOutDuringSignInTest : public AccountLicensesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SignOutDuringSignInTest, EndsSignedOutWithNothingStored) {
    const bool beforeTheExchangeReturns = GetParam();
    signInBefore();
    // With one worker, store calls run one after another behind whatever holds the thread.
    workers->setMaxThreadCount(1);
    fake.hold();
    signInWithCallback("kelvoapps://account?state={state}&code=abc");
    ASSERT_TRUE(waitForRequests(1));
    // The exchange holds the one worker; the blocker runs once it has returned, and every
    // store call waits behind it.
    TestSupport::PoolBlocker blocker(*workers);
    // In this row the sign-out comes while the exchange is still held.
    if (beforeTheExchangeReturns)
        model->signOut();
    fake.release();
    ASSERT_TRUE(blocker.waitUntilRunning());
    runQueuedEvents();
    // Here the exchange has returned and its result was applied, so the sign-out meets the session
    // save waiting behind the blocker.
    if (!beforeTheExchangeReturns)
        model->signOut();
    EXPECT_TRUE(model->email().isNull()) << "signed out from the call on";
    EXPECT_TRUE(model->signingOut());
    EXPECT_TRUE(model->busy());
    // Created after the sign-out, so it counts only email changes caused by the sign-in's save.
    QSignalSpy emailChanges(model.get(), &AccountLicenses::emailChanged);

    blocker.release();
    settle();

    EXPECT_EQ(emailChanges.count(), 0) << "the saved session showed before the sign-out's delete";
    EXPECT_TRUE(model->email().isNull());
    EXPECT_FALSE(model->busy());
    EXPECT_TRUE(model->error().isNull());
    EXPECT_EQ(SessionStore::read(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(SignOutAsked, SignOutDuringSignInTest, ::testing::Bool(), [](const auto& info) {
    return info.param ? "BeforeTheExchangeReturns" : "WhileTheSessionIsSaved";
});

TEST_F(AccountLicensesTest, RestoreThatASignOutFollowsEndsSignedOut) {
    SessionStore::save(oldSession);
    workers->setMaxThreadCount(1);
    // The blocker takes the only worker, so the restore's read cannot start before the sign-out is
    // asked for.
    TestSupport::PoolBlocker blocker(*workers);
    ASSERT_TRUE(blocker.waitUntilRunning());
    model->restore();
    model->signOut();
    blocker.release();
    settle();

    // The restore's result must not bring back the session the sign-out deleted.
    EXPECT_TRUE(model->email().isNull());
    EXPECT_TRUE(model->error().isNull());
    EXPECT_EQ(SessionStore::read(), std::nullopt);
}

TEST_F(AccountLicensesTest, SignInNeedsAWindowAndRunsOnlyOnce) {
    // Without a window, sign-in does nothing and opens no browser.
    browser->window = false;
    model->signIn();
    EXPECT_FALSE(model->busy());
    EXPECT_TRUE(browser->opened.isEmpty());

    browser->window = true;
    model->signIn();
    // A second signIn while one runs must not open another browser.
    model->signIn();
    EXPECT_TRUE(model->busy());
    EXPECT_EQ(browser->opened.size(), 1);
}

// Without the callback scheme the browser's answer can never reach the hub: sign-in says so
// at once instead of leaving the user waiting for ever. The second row learns it while a
// sign-in waits for the browser.
class CallbackUnavailableTest : public AccountLicensesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CallbackUnavailableTest, SignInSaysSoAndOpensNoBrowser) {
    const bool learnedWhileWaiting = GetParam();
    if (learnedWhileWaiting)
        model->signIn();
    // In the waiting row, this ends the sign-in already waiting for the browser with the error.
    model->setCallbackUnavailable();
    if (!learnedWhileWaiting)
        model->signIn();

    const QString text =
        QStringLiteral("Kelvo Hub couldn\u2019t register itself to receive the sign-in from your browser.");
    EXPECT_EQ(model->error(), text);
    EXPECT_FALSE(model->busy());
    EXPECT_FALSE(model->waitingForBrowser());
    EXPECT_EQ(browser->opened.size(), learnedWhileWaiting ? 1 : 0);

    model->signIn();
    EXPECT_EQ(model->error(), text) << "a later attempt says so again";
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(browser->opened.size(), learnedWhileWaiting ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Moments, CallbackUnavailableTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "whileWaiting" : "beforeSignIn"; });

TEST_F(AccountLicensesTest, ClosedSheetEndsSilentlyAndItsLateCallbackChangesNothing) {
    model->signIn();
    const auto state = pendingState();
    // Closing the sheet ends the sign-in with no error text.
    model->closeBrowserSheet();

    EXPECT_FALSE(model->busy());
    EXPECT_FALSE(model->waitingForBrowser());
    EXPECT_TRUE(model->error().isNull());

    // Both late callbacks carry the old state and must be ignored: no exchange, no error and no
    // sign-out.
    model->handle(QUrl("kelvoapps://account?state=" + state + "&code=abc"));
    model->handle(QUrl("kelvoapps://account?state=" + state + "&error=email_not_verified"));
    settle();
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_TRUE(model->error().isNull());
    EXPECT_FALSE(model->busy());
}

TEST_F(AccountLicensesTest, CallbackWithNoSignInRunningChangesNothing) {
    signInBefore();
    // With no sign-in pending, neither an error callback nor a code is acted on.
    model->handle(QUrl("kelvoapps://account?state=x&error=email_not_verified"));
    model->handle(QUrl("kelvoapps://account?state=x&code=abc"));
    settle();
    EXPECT_EQ(model->email(), "old@example.com");
    EXPECT_TRUE(model->error().isNull());
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(AccountLicensesTest, BrowserThatDoesNotOpenIsUnavailableAndTheNextSignInClearsTheText) {
    // A browser that fails to open ends the sign-in at once with the unavailable text.
    browser->opens = false;
    model->signIn();
    EXPECT_FALSE(model->busy());
    EXPECT_FALSE(model->waitingForBrowser());
    EXPECT_EQ(model->error(), text(AccountError::unavailable));

    browser->opens = true;
    model->signIn();
    // Starting a new sign-in clears the previous error.
    EXPECT_TRUE(model->error().isNull());
    EXPECT_TRUE(model->busy());
}

TEST_F(AccountLicensesTest, SignOutForgetsTheSessionAndEndsARunningSignIn) {
    signInBefore();
    model->signIn();
    model->signOut();
    settle();

    EXPECT_TRUE(model->email().isNull());
    EXPECT_FALSE(model->busy());
    // The sign-out also ended the pending sign-in: not busy and not waiting for the browser.
    EXPECT_FALSE(model->waitingForBrowser());
    EXPECT_EQ(SessionStore::read(), std::nullopt);

    // Signing out again while already signed out must not report an error.
    model->signOut();

    settle();
    EXPECT_TRUE(model->error().isNull());
}

TEST_F(AccountLicensesTest, SignOutThatTheKeyringRefusesKeepsTheUserSignedIn) {
    signInBefore();
    model->signIn();
    // Locking the keyring makes the sign-out's delete fail.
    ASSERT_TRUE(PrivateKeyring::lockDefaultCollection());

    model->signOut();

    settle();

    // A failed delete keeps the user signed in, and the sign-in started earlier keeps waiting for
    // the browser.
    EXPECT_EQ(model->email(), "old@example.com");
    EXPECT_EQ(model->error(), text(AccountError::keychain));
    EXPECT_TRUE(model->busy());
    EXPECT_TRUE(model->waitingForBrowser());
}

TEST_F(AccountLicensesTest, SignOutHoldsForEveryCallerWhileTheKeyringHasNotAnswered) {
    signInBefore();
    // Pause stalls the keyring's answers until resume, and stopped() confirms the stall took
    // effect.
    PrivateKeyring::Pause slowKeyring;
    ASSERT_TRUE(slowKeyring.stopped());
    QSignalSpy signingOutChanges(model.get(), &AccountLicenses::signingOutChanged);

    model->signOut();

    // The sign-out shows as signed out at once, before the keyring has deleted anything.
    EXPECT_TRUE(model->email().isNull());
    EXPECT_TRUE(model->signingOut());
    EXPECT_EQ(signingOutChanges.count(), 1);
    // While the delete is pending, authenticatedSession must refuse with the expired case rather
    // than hand out the session being removed.
    try {
        awaitTask(model->authenticatedSession());
        ADD_FAILURE() << "the signed-out session was handed out";
    } catch (const Kelvo::CaseError<AccountError>& error) {
        EXPECT_EQ(error.code(), AccountError::expired);
    }
    slowKeyring.resume();
    settle();
    EXPECT_FALSE(model->signingOut());
    // signingOutChanged fires once when the sign-out starts and once when the keyring answers.
    EXPECT_EQ(signingOutChanges.count(), 2);
    EXPECT_TRUE(model->email().isNull());
    EXPECT_EQ(SessionStore::read(), std::nullopt);
}

TEST_F(AccountLicensesTest, SignInStartedWhileTheKeyringDeletesTheSessionIsStillPendingAfterwards) {
    signInBefore();
    PrivateKeyring::Pause slowKeyring;
    ASSERT_TRUE(slowKeyring.stopped());
    // The sign-in starts while the delete is still stalled.
    model->signOut();
    model->signIn();
    ASSERT_TRUE(model->busy());
    slowKeyring.resume();
    settle();

    // Finishing the delete must not end the sign-in started meanwhile.
    EXPECT_FALSE(model->signingOut());
    EXPECT_TRUE(model->busy());
    EXPECT_TRUE(model->waitingForBrowser());
    EXPECT_TRUE(model->email().isNull());
    EXPECT_TRUE(model->error().isNull());
    EXPECT_EQ(SessionStore::read(), std::nullopt);
}

/// A store call the keyring has not answered when the hub quits: a sign-out, or a sign-in's
/// save. The quit waits for it, and the next launch over the same keyring sees its effect.
class StoreCallAtQuitTest : public AccountLicensesTest, public ::testing::WithParamInterface<bool> {};

// Stands for quitting: it waits for the model's store calls, then records whether the model still
// reports a sign-out or busy state, and marks the end.
QCoro::Task<> quit(AccountLicenses* account, bool* ended, bool* storeWorkedAtEnd) {
    co_await account->finishStoreCalls(1min);
    *storeWorkedAtEnd = account->signingOut() || account->busy();
    *ended = true;
}

TEST_P(StoreCallAtQuitTest, QuitWaitsForItAndTheNextLaunchSeesItsEffect) {
    const bool signingOut = GetParam();
    std::optional<PrivateKeyring::Pause> slowKeyring;
    if (signingOut) {
        signInBefore();
        slowKeyring.emplace();
        model->signOut();
    } else {
        // In the save row, the single worker is blocked after the exchange so the save queues
        // behind it. The keyring is paused before the blocker's scope ends.
        workers->setMaxThreadCount(1);
        signInWithCallback("kelvoapps://account?state={state}&code=abc");
        // Runs once the exchange has returned; the sign-in's save then waits behind it.
        TestSupport::PoolBlocker blocker(*workers);
        ASSERT_TRUE(blocker.waitUntilRunning());
        runQueuedEvents();
        slowKeyring.emplace();
    }
    ASSERT_TRUE(slowKeyring->stopped());
    bool ended = false;
    // Starts true, so a quit that never reached its recording line still fails the expectation
    // below.
    bool storeWorkedAtEnd = true;
    auto quitting = quit(model.get(), &ended, &storeWorkedAtEnd);
    // The keyring resumes only after the quit has begun waiting, so the quit has to wait for the
    // store call.
    slowKeyring->resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 30000));
    EXPECT_FALSE(storeWorkedAtEnd) << "the quit ended before the keyring answered";
    // The old model goes before the relaunch, so only the new model uses the keyring.
    model.reset();

    AccountLicenses relaunched(environment());
    relaunched.restore();
    finishStoreCalls(relaunched);
    // A finished sign-out leaves nothing to restore, while a finished save restores the new
    // session.
    EXPECT_EQ(relaunched.email(), signingOut ? QString() : QStringLiteral("new@example.com"));
}

INSTANTIATE_TEST_SUITE_P(Calls, StoreCallAtQuitTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "SignOut" : "SignInSave"; });

TEST_F(AccountLicensesTest, QuitWaitsForTheStoreNoLongerThanItsDeadline) {
    signInBefore();
    workers->setMaxThreadCount(1);
    // The blocker holds the only worker, so the sign-out's delete cannot start.
    TestSupport::PoolBlocker blocker(*workers);
    ASSERT_TRUE(blocker.waitUntilRunning());
    model->signOut();

    // With a 1 ms deadline, the wait returns even though the delete has not run.
    awaitTask(finishing(*model, 1ms));
    EXPECT_TRUE(model->signingOut()) << "the store call is still held";

    // Once released, the delete runs and the session is gone.
    blocker.release();
    settle();
    EXPECT_EQ(SessionStore::read(), std::nullopt);
}

TEST_F(AccountLicensesTest, AModelThatGoesStopsItsStoreCallAndLeavesNoneRunning) {
    signInBefore();
    PrivateKeyring::Pause slowKeyring;
    ASSERT_TRUE(slowKeyring.stopped());
    model->signOut();
    // A pooled worker blocked in poll shows the delete is waiting for the stalled keyring.
    ASSERT_TRUE(QTest::qWaitFor(aWorkerWaitsForTheStore, 20000));

    // The keyring answers once this thread waits: a destructor that waited for the call
    // without stopping it would then see the delete done.
    const pid_t testThread = ::gettid();
    std::atomic<bool> destroying = false;
    std::thread resumer([&] {
        // destroying is set just before reset, so the resumer ignores earlier sleeps of this
        // thread. It resumes the keyring only once the test thread sleeps inside the destructor.
        while (!destroying || !threadSleeps(testThread))
            std::this_thread::yield();
        slowKeyring.resume();
    });
    destroying = true;
    model.reset();
    // libsecret's own D-Bus time-out (25 s) would end the call far later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return workers->activeThreadCount() == 0; }, 10000));
    resumer.join();
    EXPECT_EQ(PrivateKeyring::itemCount("labs.kelvo.apps.account", "session"), 1)
        << "the delete was not stopped";
}

TEST_F(AccountLicensesTest, RestoreShowsADamagedItemsErrorAndLeavesTheItem) {
    // A stored item with only a token decodes with missing keys, so restore reports the decoding
    // error's text.
    const QByteArray damaged = R"({"token":"t"})";
    ASSERT_EQ(Platform::SecretStore("labs.kelvo.apps.account", "session").add(damaged),
              Platform::SecretStore::Status::success);

    model->restore();

    settle();

    EXPECT_TRUE(model->email().isNull());
    EXPECT_EQ(model->error(), QString::fromUtf8("The data couldn\u2019t be read because it is missing."));
    // The damaged item stays in the keyring untouched.
    EXPECT_EQ(Platform::SecretStore("labs.kelvo.apps.account", "session").read().secret, damaged);
}

TEST_F(AccountLicensesTest, RestoreReadsOnlyWhileSignedOutAndIdle) {
    // With nothing stored yet, restore stays signed out.
    model->restore();
    settle();
    EXPECT_TRUE(model->email().isNull());

    SessionStore::save(oldSession);
    // While a sign-in runs, restore does not read.
    model->signIn();
    model->restore();
    settle();
    EXPECT_TRUE(model->email().isNull());

    model->cancelSignIn();
    // Signed out and idle, restore reads oldSession.
    model->restore();
    settle();
    EXPECT_EQ(model->email(), "old@example.com");

    SessionStore::save(Session::decode(QJsonDocument(newSession).toJson()));
    // Once signed in, restore does not read again, so the newer item stays unseen.
    model->restore();
    settle();
    EXPECT_EQ(model->email(), "old@example.com");
}

TEST_F(AccountLicensesTest, RestoreFromALockedKeyringShowsTheKeychainText) {
    SessionStore::save(oldSession);
    ASSERT_TRUE(PrivateKeyring::lockDefaultCollection());
    model->restore();
    settle();
    EXPECT_TRUE(model->email().isNull());
    EXPECT_EQ(model->error(), text(AccountError::keychain));
}

TEST_F(AccountLicensesTest, AuthenticatedSessionNeedsASession) {
    // With no session, authenticatedSession throws a CaseError.
    EXPECT_THROW(awaitTask(model->authenticatedSession()), Kelvo::CaseError<AccountError>);
}

TEST_F(AccountLicensesTest, TokenIsRefreshedFromThirtySecondsBeforeItsExpiry) {
    fake.setReply(FakeSignInService::refreshPath, {200, R"({"token":"fresh","exp":1700009999.5})"});
    auto expiring = oldSession;
    // At now + 31 the token has more than 30 s left, so the first call returns it without a
    // request.
    expiring.exp = now + 31;
    SessionStore::save(expiring);
    model->restore();
    settle();

    EXPECT_EQ(awaitTask(model->authenticatedSession()), expiring);
    EXPECT_TRUE(fake.requests().empty());

    // Now exactly 30 s remain, which is inside the window, so the next call refreshes.
    now += 1;
    const auto refreshed = awaitTask(model->authenticatedSession());

    // The refresh replaces token and exp, exp keeping its fraction, and keeps subject, email and
    // refresh token. The new session is also stored.
    auto expected = expiring;
    expected.token = "fresh";
    expected.exp = 1700009999.5;
    EXPECT_EQ(refreshed, expected);
    EXPECT_EQ(SessionStore::read(), expected);
    EXPECT_EQ(model->email(), "old@example.com");
    ASSERT_EQ(fake.requests().size(), 1u);
    // The refresh request carries the app id and the stored refresh token.
    EXPECT_EQ(fake.requests()[0].body, (QJsonObject{{"app_id", "kelvoapps"}, {"refresh", "old-refresh"}}));
    // The refreshed session is reused, so no second request is made.
    EXPECT_EQ(awaitTask(model->authenticatedSession()), expected);
    EXPECT_EQ(fake.requests().size(), 1u);
}

TEST_F(AccountLicensesTest, RefusedRefreshIsReportedButDoesNotSignOut) {
    fake.setReply(FakeSignInService::refreshPath, {401, ""});
    auto expired = oldSession;
    // Expired 5 s ago, so the first call must refresh.
    expired.exp = now - 5;
    SessionStore::save(expired);
    model->restore();
    settle();

    try {
        awaitTask(model->authenticatedSession());
        ADD_FAILURE() << "no error";
    } catch (const Kelvo::CaseError<AccountError>& error) {
        // A refused refresh throws expired but keeps the session in memory and in the keyring, and
        // shows no error text.
        EXPECT_EQ(error.code(), AccountError::expired);
    }
    EXPECT_EQ(model->email(), "old@example.com");
    EXPECT_TRUE(model->error().isNull());
    EXPECT_EQ(SessionStore::read(), expired);
}

TEST_F(AccountLicensesTest, RefreshTheKeyringRefusesKeepsTheOldSession) {
    fake.setReply(FakeSignInService::refreshPath, {200, R"({"token":"fresh","exp":1800000000})"});
    auto expiring = oldSession;
    expiring.exp = now;
    SessionStore::save(expiring);
    model->restore();
    settle();
    // Locked after restore, so the refresh succeeds but its save fails.
    ASSERT_TRUE(PrivateKeyring::lockDefaultCollection());

    try {
        awaitTask(model->authenticatedSession());
        ADD_FAILURE() << "no error";
    } catch (const Kelvo::CaseError<AccountError>& error) {
        EXPECT_EQ(error.code(), AccountError::keychain);
    }
    ASSERT_TRUE(PrivateKeyring::unlockDefaultCollection());
    // The failed save leaves the stored session unchanged.
    EXPECT_EQ(SessionStore::read(), expiring);

    // The session in memory still expires, so the next call refreshes again.
    EXPECT_EQ(awaitTask(model->authenticatedSession()).token, "fresh");
    // The second call refreshed again, giving the service's second request.
    EXPECT_EQ(fake.requests().size(), 2u);
}

class StaleRefreshTest : public AccountLicensesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StaleRefreshTest, RefreshThatReturnsAfterTheSessionChangedIsDroppedAndWritesNothing) {
    const bool signOutMeanwhile = GetParam();
    fake.setReply(FakeSignInService::refreshPath, {200, R"({"token":"fresh","exp":1800000000})"});
    auto expiring = oldSession;
    expiring.exp = now;
    SessionStore::save(expiring);
    model->restore();
    settle();
    // Holds the refresh so the sign-out or sign-in can change the session while it is in flight.
    fake.hold();

    auto refresh = model->authenticatedSession();
    ASSERT_TRUE(waitForRequests(1));
    if (signOutMeanwhile)
        model->signOut();
    else
        model->signIn();
    fake.release();

    // The refresh whose session changed throws CancellationError and writes nothing. After a
    // sign-out the store is empty; after a sign-in start it still holds the expiring session.
    EXPECT_THROW(awaitTask(std::move(refresh)), Kelvo::CancellationError);
    settle();
    EXPECT_EQ(SessionStore::read(), signOutMeanwhile ? std::nullopt : std::optional(expiring));
}

INSTANTIATE_TEST_SUITE_P(AfterSignOutOrSignIn, StaleRefreshTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "SignOut" : "SignIn"; });

TEST_F(AccountLicensesTest, RefreshWhoseSaveASignOutOvertakesIsDroppedAndTheSessionStaysGone) {
    fake.setReply(FakeSignInService::refreshPath, {200, R"({"token":"fresh","exp":1800000000})"});
    auto expiring = oldSession;
    expiring.exp = now;
    SessionStore::save(expiring);
    model->restore();
    settle();
    // One worker and the blocker below make the refresh's save wait. The sign-out is therefore
    // asked for after the refresh returned but before its save.
    workers->setMaxThreadCount(1);
    fake.hold();

    auto refresh = model->authenticatedSession();
    ASSERT_TRUE(waitForRequests(1));
    // Runs once the refresh has returned; the refresh's save then waits behind it.
    TestSupport::PoolBlocker blocker(*workers);
    fake.release();
    ASSERT_TRUE(blocker.waitUntilRunning());
    runQueuedEvents();
    model->signOut();
    blocker.release();

    EXPECT_THROW(awaitTask(std::move(refresh)), Kelvo::CancellationError);
    settle();
    // The session stays gone: a later call finds none.
    EXPECT_THROW(awaitTask(model->authenticatedSession()), Kelvo::CaseError<AccountError>);
    EXPECT_TRUE(model->email().isNull());
    EXPECT_EQ(SessionStore::read(), std::nullopt);
}

// A sign-in that began before the refresh keeps the generation token; when it completes
// first, the refresh's late result must not bring the replaced session back.
class RefreshOvertakenBySignInTest : public AccountLicensesTest,
                                     public ::testing::WithParamInterface<bool> {};

TEST_P(RefreshOvertakenBySignInTest, RefreshOfTheReplacedSessionIsDropped) {
    const bool sameAccount = GetParam();
    QJsonObject newer = newSession;
    // The same-account row keeps oldSession's subject, showing the refresh is dropped even when
    // the new session belongs to the same account.
    newer["subject"] = sameAccount ? oldSession.subject : QStringLiteral("subject-2");
    fake.setReply(FakeSignInService::exchangePath, {200, FakeSignInService::json(newer)});
    fake.setReply(FakeSignInService::refreshPath, {200, R"({"token":"fresh","exp":1800000000})"});
    auto expiring = oldSession;
    expiring.exp = now;
    SessionStore::save(expiring);
    model->restore();
    settle();

    model->signIn();
    // Only the refresh path is held, so the exchange below is answered while the refresh waits.
    fake.hold(FakeSignInService::refreshPath);
    auto refresh = model->authenticatedSession();
    ASSERT_TRUE(waitForRequests(1));
    model->handle(QUrl("kelvoapps://account?code=the-code&state=" + pendingState()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->busy(); }, 20000));
    const Session signedIn = Session::decode(QJsonDocument(newer).toJson());
    ASSERT_EQ(SessionStore::read(), signedIn);
    // The held refresh returns only after the sign-in has saved its session.
    fake.release();

    // The late refresh must neither overwrite the stored session nor change what the model hands
    // out.
    EXPECT_THROW(awaitTask(std::move(refresh)), Kelvo::CancellationError);
    EXPECT_EQ(SessionStore::read(), signedIn);
    EXPECT_EQ(model->email(), "new@example.com");
    EXPECT_EQ(awaitTask(model->authenticatedSession()), signedIn);
}

INSTANTIATE_TEST_SUITE_P(SameOrOtherAccount, RefreshOvertakenBySignInTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "SameAccount" : "OtherAccount"; });

} // namespace
