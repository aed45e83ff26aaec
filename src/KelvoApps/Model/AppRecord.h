#pragma once
// The observable state of one catalog app.

#include "AppsCore/CatalogApp.h"
#include "AppsCore/InstalledApp.h"
#include "AppsCore/Release.h"
#include "KelvoApps/Model/InstallPhase.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

/// One catalog app's record: its catalog entry, the installed copy, the latest known release,
/// the installation phase and the last failures. Lives on the main thread.
///
/// Each field's setter notifies only when the value changes (a NaN progress never equals
/// anything), except setInstalled(), which notifies on every write. `hasUpdate`,
/// `majorUpdate` and `status` are derived on every read; derivedChanged() fires whenever one
/// of their inputs is written.
class AppRecord : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The library model owns its records.")
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(CatalogApp app READ app CONSTANT)
    /// InstalledApp, or null.
    Q_PROPERTY(QVariant installed READ installedVariant NOTIFY installedChanged)
    /// Release, or null.
    Q_PROPERTY(QVariant release READ releaseVariant NOTIFY releaseChanged)
    /// String, or null.
    Q_PROPERTY(QVariant releaseError READ releaseErrorVariant NOTIFY releaseErrorChanged)
    /// QDateTime, or null.
    Q_PROPERTY(QVariant checkedAt READ checkedAtVariant NOTIFY checkedAtChanged)
    /// The phase's status text, or null while the app is idle.
    Q_PROPERTY(QVariant phaseText READ phaseTextVariant NOTIFY phaseChanged)
    /// Double, or null.
    Q_PROPERTY(QVariant downloadProgress READ downloadProgressVariant NOTIFY downloadProgressChanged)
    /// String, or null.
    Q_PROPERTY(QVariant operationError READ operationErrorVariant NOTIFY operationErrorChanged)
    Q_PROPERTY(bool hasUpdate READ hasUpdate NOTIFY derivedChanged)
    Q_PROPERTY(bool majorUpdate READ majorUpdate NOTIFY derivedChanged)
    Q_PROPERTY(QString status READ status NOTIFY derivedChanged)

public:
    /// An instant of the library model's monotonic clock: the time since the clock's epoch.
    using MonotonicInstant = std::chrono::nanoseconds;

    explicit AppRecord(CatalogApp app, QObject* parent = nullptr);

    /// The catalog id.
    const QString& id() const { return app_.id; }
    const CatalogApp& app() const { return app_; }

    /// The installed copy found by the last scan, or the copy the hub just installed.
    const std::optional<InstalledApp>& installed() const { return installed_; }
    void setInstalled(std::optional<InstalledApp> installed);

    /// The latest known release.
    const std::optional<Release>& release() const { return release_; }
    void setRelease(std::optional<Release> release);

    /// The text of the failed release fetch; nothing after a successful one.
    const std::optional<QString>& releaseError() const { return releaseError_; }
    void setReleaseError(std::optional<QString> releaseError);

    /// When a release check last fetched this app's release successfully.
    const std::optional<QDateTime>& checkedAt() const { return checkedAt_; }
    void setCheckedAt(std::optional<QDateTime> checkedAt);

    /// The installation phase; nothing while the app is idle.
    const std::optional<InstallPhase>& phase() const { return phase_; }
    void setPhase(std::optional<InstallPhase> phase);

    /// Fraction of the download done, 0 to 1, while downloading.
    const std::optional<double>& downloadProgress() const { return downloadProgress_; }
    void setDownloadProgress(std::optional<double> downloadProgress);

    /// The text of the last failed installation, open or quit attempt.
    const std::optional<QString>& operationError() const { return operationError_; }
    void setOperationError(std::optional<QString> operationError);

    /// By when an app the hub asked to quit should have quit.
    const std::optional<MonotonicInstant>& quitDeadline() const { return quitDeadline_; }
    void setQuitDeadline(std::optional<MonotonicInstant> quitDeadline);

    /// A copy not from the App Store is installed and the known release is newer.
    bool hasUpdate() const;
    /// hasUpdate, and the release changes the major version.
    bool majorUpdate() const;
    /// The one-line status shown by the list row, the grid card and the detail sheet.
    QString status() const;

Q_SIGNALS:
    void installedChanged();
    void releaseChanged();
    void releaseErrorChanged();
    void checkedAtChanged();
    void phaseChanged();
    void downloadProgressChanged();
    void operationErrorChanged();
    void quitDeadlineChanged();
    /// An input of hasUpdate, majorUpdate or status was written.
    void derivedChanged();

private:
    QVariant installedVariant() const;
    QVariant releaseVariant() const;
    QVariant releaseErrorVariant() const;
    QVariant checkedAtVariant() const;
    QVariant phaseTextVariant() const;
    QVariant downloadProgressVariant() const;
    QVariant operationErrorVariant() const;

    const CatalogApp app_;
    std::optional<InstalledApp> installed_;
    std::optional<Release> release_;
    std::optional<QString> releaseError_;
    std::optional<QDateTime> checkedAt_;
    std::optional<InstallPhase> phase_;
    std::optional<double> downloadProgress_;
    std::optional<QString> operationError_;
    std::optional<MonotonicInstant> quitDeadline_;
};
