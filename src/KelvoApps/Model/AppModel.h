#pragma once
// The library model: one record per catalog app, the library window's view state, the
// settings, release checking, the install queue, automatic updates and the model's tasks.

#include "Account/AccountLicenses.h"
#include "KelvoApps/Model/AlertPresenter.h"
#include "KelvoApps/Model/AppRecord.h"
#include "KelvoApps/Model/HubUpdate.h"
#include "KelvoApps/Model/InstalledCopyScan.h"
#include "KelvoApps/Model/LibraryCounts.h"
#include "KelvoApps/Model/LibraryFilter.h"
#include "KelvoApps/Model/ModelClock.h"
#include "KelvoApps/Model/TaskHandle.h"
#include "KelvoApps/Model/VisibleApps.h"
#include "KelvoApps/Model/Wakeup.h"
#include "KelvoSelfUpdater/KelvoPreparedApp.h"
#include "Platform/ApplicationMonitor.h"
#include "Platform/LoginItem.h"
#include "Platform/SettingsStore.h"
#include "Platform/SystemLog.h"
#include "Platform/UrlSession.h"
#include "Platform/Workspace.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

class QThreadPool;

/// Main thread only. Every property notifies only when its value changes, except `selected`
/// (every write). Optional values reach QML as null: a null QVariant holding std::nullptr_t.
///
/// Quitting: the model never ends the process itself. restartForUpdate() emits
/// quitRequested(); the application delegate connects it to its quit path, which then awaits
/// stopAndWait() and the hub update's finishForQuit().
class AppModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application owns the one library model.")
    Q_PROPERTY(QList<AppRecord*> records READ records CONSTANT)
    /// The sidebar's section: "All apps", "Installed", "Updates" or a category.
    Q_PROPERTY(QString section READ section WRITE setSection NOTIFY sectionChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    /// Show the library as a grid instead of a list.
    Q_PROPERTY(bool grid READ grid WRITE setGrid NOTIFY gridChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
    /// QDateTime, or null before the first release check of the run has ended.
    Q_PROPERTY(QVariant lastChecked READ lastCheckedVariant NOTIFY lastCheckedChanged)
    /// String, or null when the catalog loaded.
    Q_PROPERTY(QVariant catalogError READ catalogErrorVariant CONSTANT)
    /// The record whose detail sheet is shown, or null. Notifies on every write.
    Q_PROPERTY(AppRecord* selected READ selected WRITE setSelected NOTIFY selectedChanged)
    /// The hub's own update model.
    Q_PROPERTY(HubUpdate* hubUpdate READ hubUpdate CONSTANT)
    Q_PROPERTY(AccountLicenses* account READ account CONSTANT)
    Q_PROPERTY(bool showSettings READ showSettings WRITE setShowSettings NOTIFY showSettingsChanged)
    Q_PROPERTY(bool showHelp READ showHelp WRITE setShowHelp NOTIFY showHelpChanged)
    /// String, or null: the last login-item failure or approval hint.
    Q_PROPERTY(QVariant settingsError READ settingsErrorVariant NOTIFY settingsErrorChanged)
    /// The catalog id being installed now, or null.
    Q_PROPERTY(QVariant activeID READ activeIDVariant NOTIFY activeIDChanged)
    Q_PROPERTY(QStringList queue READ queue NOTIFY queueChanged)
    Q_PROPERTY(bool automatic READ automatic WRITE setAutomatic NOTIFY automaticChanged)
    /// The excluded ids, sorted. Assigning replaces the set.
    Q_PROPERTY(QStringList excluded READ excludedList WRITE setExcludedList NOTIFY excludedChanged)
    Q_PROPERTY(qint64 intervalHours READ intervalHours WRITE setIntervalHours NOTIFY intervalHoursChanged)
    Q_PROPERTY(bool loginEnabled READ loginEnabled NOTIFY loginEnabledChanged)
    /// The records to show, filtered by `section` and `search` and ordered: a list model.
    Q_PROPERTY(KelvoApps::VisibleApps* visible READ visibleModel CONSTANT)
    /// How many records have an update, whatever the section and search.
    Q_PROPERTY(int updateCount READ updateCount NOTIFY updateCountChanged)
    /// How many records have an installed copy, App Store copies included.
    Q_PROPERTY(int installedCount READ installedCount NOTIFY installedCountChanged)
    /// Some update stays within its installed major version.
    Q_PROPERTY(bool anyMinorUpdate READ anyMinorUpdate NOTIFY anyMinorUpdateChanged)
    /// How many installed apps' last release check failed.
    Q_PROPERTY(int failedCheckCount READ failedCheckCount NOTIFY failedCheckCountChanged)
    /// Some record, installed or not, has a release error.
    Q_PROPERTY(bool anyCheckFailed READ anyCheckFailed NOTIFY anyCheckFailedChanged)

public:
    /// What the model talks to. The hub uses the defaults; tests replace members.
    struct Environment {
        /// The monitor's tick, the queue's re-poll and the quit deadline.
        std::shared_ptr<KelvoApps::ModelClock> clock = KelvoApps::systemClock();
        /// Runs feed fetches, downloads, verification, the swap, the installed-copy scan's
        /// look-up and the login item's changes. Null: a pool of the model's own with at least
        /// 8 threads.
        std::shared_ptr<QThreadPool> workers;
        /// The session that fetches feeds and downloads archives.
        Platform::UrlSession::Configuration network;
        /// The settings (null: the hub's store under the user's config folder).
        std::shared_ptr<Platform::SettingsStore> settings;
        /// Null: the hub's own login item.
        std::shared_ptr<Platform::LoginItem> loginItem;
        /// Null: the desktop's workspace over `systemApplicationsFolder`.
        std::shared_ptr<Platform::Workspace> workspace;
        /// Null: the system's running applications.
        std::shared_ptr<Platform::ApplicationMonitor> runningApplications;
        /// Shows the model's confirmations. Required.
        std::shared_ptr<KelvoApps::AlertPresenter> alerts;
        /// Where fresh installs go when it is writable, else ~/Applications.
        QString systemApplicationsFolder = QStringLiteral("/Applications");
        Platform::SystemLogSink systemLog = Platform::writeSystemLog;
        AccountLicenses::Environment account;
        /// The catalog file; unset: "catalog.json" in the resource bundle's Resources.
        std::optional<QString> catalogFile;
    };

    /// Builds the model: settings, catalog, cached releases and a first scan. Starts no work.
    /// Throws std::invalid_argument when a required member of `environment` is missing.
    explicit AppModel(Environment environment, QObject* parent = nullptr);
    ~AppModel() override;

    /// The catalog error's text.
    static QString catalogErrorText();
    /// The error text of every failed release fetch.
    static QString releaseCheckErrorText();

    const QList<AppRecord*>& records() const { return records_; }
    /// The first record with catalog id `id`, or null.
    Q_INVOKABLE AppRecord* record(const QString& id) const;

    const QString& section() const { return section_; }
    void setSection(const QString& section);
    const QString& search() const { return search_; }
    void setSearch(const QString& search);
    bool grid() const { return grid_; }
    void setGrid(bool grid);
    bool checking() const { return checking_; }
    const std::optional<QDateTime>& lastChecked() const { return lastChecked_; }
    const std::optional<QString>& catalogError() const { return catalogError_; }
    AppRecord* selected() const { return selected_; }
    void setSelected(AppRecord* record);
    HubUpdate* hubUpdate() const { return hubUpdate_; }
    AccountLicenses* account() const { return account_; }
    bool showSettings() const { return showSettings_; }
    void setShowSettings(bool show);
    bool showHelp() const { return showHelp_; }
    void setShowHelp(bool show);
    const std::optional<QString>& settingsError() const { return settingsError_; }
    const std::optional<QString>& activeID() const { return activeID_; }
    const QStringList& queue() const { return queue_; }

    bool automatic() const { return automatic_; }
    /// Notifies on a change; stores the setting and applies the policy on every assignment.
    void setAutomatic(bool automatic);
    const QSet<QString>& excluded() const { return excluded_; }
    /// Notifies on a change; stores the set and withdraws excluded automatic work on every
    /// assignment.
    void setExcluded(QSet<QString> excluded);
    QStringList excludedList() const;
    void setExcludedList(const QStringList& ids);
    /// Inserts or removes one id; always notifies, stores and withdraws as setExcluded().
    Q_INVOKABLE void setAppExcluded(const QString& id, bool excluded);
    qint64 intervalHours() const { return intervalHours_; }
    /// Writes the setting on every assignment; notifies on a change. Applies no bound.
    void setIntervalHours(qint64 hours);
    bool loginEnabled() const { return loginEnabled_; }

    /// The records to show now, filtered and ordered, computed on every call.
    QList<AppRecord*> visible() const;
    KelvoApps::VisibleApps* visibleModel() const { return visible_; }
    /// The library's counts, kept up to date as records change (after a scan has ended).
    int updateCount() const { return counts_.updates; }
    int installedCount() const { return counts_.installed; }
    bool anyMinorUpdate() const { return counts_.anyMinorUpdate; }
    int failedCheckCount() const { return counts_.failedChecks; }
    bool anyCheckFailed() const { return counts_.anyCheckFailed; }

    /// Looks up every record's installed copy again on a worker (unchanged bundles are not
    /// read again), applies the copies found on the main thread, then has the running
    /// applications watched (that pass over the processes runs on a worker too). Returns once
    /// a scan begun after the call has been applied: calls made while a scan runs share the
    /// next one. Construction scans on its own thread, before it returns.
    QCoro::Task<> scanInstalled();

    /// Starts the monitor and the termination watcher, once per model.
    Q_INVOKABLE void start();
    /// One release check; returns when it has ended, or at once while another runs.
    QCoro::Task<> refresh();
    /// refresh() for the views: starts a check and returns at once.
    Q_INVOKABLE void startRefresh();

    /// Queues the record's app, after confirming a new major version with the user.
    Q_INVOKABLE void requestInstall(AppRecord* record);
    /// Queues every update within its installed major version.
    Q_INVOKABLE void updateAll();
    /// Asks the user, then the waiting app to quit so that its update can go on.
    Q_INVOKABLE void quitAndUpdate(AppRecord* record);
    /// Takes the app out of the queue, or cancels its running installation.
    Q_INVOKABLE void cancel(AppRecord* record);
    /// Opens the installed copy; a failure goes to the record's operationError.
    Q_INVOKABLE void open(AppRecord* record);
    /// Turns the hub's login item on or off: changeLogin() for the views.
    Q_INVOKABLE void setLogin(bool enabled);
    /// Turns the hub's login item on or off on a worker, one change at a time in call order,
    /// and returns once this change's outcome is applied.
    QCoro::Task<> changeLogin(bool enabled);
    /// Asks the application to quit so that the prepared hub update is installed and the hub
    /// reopens: sets the hub update's restart flag and emits quitRequested(). Does nothing
    /// without a prepared update or while an installation runs.
    Q_INVOKABLE void restartForUpdate();
    /// At quit: cancels the monitor, the watcher and the re-poll, empties the queue, cancels
    /// the running installation and returns once it has ended. No installation, monitor or
    /// re-poll starts afterwards, and every blocking job is told to stop.
    QCoro::Task<> stopAndWait();
    /// At quit, after stopAndWait(): returns once every setting changed so far is on the disk
    /// (SettingsStore::saved()), or once `deadline` has passed on the model's clock.
    QCoro::Task<> finishSaves(std::chrono::nanoseconds deadline);

Q_SIGNALS:
    void sectionChanged();
    void searchChanged();
    void gridChanged();
    void checkingChanged();
    void lastCheckedChanged();
    void selectedChanged();
    void showSettingsChanged();
    void showHelpChanged();
    void settingsErrorChanged();
    void activeIDChanged();
    void queueChanged();
    void automaticChanged();
    void excludedChanged();
    void intervalHoursChanged();
    void loginEnabledChanged();
    void updateCountChanged();
    void installedCountChanged();
    void anyMinorUpdateChanged();
    void failedCheckCountChanged();
    void anyCheckFailedChanged();
    /// The hub should quit (restartForUpdate()); the application delegate handles it.
    void quitRequested();

private:
    void readSettings();
    void loadCatalog();
    void restoreReleaseCache();
    void saveCache();
    void watchRecord(AppRecord* record);
    /// Re-places the record in the visible list and counts it again.
    void recordChanged(AppRecord* record);
    /// Notifies the counts that differ from the ones last announced.
    void announceCounts();

    /// What a scan needs of each record, in record order.
    std::vector<KelvoApps::InstalledCopyScan::Wanted> wantedCopies() const;
    /// Writes a scan's copies to the records (one sync of the visible list), except to records
    /// whose copy was written while the scan looked, then has the running applications watched.
    void applyScan(const std::vector<std::optional<InstalledApp>>& found);
    /// Runs scans on a worker, one after another, while any is asked for.
    static QCoro::Task<> scanPasses(QPointer<AppModel> model);
    /// The termination watcher's reaction: a scan, then the automatic pass and the queue.
    static QCoro::Task<> afterTermination(QPointer<AppModel> model);

    static QCoro::Task<> monitor(QPointer<AppModel> model, std::shared_ptr<KelvoApps::TaskHandle> handle);
    bool checkIsDue() const;
    QCoro::Task<> check(std::stop_token stop);
    void apply(const QString& id, const std::optional<Release>& release, const std::optional<QString>& error);
    void scheduleAutomatic();
    void cancelAutomaticQueue();
    void cancelExcludedQueue();
    void excludedWritten();

    static QCoro::Task<> confirmAndEnqueue(QPointer<AppModel> model, QPointer<AppRecord> record);
    void enqueue(AppRecord* record, bool isAutomatic);
    /// Asks for a walk of the queue. The walk asks whether the queued apps run in one pass on
    /// a worker and then decides on the main thread; calls made while a pass runs are served
    /// by one more walk after it.
    void startNext();
    static QCoro::Task<> walkBody(QPointer<AppModel> model, std::shared_ptr<KelvoApps::TaskHandle> handle);
    /// The bundle identifiers of the queued apps that have a record.
    QSet<QString> queuedBundleIdentifiers() const;
    /// The walk's decisions, given whether each bundle identifier runs. A queued app whose
    /// identifier was not asked about (queued while the pass ran) waits for the next walk.
    void walk(const QHash<QString, bool>& runningByBundle);
    static QCoro::Task<> installationBody(QPointer<AppModel> model, QPointer<AppRecord> record,
                                          std::shared_ptr<KelvoApps::TaskHandle> handle);
    void retryWaitingUpdates();
    static QCoro::Task<> retryBody(QPointer<AppModel> model, std::shared_ptr<KelvoApps::TaskHandle> handle);
    /// Whether each of `bundleIDs` runs, from one pass on a worker thread.
    static QCoro::Task<QHash<QString, bool>> runningAmong(QPointer<AppModel> model, QSet<QString> bundleIDs);
    static QCoro::Task<> confirmAndQuit(QPointer<AppModel> model, QPointer<AppRecord> record);
    /// Queued, installed and waiting for its app to quit: when quit-to-update may go on.
    bool waitsForQuit(const AppRecord& record) const;

    QCoro::Task<> performInstall(QPointer<AppRecord> record, std::shared_ptr<KelvoApps::TaskHandle> handle);
    QCoro::Task<> installRelease(QPointer<AppModel> model, QPointer<AppRecord> record,
                                 std::shared_ptr<KelvoApps::TaskHandle> handle, Release release,
                                 std::optional<InstalledApp> snapshot,
                                 std::optional<KelvoPreparedApp>& prepared);
    void finishInstall(AppRecord* record, const std::exception_ptr& failure, bool cancelled);

    static QCoro::Task<> openInBackground(QPointer<AppModel> model, QPointer<AppRecord> record,
                                          QString bundle);

    void setChecking(bool checking);
    void setLastChecked(std::optional<QDateTime> lastChecked);
    void setSettingsError(std::optional<QString> error);
    void setActiveID(std::optional<QString> id);
    void setQueue(QStringList queue);
    void setLoginEnabled(bool enabled);

    QVariant lastCheckedVariant() const;
    QVariant catalogErrorVariant() const;
    QVariant settingsErrorVariant() const;
    QVariant activeIDVariant() const;

    Environment environment_;
    std::shared_ptr<Platform::UrlSession> session_;

    QList<AppRecord*> records_;
    /// The first record of each catalog id: a feed's answer finds its record at once.
    QHash<QString, AppRecord*> recordsByID_;
    QString section_ = QStringLiteral("All apps");
    QString search_;
    bool grid_ = false;
    bool checking_ = false;
    std::optional<QDateTime> lastChecked_;
    /// When the last check ended, on the model's clock: the monitor's interval runs on it.
    std::optional<KelvoApps::ModelClock::Instant> lastCheckedInstant_;
    std::optional<QString> catalogError_;
    AppRecord* selected_ = nullptr;
    HubUpdate* hubUpdate_ = nullptr;
    AccountLicenses* account_ = nullptr;
    bool showSettings_ = false;
    bool showHelp_ = false;
    std::optional<QString> settingsError_;
    std::optional<QString> activeID_;
    QStringList queue_;
    bool automatic_ = false;
    QSet<QString> excluded_;
    qint64 intervalHours_ = 6;
    bool loginEnabled_ = false;
    std::shared_ptr<KelvoApps::TaskHandle> installationTask_;
    std::shared_ptr<KelvoApps::TaskHandle> monitoringTask_;
    std::shared_ptr<KelvoApps::TaskHandle> closingTask_;
    std::shared_ptr<KelvoApps::TaskHandle> queueRetryTask_;
    /// The walk of the queue in progress, and whether another walk was asked for meanwhile.
    std::shared_ptr<KelvoApps::TaskHandle> walkTask_;
    bool walkWanted_ = false;
    QSet<QString> automaticAttempts_;
    QHash<QString, QString> approvedMajorVersions_;
    /// Ids whose upgrade confirmation is open: a second request shows no second alert.
    QSet<QString> confirming_;
    QSet<QString> automaticJobs_;

    /// Requested at quit and when the model goes: every blocking job stops.
    std::stop_source shutdown_;
    /// Set when stopAndWait() begins: no installation starts after it.
    bool stopping_ = false;
    /// The scan asked for and not begun yet: fired once it has been applied. Null when none waits.
    std::shared_ptr<KelvoApps::Wakeup> nextScan_;
    bool scanning_ = false;
    /// Records whose installed copy was written since the running scan took its snapshot.
    QSet<const AppRecord*> writtenDuringScan_;
    /// The last login change asked for; each waits for the one before.
    std::shared_ptr<KelvoApps::TaskHandle> loginTurn_;

    KelvoApps::LibraryFilter::Order order_;
    KelvoApps::LibraryTally tally_;
    /// The counts last announced.
    KelvoApps::LibraryCounts counts_;
    KelvoApps::VisibleApps* visible_ = nullptr;
};
