#pragma once
// The hub's own update: checks the hub's release feed, reports every outcome in one status
// line, downloads and verifies a newer hub in the background when automatic hub updates are on
// or the user asked for it, keeps that prepared copy until quit, and then hands it to the
// installer's swap script or deletes it. It never replaces the running hub itself.
//
// Main thread only. At most one check runs at a time; `checking` is true exactly while it
// does. Blocking work (the feed, the download and its verification, scheduling the swap) runs
// on the worker pool and is awaited. A cancelled check reports nothing.
//
// The running bundle (its version, identifier and the path the swap replaces) is the
// process's main bundle (Platform::MainBundle); tests point that at a bundle of their own.

#include "AppsCore/Release.h"
#include "KelvoSelfUpdater/KelvoPreparedApp.h"
#include "Platform/SettingsStore.h"
#include "Platform/UrlSession.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <optional>

class QThreadPool;

namespace KelvoApps {
class TaskHandle;
}

class HubUpdate : public QObject {
    Q_OBJECT
    /// The running hub's version: the main bundle's short version string, else "Unknown".
    Q_PROPERTY(QString version READ version CONSTANT)
    /// Automatic hub updates ("automaticHubUpdates"; on unless stored as false). Every
    /// assignment, also of the same value, stores it, shows the ready text when an update is
    /// prepared, and starts a check when it is on.
    Q_PROPERTY(bool automatic READ automatic WRITE setAutomatic NOTIFY automaticChanged)
    /// The one user-visible line about the hub's update; empty until a check says something.
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    /// A check runs.
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
    /// The newer release found by the last check that reached the feed: null when there is
    /// none, else that release's version string (the release itself: availableRelease()).
    Q_PROPERTY(QVariant available READ availableVariant NOTIFY availableChanged)
    /// A downloaded and verified hub waits for the quit.
    Q_PROPERTY(bool hasPreparedUpdate READ hasPreparedUpdate NOTIFY hasPreparedUpdateChanged)
    /// The user asked to restart the hub to install the prepared update.
    Q_PROPERTY(
        bool restartRequested READ restartRequested WRITE setRestartRequested NOTIFY restartRequestedChanged)

public:
    /// What the model talks to. The hub uses the defaults; tests replace them.
    struct Environment {
        /// Holds "automaticHubUpdates"; null: the hub's store (SettingsStore::defaultPath()).
        std::shared_ptr<Platform::SettingsStore> settings;
        /// The session settings for the feed and the download.
        Platform::UrlSession::Configuration network;
        /// Runs the blocking work; null: a small pool of the model's own.
        std::shared_ptr<QThreadPool> workers;
    };

    /// Reads `version` and `automatic`; starts no work.
    explicit HubUpdate(Environment environment, QObject* parent = nullptr);
    /// A check still running is cancelled; its late result is dropped.
    ~HubUpdate() override;

    /// The hub's release feed: https://<the maker's web host>/kelvo-hub/latest.json.
    static QUrl manifest();

    QString version() const { return version_; }
    bool automatic() const { return automatic_; }
    void setAutomatic(bool automatic);
    QString status() const { return status_; }
    bool checking() const { return checking_; }
    const std::optional<Release>& availableRelease() const { return available_; }
    QVariant availableVariant() const;
    bool hasPreparedUpdate() const { return prepared_.has_value(); }
    bool restartRequested() const { return restartRequested_; }
    void setRestartRequested(bool restartRequested);

    /// Starts a check and returns at once; does nothing while one runs or once
    /// finishForQuit() has begun. `manual` shows "Checking for a Kelvo Hub update…" at once;
    /// `download` downloads and prepares a newer hub even with automatic updates off.
    Q_INVOKABLE void check(bool manual, bool download);

    /// The quit sequence's step: cancels a running check and waits for its end, then hands a
    /// prepared update to the swap script (reopening the hub after the swap only when a
    /// restart was requested) when automatic updates are on or a restart was requested, and
    /// otherwise deletes it. Throws the installer's error when the swap cannot be scheduled;
    /// the prepared copy then stays, with its folder. No check starts after it has begun.
    QCoro::Task<> finishForQuit();

Q_SIGNALS:
    void automaticChanged();
    void statusChanged();
    void checkingChanged();
    void availableChanged();
    void hasPreparedUpdateChanged();
    void restartRequestedChanged();

private:
    QCoro::Task<> runCheck(std::shared_ptr<KelvoApps::TaskHandle> handle, bool download);
    QCoro::Task<> downloadAndPrepare(std::shared_ptr<KelvoApps::TaskHandle> handle, Release release,
                                     bool download);
    void showFailure(const std::exception_ptr& error, const KelvoApps::TaskHandle& handle);
    QCoro::Task<> discardPrepared();
    void setPrepared(std::optional<KelvoPreparedApp> prepared);
    void setStatus(const QString& status);
    void setChecking(bool checking);
    void setAvailable(std::optional<Release> available);

    std::shared_ptr<Platform::SettingsStore> settings_;
    std::shared_ptr<Platform::UrlSession> session_;
    std::shared_ptr<QThreadPool> workers_;
    const QString version_;
    bool automatic_ = true;
    QString status_;
    bool checking_ = false;
    std::optional<Release> available_;
    std::optional<KelvoPreparedApp> prepared_;
    std::shared_ptr<KelvoApps::TaskHandle> task_;
    bool restartRequested_ = false;
    bool finishing_ = false;
};
