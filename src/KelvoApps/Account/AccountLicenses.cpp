#include "Account/AccountLicenses.h"

#include "Account/AccountError.h"
#include "Account/ProofKey.h"
#include "Account/SessionStore.h"
#include "Account/SignInCallback.h"
#include "KelvoApps/Background/Background.h"
#include "KelvoBuildConfig.h"

#include <QCoroSignal>
#include <QDateTime>
#include <QFutureWatcher>
#include <QPointer>
#include <QScopeGuard>
#include <QThreadPool>
#include <QUrlQuery>

namespace {

const QString callbackUnavailableText =
    QStringLiteral("Kelvo Hub couldn\u2019t register itself to receive the sign-in from your browser.");

bool sameText(const QString& a, const QString& b) {
    return a == b && a.isNull() == b.isNull();
}

double systemNow() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

QUrl authorizeUrl(const QString& state, const QString& challenge) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromUtf8(KelvoBuildConfig::signInHost));
    url.setPath(QStringLiteral("/authorize"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("app"), QStringLiteral("kelvoapps"));
    query.addQueryItem(QStringLiteral("state"), state);
    query.addQueryItem(QStringLiteral("code_challenge"), challenge);
    url.setQuery(query);
    return url;
}

} // namespace

AccountLicenses::AccountLicenses(QObject* parent) : AccountLicenses(Environment{}, parent) {}

AccountLicenses::AccountLicenses(Environment environment, QObject* parent)
    : QObject(parent), service_(std::move(environment.network)),
      signInBrowser_(environment.browser ? std::move(environment.browser)
                                         : std::make_shared<Account::SystemSignInBrowser>()),
      now_(environment.now ? std::move(environment.now) : systemNow),
      workers_(environment.workers ? std::move(environment.workers) : KelvoApps::makeWorkerPool(2)) {}

// The worker pool may be shared and outlive the model: `storeCalls_` stops and waits for a
// store call still running. A network request in flight is left to the pool; its result is
// dropped.
AccountLicenses::~AccountLicenses() = default;

void AccountLicenses::restore() {
    if (session_ || busy_ || restoring_)
        return;
    restoring_ = true;
    readStoredSession(sessionWrites_, errorWrites_);
}

// The read takes effect as if made when restore() was called: a field written since then
// (a sign-in or sign-out that followed) keeps its newer value.
QCoro::Task<> AccountLicenses::readStoredSession(int sessionWrites, int errorWrites) {
    QPointer<AccountLicenses> self(this);
    const auto workers = workers_;
    const auto turn = co_await storeTurns_.next();
    if (!self)
        co_return;
    std::optional<Account::Session> stored;
    std::exception_ptr failure;
    try {
        stored = co_await KelvoApps::runInBackground(*workers, storeCalls_.track([](std::stop_token stop) {
            return Account::SessionStore::read(stop);
        }));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    restoring_ = false;
    if (failure) {
        if (errorWrites_ == errorWrites)
            setError(Kelvo::describe(failure));
    } else if (sessionWrites_ == sessionWrites) {
        setSession(stored);
    }
}

void AccountLicenses::signIn() {
    if (busy_ || !signInBrowser_->hasWindow())
        return;
    setError(QString());
    if (callbackUnavailable_) {
        setError(callbackUnavailableText);
        return;
    }
    QString verifier;
    QString state;
    try {
        verifier = Account::ProofKey::randomValue();
        state = Account::ProofKey::randomValue();
    } catch (...) {
        setError(Kelvo::describe(std::current_exception()));
        return;
    }
    const auto url = authorizeUrl(state, Account::ProofKey::challenge(verifier));
    operation_ = QUuid::createUuid();
    setBusy(true);
    setBrowser(PendingBrowser{.state = state, .verifier = verifier, .operation = operation_});
    if (!signInBrowser_->open(url)) {
        cancelSignIn();
        setError(Kelvo::describe(Kelvo::CaseError(AccountError::unavailable)));
    }
}

void AccountLicenses::setCallbackUnavailable() {
    callbackUnavailable_ = true;
    if (!browser_)
        return;
    cancelSignIn();
    setError(callbackUnavailableText);
}

void AccountLicenses::cancelSignIn() {
    operation_ = QUuid::createUuid();
    setBrowser(std::nullopt);
    setBusy(false);
}

void AccountLicenses::signOut() {
    countSignOuts(+1);
    auto signedOutFrom = session_;
    setSession(std::nullopt);
    removeStoredSession(std::move(signedOutFrom), operation_, sessionWrites_, errorWrites_);
}

// Takes effect as if made at the call: a sign-in started since then goes on, and an error
// shown since then stays. A refused delete brings back the session the call signed out from,
// unless another session was set since.
QCoro::Task<> AccountLicenses::removeStoredSession(std::optional<Account::Session> signedOutFrom,
                                                   QUuid operation, int sessionWrites, int errorWrites) {
    QPointer<AccountLicenses> self(this);
    const auto answered = qScopeGuard([self] {
        if (self)
            self->countSignOuts(-1);
    });
    const auto workers = workers_;
    const auto turn = co_await storeTurns_.next();
    if (!self)
        co_return;
    const bool removed = co_await KelvoApps::runInBackground(
        *workers,
        storeCalls_.track([](std::stop_token stop) { return Account::SessionStore::remove(stop); }));
    if (!self)
        co_return;
    const bool errorUnchanged = errorWrites_ == errorWrites;
    if (!removed) {
        if (sessionWrites_ == sessionWrites)
            setSession(std::move(signedOutFrom));
        if (errorUnchanged)
            setError(Kelvo::describe(Kelvo::CaseError(AccountError::keychain)));
        co_return;
    }
    if (operation_ == operation)
        cancelSignIn();
    setSession(std::nullopt);
    if (errorUnchanged)
        setError(QString());
}

void AccountLicenses::handle(const QUrl& callback) {
    finishBrowser(callback);
}

void AccountLicenses::closeBrowserSheet() {
    finishBrowser(std::nullopt);
}

void AccountLicenses::finishBrowser(std::optional<QUrl> callback) {
    if (!browser_)
        return;
    const auto pending = *browser_;
    completeSignIn(std::move(callback), pending.state, pending.verifier, pending.operation);
}

QCoro::Task<> AccountLicenses::completeSignIn(std::optional<QUrl> callback, QString state, QString verifier,
                                              QUuid operation) {
    if (operation != operation_)
        co_return;
    setBrowser(std::nullopt);
    if (!callback) {
        setBusy(false);
        co_return;
    }
    QPointer<AccountLicenses> self(this);
    // Whatever way this sign-in ends, while it is still the current one it is no longer busy.
    const auto endBusy = qScopeGuard([self, operation] {
        if (self && self->operation_ == operation)
            self->setBusy(false);
    });
    std::exception_ptr failure;
    try {
        const auto code = Account::SignInCallback::code(*callback, state);
        auto exchange = [service = service_, code, verifier] { return service.exchange(code, verifier); };
        const auto workers = workers_;
        const auto session = co_await KelvoApps::runInBackground(*workers, std::move(exchange));
        if (!self || self->operation_ != operation)
            co_return;
        // A sign-out asked for earlier ends first; when it succeeds, this sign-in is over.
        const auto turn = co_await self->storeTurns_.next();
        if (!self || self->operation_ != operation)
            co_return;
        const int sessionWrites = self->sessionWrites_;
        co_await KelvoApps::runInBackground(*workers,
                                            self->storeCalls_.track([session](std::stop_token stop) {
                                                Account::SessionStore::save(session, stop);
                                            }));
        if (!self)
            co_return;
        // Saved means signed in, even when the sign-in was cancelled while the store wrote;
        // but a sign-out asked for meanwhile holds, and its delete follows this save.
        if (self->sessionWrites_ == sessionWrites)
            self->setSession(session);
        if (self->operation_ == operation)
            self->setBusy(false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self && self->operation_ == operation) {
        self->setBusy(false);
        self->handle(failure);
    }
}

void AccountLicenses::setSession(std::optional<Account::Session> session) {
    ++sessionWrites_;
    session_ = std::move(session);
    setEmail(session_ ? session_->email : QString());
}

void AccountLicenses::handle(const std::exception_ptr& error) {
    if (Kelvo::isError(error, AccountError::emailNotVerified) || Kelvo::isError(error, AccountError::expired))
        signOut();
    setError(Kelvo::describe(error));
}

QCoro::Task<Account::Session> AccountLicenses::authenticatedSession() {
    if (!session_)
        Kelvo::throwError(AccountError::expired);
    if (session_->exp > now_() + 30) {
        // QCoro 0.8 moves from an lvalue given to co_return: return a copy, never the member.
        auto current = *session_;
        co_return current;
    }
    const auto remembered = *session_;
    const auto operation = operation_;
    QPointer<AccountLicenses> self(this);
    const auto workers = workers_;
    auto refresh = [service = service_, token = remembered.refresh] { return service.refresh(token); };
    const auto reply = co_await KelvoApps::runInBackground(*workers, std::move(refresh));
    // A sign-in started before the refresh keeps the generation token when it completes, so
    // comparing the subject alone is not enough: only the very session the refresh began
    // from may take its result, or the same account signed in anew would get its old
    // refresh token and e-mail back.
    const auto stillCurrent = [&] {
        return self && self->operation_ == operation && self->session_ && *self->session_ == remembered;
    };
    if (!stillCurrent())
        throw Kelvo::CancellationError();
    // A sign-out or sign-in whose store call was asked for earlier ends first.
    const auto turn = co_await self->storeTurns_.next();
    if (!stillCurrent())
        throw Kelvo::CancellationError();
    auto renewed = remembered;
    renewed.token = reply.token;
    renewed.exp = reply.exp;
    co_await KelvoApps::runInBackground(*workers, self->storeCalls_.track([renewed](std::stop_token stop) {
        Account::SessionStore::save(renewed, stop);
    }));
    // A sign-out asked for while the store wrote holds, and its delete follows this save.
    if (!self || !self->session_ || *self->session_ != remembered)
        throw Kelvo::CancellationError();
    ++self->sessionWrites_;
    self->session_ = renewed;
    co_return renewed;
}

QCoro::Task<> AccountLicenses::finishStoreCalls(std::chrono::milliseconds deadline) {
    const QFuture<void> ended = storeTurns_.allEnded();
    if (!ended.isValid() || ended.isFinished())
        co_return;
    QFutureWatcher<void> watcher;
    watcher.setFuture(ended);
    co_await qCoro(&watcher, &QFutureWatcher<void>::finished, deadline);
}

void AccountLicenses::setEmail(const QString& email) {
    if (sameText(email_, email))
        return;
    email_ = email;
    Q_EMIT emailChanged();
}

void AccountLicenses::setBusy(bool busy) {
    if (busy_ == busy)
        return;
    busy_ = busy;
    Q_EMIT busyChanged();
}

void AccountLicenses::setError(const QString& error) {
    ++errorWrites_;
    if (sameText(error_, error))
        return;
    error_ = error;
    Q_EMIT errorChanged();
}

void AccountLicenses::countSignOuts(int change) {
    const bool was = signingOut();
    signOuts_ += change;
    if (was != signingOut())
        Q_EMIT signingOutChanged();
}

void AccountLicenses::setBrowser(std::optional<PendingBrowser> browser) {
    const bool wasWaiting = browser_.has_value();
    browser_ = std::move(browser);
    if (wasWaiting != browser_.has_value())
        Q_EMIT waitingForBrowserChanged();
}
