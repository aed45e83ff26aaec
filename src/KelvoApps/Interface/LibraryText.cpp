/*
 * Composes the library views' texts from model state as plain functions. LibraryTextFormatter
 * wraps them for QML, turning nulls and loose numbers into optionals and defaults before the call.
 * PhaseTexts exposes the install phases' status texts as constant properties.
 */
#include "LibraryText.h"

#include "KelvoApps/Model/InstallPhase.h"

#include <algorithm>
#include <cmath>

namespace KelvoApps::LibraryText {

QString displayName(const QString& name) {
    QString shown = name;
    // Every occurrence is removed, not just a prefix: "MyKelvo Tools" becomes "MyTools". A
    // lower-case "kelvo " stays.
    shown.remove(QStringLiteral("Kelvo "), Qt::CaseSensitive);
    return shown;
}

QString shortTime(const QDateTime& moment, const QLocale& locale) {
    // The moment is converted to local time first, so that a UTC moment reads as the user's clock.
    const QTime time = moment.toLocalTime().time();
    // A fixed pattern for the C locale, so that 14:05:30 reads "14:05".
    if (locale.language() == QLocale::C)
        return locale.toString(time, QStringLiteral("HH:mm"));
    return locale.toString(time, QLocale::ShortFormat);
}

QString checkStatus(bool checking, const std::optional<QDateTime>& lastChecked, const QLocale& locale) {
    if (checking)
        return QStringLiteral("Checking the Kelvo collection\u2026");
    if (!lastChecked)
        return QStringLiteral("Ready to check for updates");
    return QStringLiteral("Last checked ") + shortTime(*lastChecked, locale);
}

QString queueText(qsizetype queued, bool active) {
    // The active install counts as waiting too. For example, 2 queued with one active gives "· 3
    // in queue", and 0 queued with none active gives an empty string.
    const qsizetype waiting = queued + (active ? 1 : 0);
    if (waiting == 0)
        return {};
    return QStringLiteral("\u00B7 %1 in queue").arg(waiting);
}

double progressFraction(double fraction) {
    // std::clamp returns a NaN unchanged, so a NaN is caught first.
    if (std::isnan(fraction))
        return 0;
    return std::clamp(fraction, 0.0, 1.0);
}

QString progressTooltip(double fraction) {
    // The value is truncated, not rounded: 0.999 gives 99%, so 100% shows only for a complete
    // download, and 1.7 clamps to 100%.
    const auto percent = static_cast<int>(std::trunc(progressFraction(fraction) * 100));
    return QStringLiteral("Downloaded %1%").arg(percent);
}

QString hubBannerTitle(const QString& version, bool prepared) {
    return QStringLiteral("Kelvo Hub ") + version +
           (prepared ? QStringLiteral(" is ready to install") : QStringLiteral(" is available"));
}

EmptyState emptyState(const QString& section, const QString& search, bool checking, bool failedChecks) {
    // The updates view counts only with an empty search; a search always takes the first branch.
    const bool updatesView = section == QStringLiteral("Updates") && search.isEmpty();
    const QString upToDate = QStringLiteral("Your installed apps have no updates available.");
    // A search takes precedence over every section and over failed checks.
    if (!search.isEmpty())
        return {QStringLiteral("No matching apps"), QStringLiteral("magnifyingglass"),
                QStringLiteral("Try another name or collection."), QStringLiteral("Clear search"),
                EmptyState::Action::clearSearch};
    // This branch comes before the all-set state, so failed checks are never presented as up to
    // date.
    if (updatesView && failedChecks)
        return {QStringLiteral("Some apps couldn\u2019t be checked"),
                QStringLiteral("wifi.exclamationmark"),
                QStringLiteral("Reconnect and check again to confirm your apps are up to date."),
                QStringLiteral("Check again"),
                EmptyState::Action::checkAgain,
                !checking};
    // While a check runs, only the title changes and the button is disabled; the description stays
    // the same.
    if (updatesView)
        return {checking ? QStringLiteral("Checking for updates") : QStringLiteral("You\u2019re all set"),
                QStringLiteral("checkmark.circle"),
                upToDate,
                QStringLiteral("Check again"),
                EmptyState::Action::checkAgain,
                !checking};
    // Every other section without a search gets the explore state, and its button stays enabled by
    // default.
    return {QStringLiteral("Nothing here yet"), QStringLiteral("magnifyingglass"),
            QStringLiteral("Explore the Kelvo collection to find your next tool."),
            QStringLiteral("Explore all apps"), EmptyState::Action::showAllApps};
}

} // namespace KelvoApps::LibraryText

namespace KelvoApps {

namespace {

// A null, invalid or non-numeric value becomes nullopt, which the callers read as 0, so a null
// fraction shows "Downloaded 0%".
std::optional<double> number(const QVariant& value) {
    bool ok = false;
    const double result = value.toDouble(&ok);
    if (!value.isValid() || value.isNull() || !ok)
        return std::nullopt;
    return result;
}

// Maps the action to the string that QML compares. showAllApps is handled both as its own case and
// as the fallback after the switch.
QString actionName(LibraryText::EmptyState::Action action) {
    switch (action) {
    case LibraryText::EmptyState::Action::clearSearch:
        return QStringLiteral("clearSearch");
    case LibraryText::EmptyState::Action::checkAgain:
        return QStringLiteral("checkAgain");
    case LibraryText::EmptyState::Action::showAllApps:
        break;
    }
    return QStringLiteral("showAllApps");
}

} // namespace

QString LibraryTextFormatter::displayName(const QString& name) const {
    return LibraryText::displayName(name);
}

QString LibraryTextFormatter::checkStatus(bool checking, const QVariant& lastChecked) const {
    std::optional<QDateTime> moment;
    // Only a value that converts to a valid date and time counts; anything else reads as never
    // checked.
    if (lastChecked.isValid() && !lastChecked.isNull() && lastChecked.toDateTime().isValid())
        moment = lastChecked.toDateTime();
    return LibraryText::checkStatus(checking, moment, QLocale());
}

QString LibraryTextFormatter::queueText(int queued, bool active) const {
    return LibraryText::queueText(queued, active);
}

double LibraryTextFormatter::progressFraction(const QVariant& fraction) const {
    return LibraryText::progressFraction(number(fraction).value_or(0));
}

QString LibraryTextFormatter::progressTooltip(const QVariant& fraction) const {
    return LibraryText::progressTooltip(number(fraction).value_or(0));
}

QString LibraryTextFormatter::hubBannerTitle(const QString& version, bool prepared) const {
    return LibraryText::hubBannerTitle(version, prepared);
}

QVariantMap LibraryTextFormatter::emptyState(const QString& section, const QString& search, bool checking,
                                             bool failedChecks) const {
    const auto state = LibraryText::emptyState(section, search, checking, failedChecks);
    return {{QStringLiteral("title"), state.title},
            {QStringLiteral("symbol"), state.symbol},
            {QStringLiteral("description"), state.description},
            {QStringLiteral("button"), state.button},
            {QStringLiteral("action"), actionName(state.action)},
            {QStringLiteral("buttonEnabled"), state.buttonEnabled}};
}

} // namespace KelvoApps

namespace KelvoApps {

// Each property reads the model's status text for one phase, so the views show the same wording as
// the records.
QString PhaseTexts::queued() const {
    return statusText(InstallPhase::queued);
}
QString PhaseTexts::waitingForQuit() const {
    return statusText(InstallPhase::waitingForQuit);
}
QString PhaseTexts::quitting() const {
    return statusText(InstallPhase::quitting);
}
QString PhaseTexts::checking() const {
    return statusText(InstallPhase::checking);
}
QString PhaseTexts::downloading() const {
    return statusText(InstallPhase::downloading);
}
QString PhaseTexts::installing() const {
    return statusText(InstallPhase::installing);
}

} // namespace KelvoApps
