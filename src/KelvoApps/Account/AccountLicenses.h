#pragma once
// The user's account with the maker: browser sign-in with a proof key, the session kept in
// the user's secret store, and local sign-out.
//
// Main thread only. Every operation that waits is tied to the generation token `operation`:
// starting or cancelling a sign-in and signing out replace it, and every continuation after
// a wait compares it, so a cancelled or superseded sign-in never changes the model.
//
// The secret store is read and written on a worker thread, one call at a time in the order
// asked for (restore, the sign-in's save, the refresh's save, sign-out); each call's effect
// on the model is applied before the next call begins. A sign-out takes effect in memory at
// once: from the call on, no caller sees the session; only a store that refuses the delete
// brings it back.

#include "Account/SessionRecords.h"
#include "Account/SignInBrowser.h"
#include "Account/SignInService.h"
#include "Account/StoreCalls.h"
#include "Account/StoreTurns.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

class AccountLicenses : public QObject {
    Q_OBJECT
    /// The signed-in account's e-mail address; empty (null) while signed out.
    Q_PROPERTY(QString email READ email NOTIFY emailChanged)
    /// A browser sign-in runs, from its start to its completion or cancellation.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    /// The last user-facing failure text; empty (null) when there is none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    /// The sign-in page is open in the browser and its callback has not arrived: the window
    /// shows "waiting for the browser" with a Cancel that calls closeBrowserSheet().
    Q_PROPERTY(bool waitingForBrowser READ waitingForBrowser NOTIFY waitingForBrowserChanged)
    /// A sign-out waits for the secret store to delete the session; the model already counts
    /// as signed out.
    Q_PROPERTY(bool signingOut READ signingOut NOTIFY signingOutChanged)

public:
    /// What the model talks to. The hub uses the defaults; tests replace them.
    struct Environment {
        /// The sign-in service's session settings (redirects are always refused).
        Platform::UrlSession::Configuration network;
        /// Null: the hub's windows and the default browser.
        std::shared_ptr<Account::SignInBrowser> browser;
        /// Seconds since 1970; null: the system clock.
        std::function<double()> now;
        /// Runs the network transfers; null: a pool of the model's own.
        std::shared_ptr<QThreadPool> workers;
    };

    explicit AccountLicenses(QObject* parent = nullptr);
    explicit AccountLicenses(Environment environment, QObject* parent = nullptr);
    /// Returns only once no secret-store call runs: a call not started yet is dropped, the
    /// one that runs is stopped and waited for.
    ~AccountLicenses() override;

    QString email() const { return email_; }
    bool busy() const { return busy_; }
    QString error() const { return error_; }
    bool waitingForBrowser() const { return browser_.has_value(); }
    bool signingOut() const { return signOuts_ > 0; }

    /// Loads the stored session, unless a session is loaded, a sign-in runs or a restore is
    /// under way. Returns at once; the result shows once the store has answered.
    Q_INVOKABLE void restore();
    /// Starts a browser sign-in and returns at once. Ignored while one runs or with no window.
    Q_INVOKABLE void signIn();
    /// Ends a running sign-in; its late results are dropped. Sets no error.
    Q_INVOKABLE void cancelSignIn();
    /// Forgets the session on this computer: at once in memory, and in the store once it has
    /// deleted it; a store that refuses brings the session back with the error. Sends nothing
    /// to the service. Returns at once.
    Q_INVOKABLE void signOut();
    /// The browser's callback URL ("kelvoapps://account?…"), from any source: untrusted. It
    /// completes the sign-in that waits for the browser; with none waiting it changes nothing.
    Q_INVOKABLE void handle(const QUrl& callback);
    /// The user closed the waiting sheet: the sign-in ends without a message.
    Q_INVOKABLE void closeBrowserSheet();
    /// The browser's callback cannot reach the hub (its link scheme could not be registered
    /// with the desktop). From now on signIn() says so at once and opens no browser; a
    /// sign-in waiting for the browser ends with that text.
    void setCallbackUnavailable();
    bool callbackUnavailable() const { return callbackUnavailable_; }

    /// The current session, its access token first refreshed when it expires within 30 s.
    /// Throws AccountError::expired with no session, the refresh's failure, or
    /// Kelvo::CancellationError when the session in memory is no longer exactly the one the
    /// refresh started from (sign-out, another sign-in, an overlapping refresh).
    QCoro::Task<Account::Session> authenticatedSession();

    /// At quit: returns once every store call asked for so far has ended and its result is
    /// applied, or once `deadline` has passed.
    QCoro::Task<> finishStoreCalls(std::chrono::milliseconds deadline);

Q_SIGNALS:
    void emailChanged();
    void busyChanged();
    void errorChanged();
    void waitingForBrowserChanged();
    void signingOutChanged();

private:
    /// The sign-in that waits for the browser's callback.
    struct PendingBrowser {
        QString state;
        QString verifier;
        QUuid operation;
    };

    QCoro::Task<> completeSignIn(std::optional<QUrl> callback, QString state, QString verifier,
                                 QUuid operation);
    void finishBrowser(std::optional<QUrl> callback);
    void handle(const std::exception_ptr& error);
    QCoro::Task<> readStoredSession(int sessionWrites, int errorWrites);
    QCoro::Task<> removeStoredSession(std::optional<Account::Session> signedOutFrom, QUuid operation,
                                      int sessionWrites, int errorWrites);
    void setSession(std::optional<Account::Session> session);

    void setEmail(const QString& email);
    void setBusy(bool busy);
    void setError(const QString& error);
    void setBrowser(std::optional<PendingBrowser> browser);
    void countSignOuts(int change);

    QString email_;
    bool busy_ = false;
    QString error_;
    std::optional<Account::Session> session_;
    std::optional<PendingBrowser> browser_;
    QUuid operation_ = QUuid::createUuid();
    Account::SignInService service_;
    std::shared_ptr<Account::SignInBrowser> signInBrowser_;
    std::function<double()> now_;
    std::shared_ptr<QThreadPool> workers_;
    Account::StoreTurns storeTurns_;
    Account::StoreCalls storeCalls_;
    /// Sign-outs whose store call has not answered yet.
    int signOuts_ = 0;
    bool restoring_ = false;
    bool callbackUnavailable_ = false;
    /// How often `session` and `error` were written: a store call's late result leaves a
    /// field alone that was written after the call.
    int sessionWrites_ = 0;
    int errorWrites_ = 0;
};
