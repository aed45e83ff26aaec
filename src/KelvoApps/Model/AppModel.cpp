/*
 * Builds the library model. The constructor fills in missing services in the environment, reads
 * the settings, loads the catalog into AppRecords, restores cached releases and applies a scan for
 * installed copies. Only after that does it build the order, the count tally and the VisibleApps
 * list. From then on each record's derivedChanged passes through recordChanged into the tally, the
 * visible list and the count signals. Section and search changes resync the visible list, and
 * release data persists under one settings key through saveCache and restoreReleaseCache.
 */
#include "KelvoApps/Model/AppModel.h"

#include "AppsCore/CatalogApp.h"
#include "KelvoApps/Background/Background.h"
#include "KelvoApps/Model/LibraryFilter.h"
#include "KelvoApps/Model/ReleaseCache.h"
#include "KelvoApps/Model/VisibleApps.h"
#include "Platform/ResourceBundle.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <stdexcept>

namespace {

const QString automaticKey = QStringLiteral("automatic");
const QString excludedKey = QStringLiteral("excluded");
const QString intervalHoursKey = QStringLiteral("intervalHours");
const QString releaseCacheKey = QStringLiteral("releaseCache");

constexpr int minimumWorkerThreads = 8;

template <typename T> QVariant variantOf(const std::optional<T>& value) {
    // QML sees a null QVariant of type std::nullptr_t as null (an invalid one as undefined).
    return value ? QVariant::fromValue(*value) : QVariant::fromValue(nullptr);
}

// Returns whether it assigned, so that setters emit their signal only on a real change; T must
// support ==.
template <typename T> bool assignIfChanged(T& field, T value) {
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

// A missing alert presenter or clock is an error; every other missing service gets a default, and
// the account shares the model's worker pool unless it was given its own.
AppModel::Environment completed(AppModel::Environment environment) {
    if (!environment.alerts)
        throw std::invalid_argument("AppModel needs an alert presenter");
    if (!environment.clock)
        throw std::invalid_argument("AppModel needs a clock");
    if (!environment.workers) {
        // At least minimumWorkerThreads threads: 4 ideal threads gives 8, and 16 gives 16.
        environment.workers =
            KelvoApps::makeWorkerPool(std::max(minimumWorkerThreads, QThread::idealThreadCount()));
    }
    if (!environment.settings)
        environment.settings =
            std::make_shared<Platform::SettingsStore>(Platform::SettingsStore::defaultPath());
    if (!environment.loginItem)
        environment.loginItem = Platform::hubLoginItem();
    if (!environment.workspace)
        environment.workspace = std::make_shared<Platform::Workspace>(environment.systemApplicationsFolder);
    if (!environment.runningApplications)
        environment.runningApplications = std::make_shared<Platform::ApplicationMonitor>();
    if (!environment.systemLog)
        environment.systemLog = Platform::writeSystemLog;
    if (!environment.account.workers)
        environment.account.workers = environment.workers;
    return environment;
}

} // namespace

// session_ is built from the network of the already completed environment.
AppModel::AppModel(Environment environment, QObject* parent)
    : QObject(parent), environment_(completed(std::move(environment))),
      session_(std::make_shared<Platform::UrlSession>(environment_.network)) {
    hubUpdate_ = new HubUpdate({environment_.settings, environment_.network, environment_.workers}, this);
    account_ = new AccountLicenses(environment_.account, this);
    loginEnabled_ = environment_.loginItem->status() == Platform::LoginItem::Status::enabled;
    readSettings();
    loadCatalog();
    restoreReleaseCache();
    // The scan runs before the tally and visible list exist; the loop below then counts each
    // record exactly once.
    applyScan(KelvoApps::InstalledCopyScan::find(wantedCopies(), *environment_.workspace,
                                                 environment_.systemApplicationsFolder));
    order_ = KelvoApps::LibraryFilter::Order(records_);
    for (const AppRecord* record : std::as_const(records_))
        tally_.take(*record);
    counts_ = tally_.counts();
    // VisibleApps gets three functions: the full visible list, whether a record belongs in it now
    // (section and search), and whether one record comes before another.
    visible_ = new KelvoApps::VisibleApps(
        {[this] { return visible(); },
         [this](const AppRecord& record) {
             return KelvoApps::LibraryFilter::inSection(record, section_) &&
                    KelvoApps::LibraryFilter::matchesSearch(record, search_);
         },
         [this](const AppRecord& a, const AppRecord& b) { return order_.before(a, b); }},
        this);
    visible_->sync();
}

AppModel::~AppModel() {
    // Stop is requested first, then each task that exists is cancelled; a null task is skipped.
    shutdown_.request_stop();
    for (const auto& task : {installationTask_, monitoringTask_, closingTask_, queueRetryTask_}) {
        if (task)
            task->cancel();
    }
}

QString AppModel::catalogErrorText() {
    return QStringLiteral("The app catalog could not be loaded. Reinstall Kelvo Hub.");
}

QString AppModel::releaseCheckErrorText() {
    return QStringLiteral("Could not check for a release. Check your connection and try again.");
}

void AppModel::readSettings() {
    const Platform::SettingsStore& settings = *environment_.settings;
    // Automatic checks default to off and the excluded set to empty.
    automatic_ = settings.boolValue(automaticKey).value_or(false);
    const QStringList excluded = settings.stringArrayValue(excludedKey).value_or(QStringList());
    excluded_ = QSet<QString>(excluded.begin(), excluded.end());
    // A missing or zero interval means 6 hours, and anything below 2 becomes 1: stored 0 gives 6,
    // 1 gives 1, -5 gives 1 and 12 gives 12.
    qint64 hours = settings.integerValue(intervalHoursKey).value_or(0);
    if (hours == 0)
        hours = 6;
    intervalHours_ = hours >= 2 ? hours : 1;
}

void AppModel::loadCatalog() {
    QString path;
    // An explicit catalogFile wins; otherwise catalog.json in the bundle's Resources is used, and
    // the path stays empty if neither exists.
    if (environment_.catalogFile) {
        path = *environment_.catalogFile;
    } else if (const auto url = Platform::ResourceBundle::url(
                   QStringLiteral("catalog"), QStringLiteral("json"), QStringLiteral("Resources"))) {
        path = url->toLocalFile();
    }
    QFile file(path);
    try {
        // Every failure, whether an empty path, a file that will not open or a decode error, ends
        // in the catch below.
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
            throw std::runtime_error("catalog unreadable");
        const QList<CatalogApp> apps = CatalogApp::decodeCatalog(file.readAll());
        for (const CatalogApp& app : apps) {
            auto* record = new AppRecord(app, this);
            records_.append(record);
            // With a duplicate id, both records are listed, but lookup by id finds the first one.
            if (!recordsByID_.contains(app.id))
                recordsByID_.insert(app.id, record);
            watchRecord(record);
        }
    } catch (...) {
        // Records made before the failure are deleted, leaving an empty library with catalogError_
        // set.
        qDeleteAll(records_);
        records_.clear();
        recordsByID_.clear();
        catalogError_ = catalogErrorText();
    }
}

void AppModel::restoreReleaseCache() {
    const auto data = environment_.settings->dataValue(releaseCacheKey);
    // No stored data, or data that does not decode, restores nothing.
    const auto cache = data ? KelvoApps::ReleaseCache::decode(*data) : std::nullopt;
    if (!cache)
        return;
    for (AppRecord* record : std::as_const(records_)) {
        // Cache entries for ids missing from the catalog are ignored, and records with no entry
        // keep their current release.
        const auto entry = cache->constFind(record->id());
        if (entry == cache->constEnd())
            continue;
        try {
            entry->validate();
            record->setRelease(*entry);
        } catch (...) {
            // An entry that no longer validates is not restored.
        }
    }
}

void AppModel::saveCache() {
    // Entries follow catalog order, and records without a release are left out.
    QList<QPair<QString, Release>> entries;
    for (const AppRecord* record : std::as_const(records_)) {
        if (record->release())
            entries.append({record->id(), *record->release()});
    }
    environment_.settings->setData(releaseCacheKey, KelvoApps::ReleaseCache::encode(entries));
}

// Every input of the list's order, its sections and the counts reaches derivedChanged.
void AppModel::watchRecord(AppRecord* record) {
    connect(record, &AppRecord::derivedChanged, this, [this, record] { recordChanged(record); });
    // Installed changes are recorded only while scanning_ is set.
    connect(record, &AppRecord::installedChanged, this, [this, record] {
        if (scanning_)
            writtenDuringScan_.insert(record);
    });
}

// Built at the end of construction: until then nothing is shown or counted.
void AppModel::recordChanged(AppRecord* record) {
    // Records signal while they are loaded and scanned; until visible_ exists those changes are
    // skipped, because the constructor counts every record once afterwards.
    if (!visible_)
        return;
    // The tally takes the record's current state before the list reads it.
    tally_.take(*record);
    visible_->place(record); // a scan's batch syncs once at its end instead
    // While the list is batching, counts are not announced here.
    if (!visible_->batching())
        announceCounts();
}

void AppModel::announceCounts() {
    // Compares with the last announced counts, so each signal fires only when its own number
    // changed.
    const KelvoApps::LibraryCounts was = counts_;
    counts_ = tally_.counts();
    if (counts_.updates != was.updates)
        Q_EMIT updateCountChanged();
    if (counts_.installed != was.installed)
        Q_EMIT installedCountChanged();
    if (counts_.anyMinorUpdate != was.anyMinorUpdate)
        Q_EMIT anyMinorUpdateChanged();
    if (counts_.failedChecks != was.failedChecks)
        Q_EMIT failedCheckCountChanged();
    if (counts_.anyCheckFailed != was.anyCheckFailed)
        Q_EMIT anyCheckFailedChanged();
}

AppRecord* AppModel::record(const QString& id) const {
    // An unknown id gives null.
    return recordsByID_.value(id);
}

QList<AppRecord*> AppModel::visible() const {
    // Computed afresh from all records on each call; VisibleApps calls it through its first
    // function.
    return KelvoApps::LibraryFilter::visible(records_, section_, search_, order_);
}

void AppModel::setSection(const QString& section) {
    if (!assignIfChanged(section_, section))
        return;
    Q_EMIT sectionChanged();
    // Only a real change resyncs the visible list.
    visible_->sync();
}

void AppModel::setSearch(const QString& search) {
    if (!assignIfChanged(search_, search))
        return;
    Q_EMIT searchChanged();
    visible_->sync();
}

void AppModel::setGrid(bool grid) {
    if (assignIfChanged(grid_, grid))
        Q_EMIT gridChanged();
}

void AppModel::setSelected(AppRecord* record) {
    // Emits on every call, even for the same record or null.
    selected_ = record;
    Q_EMIT selectedChanged();
}

void AppModel::setShowSettings(bool show) {
    if (assignIfChanged(showSettings_, show))
        Q_EMIT showSettingsChanged();
}

void AppModel::setShowHelp(bool show) {
    if (assignIfChanged(showHelp_, show))
        Q_EMIT showHelpChanged();
}

void AppModel::setChecking(bool checking) {
    if (assignIfChanged(checking_, checking))
        Q_EMIT checkingChanged();
}

void AppModel::setLastChecked(std::optional<QDateTime> lastChecked) {
    if (assignIfChanged(lastChecked_, std::move(lastChecked)))
        Q_EMIT lastCheckedChanged();
}

void AppModel::setSettingsError(std::optional<QString> error) {
    if (assignIfChanged(settingsError_, std::move(error)))
        Q_EMIT settingsErrorChanged();
}

void AppModel::setActiveID(std::optional<QString> id) {
    if (assignIfChanged(activeID_, std::move(id)))
        Q_EMIT activeIDChanged();
}

void AppModel::setQueue(QStringList queue) {
    if (assignIfChanged(queue_, std::move(queue)))
        Q_EMIT queueChanged();
}

void AppModel::setLoginEnabled(bool enabled) {
    if (assignIfChanged(loginEnabled_, enabled))
        Q_EMIT loginEnabledChanged();
}

void AppModel::setIntervalHours(qint64 hours) {
    const bool changed = assignIfChanged(intervalHours_, hours);
    // The setting is written even when the value is unchanged; only the signal depends on a
    // change.
    environment_.settings->setInteger(intervalHoursKey, hours);
    if (changed)
        Q_EMIT intervalHoursChanged();
}

QStringList AppModel::excludedList() const {
    // Sorted, because a QSet has no stable order.
    QStringList ids(excluded_.begin(), excluded_.end());
    ids.sort();
    return ids;
}

QVariant AppModel::lastCheckedVariant() const {
    return variantOf(lastChecked_);
}

QVariant AppModel::catalogErrorVariant() const {
    return variantOf(catalogError_);
}

QVariant AppModel::settingsErrorVariant() const {
    return variantOf(settingsError_);
}

QVariant AppModel::activeIDVariant() const {
    return variantOf(activeID_);
}
