// The automatic update policy and its two settings.
#include "KelvoApps/Model/AppModel.h"

#include "AppsCore/Version.h"

namespace {

const QString automaticKey = QStringLiteral("automatic");
const QString excludedKey = QStringLiteral("excluded");

} // namespace

void AppModel::setAutomatic(bool automatic) {
    if (automatic_ != automatic) {
        automatic_ = automatic;
        Q_EMIT automaticChanged();
    }
    environment_.settings->setBool(automaticKey, automatic);
    if (!automatic) {
        cancelAutomaticQueue();
    } else {
        // Clearing the attempt keys lets versions tried before be queued again.
        automaticAttempts_.clear();
        scheduleAutomatic();
    }
}

void AppModel::setExcluded(QSet<QString> excluded) {
    if (excluded_ != excluded) {
        excluded_ = std::move(excluded);
        Q_EMIT excludedChanged();
    }
    excludedWritten();
}

void AppModel::setExcludedList(const QStringList& ids) {
    setExcluded(QSet<QString>(ids.begin(), ids.end()));
}

void AppModel::setAppExcluded(const QString& id, bool excluded) {
    if (excluded)
        excluded_.insert(id);
    else
        excluded_.remove(id);
    Q_EMIT excludedChanged();
    excludedWritten();
}

void AppModel::excludedWritten() {
    // The array follows the set's iteration order, so the stored order is not fixed.
    environment_.settings->setStringArray(excludedKey, QStringList(excluded_.begin(), excluded_.end()));
    // Only automatic jobs are withdrawn, so an install the user asked for stays queued even when
    // its app is excluded.
    cancelExcludedQueue();
}

// Queues an automatic update for each installed copy that is not from the App Store, whose release
// is a newer version that Version::permitsAutomatic allows, and that is not excluded and has no
// release or operation error.
void AppModel::scheduleAutomatic() {
    if (!automatic_)
        return;
    for (AppRecord* record : std::as_const(records_)) {
        const auto& installed = record->installed();
        const auto& release = record->release();
        if (!installed || installed->appStore || !release)
            continue;
        if (!Version::isUpdate(release->version, installed->version) ||
            !Version::permitsAutomatic(release->version, installed->version))
            continue;
        if (excluded_.contains(record->id()) || record->releaseError() || record->operationError())
            continue;
        // For example, "notes:2.1" is queued once; later calls skip it, while release 2.2 makes a
        // new key and is tried again.
        const QString key = record->id() + u':' + release->version;
        if (automaticAttempts_.contains(key))
            continue;
        automaticAttempts_.insert(key);
        enqueue(record, true);
    }
}

void AppModel::cancelAutomaticQueue() {
    // cancel() removes the app from the queue or stops its running installation.
    for (AppRecord* record : std::as_const(records_)) {
        if (automaticJobs_.contains(record->id()))
            cancel(record);
    }
}

void AppModel::cancelExcludedQueue() {
    for (AppRecord* record : std::as_const(records_)) {
        if (automaticJobs_.contains(record->id()) && excluded_.contains(record->id()))
            cancel(record);
    }
}
