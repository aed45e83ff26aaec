/*
 * Holds one catalog app's state for the UI: its installed copy, latest release, errors, install
 * phase, download progress and quit deadline. Each setter stores its value and emits its own
 * change signal, plus derivedChanged when that value feeds status() or the update flags. Every
 * setter except setInstalled emits only when the value actually differs. status() picks one text
 * by fixed precedence, and the variant getters turn empty optionals into a QML null.
 */
#include "KelvoApps/Model/AppRecord.h"

#include "AppsCore/Version.h"

namespace {

// Stores `value` in `field` and reports whether it differed. std::optional's comparison
// makes a NaN differ from everything, itself included.
template <typename T> bool assignIfChanged(std::optional<T>& field, std::optional<T>&& value) {
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

template <typename T> QVariant variantOf(const std::optional<T>& value) {
    // QML sees a null QVariant of type std::nullptr_t as null (an invalid one as undefined).
    return value ? QVariant::fromValue(*value) : QVariant::fromValue(nullptr);
}

} // namespace

AppRecord::AppRecord(CatalogApp app, QObject* parent) : QObject(parent), app_(std::move(app)) {}

// This setter emits even when the copy is unchanged, so every applied scan notifies observers of
// each record.
void AppRecord::setInstalled(std::optional<InstalledApp> installed) {
    installed_ = std::move(installed);
    Q_EMIT installedChanged();
    Q_EMIT derivedChanged();
}

void AppRecord::setRelease(std::optional<Release> release) {
    if (!assignIfChanged(release_, std::move(release)))
        return;
    Q_EMIT releaseChanged();
    Q_EMIT derivedChanged();
}

void AppRecord::setReleaseError(std::optional<QString> releaseError) {
    if (!assignIfChanged(releaseError_, std::move(releaseError)))
        return;
    Q_EMIT releaseErrorChanged();
    Q_EMIT derivedChanged();
}

// The check time does not feed status(), so no derivedChanged is sent.
void AppRecord::setCheckedAt(std::optional<QDateTime> checkedAt) {
    if (assignIfChanged(checkedAt_, std::move(checkedAt)))
        Q_EMIT checkedAtChanged();
}

void AppRecord::setPhase(std::optional<InstallPhase> phase) {
    if (!assignIfChanged(phase_, std::move(phase)))
        return;
    Q_EMIT phaseChanged();
    Q_EMIT derivedChanged();
}

// Progress does not feed status(), so each change sends only its own signal.
void AppRecord::setDownloadProgress(std::optional<double> downloadProgress) {
    if (assignIfChanged(downloadProgress_, std::move(downloadProgress)))
        Q_EMIT downloadProgressChanged();
}

void AppRecord::setOperationError(std::optional<QString> operationError) {
    if (!assignIfChanged(operationError_, std::move(operationError)))
        return;
    Q_EMIT operationErrorChanged();
    Q_EMIT derivedChanged();
}

void AppRecord::setQuitDeadline(std::optional<MonotonicInstant> quitDeadline) {
    if (assignIfChanged(quitDeadline_, std::move(quitDeadline)))
        Q_EMIT quitDeadlineChanged();
}

bool AppRecord::hasUpdate() const {
    // A record needs both an installed copy outside the App Store and a known release. A missing
    // release or an App Store copy never counts as an update.
    return installed_ && !installed_->appStore && release_ &&
           Version::isUpdate(release_->version, installed_->version);
}

bool AppRecord::majorUpdate() const {
    // hasUpdate() being true guarantees that release_ and installed_ are engaged before they are
    // dereferenced.
    return hasUpdate() && !Version::permitsAutomatic(release_->version, installed_->version);
}

QString AppRecord::status() const {
    // The order decides the text: a record that is installing, has an error and has an update
    // shows the phase text, and without the phase it shows "Needs attention".
    if (phase_)
        return statusText(*phase_);
    if (operationError_)
        return QStringLiteral("Needs attention");
    if (installed_ && installed_->appStore)
        return QStringLiteral("App Store");
    if (hasUpdate())
        return majorUpdate() ? QStringLiteral("New major version") : QStringLiteral("Update available");
    if (releaseError_)
        return QStringLiteral("Could not check");
    if (!installed_)
        return release_ ? QStringLiteral("Ready to install") : QStringLiteral("Not installed");
    return release_ ? QStringLiteral("Up to date") : QStringLiteral("Installed");
}

QVariant AppRecord::installedVariant() const {
    return variantOf(installed_);
}

QVariant AppRecord::releaseVariant() const {
    return variantOf(release_);
}

QVariant AppRecord::releaseErrorVariant() const {
    return variantOf(releaseError_);
}

QVariant AppRecord::checkedAtVariant() const {
    return variantOf(checkedAt_);
}

QVariant AppRecord::phaseTextVariant() const {
    // QML receives the phase's display text, not the enum value.
    return phase_ ? QVariant(statusText(*phase_)) : QVariant::fromValue(nullptr);
}

QVariant AppRecord::downloadProgressVariant() const {
    return variantOf(downloadProgress_);
}

QVariant AppRecord::operationErrorVariant() const {
    return variantOf(operationError_);
}
