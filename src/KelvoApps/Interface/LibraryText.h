#pragma once
// The texts the library views compose from model state: display names without the brand word,
// the footer's check and queue lines, the download percentage, the hub banner's title and the
// library's empty states. The fixed texts themselves are the views'; only their assembly lives
// here, so that it can be tested as tables.

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace KelvoApps::LibraryText {

/// `name` with every "Kelvo " (the brand word and one space, exact case) removed. Only list
/// rows and grid cards show it; every other text keeps the catalog name.
QString displayName(const QString& name);

/// The time of day of `moment` in `locale`'s short time style, without seconds: the C locale's
/// short style carries seconds, so it reads as 24-hour hours and minutes.
QString shortTime(const QDateTime& moment, const QLocale& locale);

/// The footer's status line: the running check, the time of the last one, or the invitation.
QString checkStatus(bool checking, const std::optional<QDateTime>& lastChecked, const QLocale& locale);

/// "· n in queue" for `queued` waiting apps plus the active one; empty when nothing waits.
QString queueText(qsizetype queued, bool active);

/// A download fraction fit for a progress circle: clamped to 0…1, and 0 for a NaN.
double progressFraction(double fraction);

/// "Downloaded n%", n the clamped fraction × 100 truncated toward zero.
QString progressTooltip(double fraction);

/// The hub banner's title for the newer `version`.
QString hubBannerTitle(const QString& version, bool prepared);

/// What the library content shows when nothing is listed.
struct EmptyState {
    enum class Action { clearSearch, checkAgain, showAllApps };
    QString title;
    QString symbol;
    QString description;
    QString button;
    Action action;
    /// "Check again" is disabled while a check runs.
    bool buttonEnabled = true;
};

/// The empty state for the model's `section`, `search` and `checking`; `failedChecks` says
/// whether an installed app's last release check failed.
EmptyState emptyState(const QString& section, const QString& search, bool checking, bool failedChecks);

} // namespace KelvoApps::LibraryText

namespace KelvoApps {

/// LibraryText for QML: `LibraryText.displayName(name)`, … Optional values come as null.
class LibraryTextFormatter : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(LibraryText)
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QString displayName(const QString& name) const;
    /// `lastChecked`: a date and time, or null.
    Q_INVOKABLE QString checkStatus(bool checking, const QVariant& lastChecked) const;
    Q_INVOKABLE QString queueText(int queued, bool active) const;
    /// `fraction`: a number, or null (reads as 0).
    Q_INVOKABLE double progressFraction(const QVariant& fraction) const;
    Q_INVOKABLE QString progressTooltip(const QVariant& fraction) const;
    Q_INVOKABLE QString hubBannerTitle(const QString& version, bool prepared) const;
    /// { title, symbol, description, button, action ("clearSearch", "checkAgain",
    /// "showAllApps"), buttonEnabled }.
    Q_INVOKABLE QVariantMap emptyState(const QString& section, const QString& search, bool checking,
                                       bool failedChecks) const;
};

} // namespace KelvoApps

namespace KelvoApps {

/// The install phases' status texts for QML, as the records show them: `PhaseText.queued`, …
class PhaseTexts : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(PhaseText)
    QML_SINGLETON
    Q_PROPERTY(QString queued READ queued CONSTANT)
    Q_PROPERTY(QString waitingForQuit READ waitingForQuit CONSTANT)
    Q_PROPERTY(QString quitting READ quitting CONSTANT)
    Q_PROPERTY(QString checking READ checking CONSTANT)
    Q_PROPERTY(QString downloading READ downloading CONSTANT)
    Q_PROPERTY(QString installing READ installing CONSTANT)

public:
    using QObject::QObject;
    QString queued() const;
    QString waitingForQuit() const;
    QString quitting() const;
    QString checking() const;
    QString downloading() const;
    QString installing() const;
};

} // namespace KelvoApps
