// The texts the library views assemble: brand word, footer lines, download percentage,
// hub banner title and the empty states.
#include "KelvoApps/Interface/LibraryText.h"

#include "support/CaseNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace KelvoApps;
using LibraryText::EmptyState;

namespace {

// One display-name case: the raw name and the name the library shows.
struct NameCase {
    std::string description;
    QString name;
    QString shown;
};

class DisplayName : public testing::TestWithParam<NameCase> {};

TEST_P(DisplayName, DropsEveryBrandWordFollowedByASpace) {
    EXPECT_EQ(LibraryText::displayName(GetParam().name), GetParam().shown);
}

// Only the exact, case-sensitive word "Kelvo" followed by a space is dropped, wherever it stands
// and however often; "Kelvo " alone becomes empty, while a trailing or attached "Kelvo" stays.
INSTANTIATE_TEST_SUITE_P(Names, DisplayName,
                         testing::Values(NameCase{"brand then word", "Kelvo Audio", "Audio"},
                                         NameCase{"brand twice", "Kelvo Kelvo Audio", "Audio"},
                                         NameCase{"brand inside", "Studio Kelvo Mix", "Studio Mix"},
                                         NameCase{"brand at end without space", "Audio Kelvo", "Audio Kelvo"},
                                         NameCase{"brand without space", "KelvoAudio", "KelvoAudio"},
                                         NameCase{"other case", "kelvo Audio", "kelvo Audio"},
                                         NameCase{"capitals", "KELVO Audio", "KELVO Audio"},
                                         NameCase{"brand alone", "Kelvo ", ""},
                                         NameCase{"no brand", "PDF Tools", "PDF Tools"}),
                         CaseNames::ByDescription{});

// Order: a running check wins whatever the last time; with no check and no time it offers to
// check; otherwise "Last checked" and the short time, with seconds dropped (09:41:27 gives 09:41).
TEST(CheckStatus, ChecksRunningThenNeverCheckedThenTheTime) {
    const QDateTime moment(QDate(2026, 3, 2), QTime(9, 41, 27));
    EXPECT_EQ(LibraryText::checkStatus(true, moment, QLocale::c()),
              QStringLiteral("Checking the Kelvo collection…"));
    EXPECT_EQ(LibraryText::checkStatus(true, std::nullopt, QLocale::c()),
              QStringLiteral("Checking the Kelvo collection…"));
    EXPECT_EQ(LibraryText::checkStatus(false, std::nullopt, QLocale::c()),
              QStringLiteral("Ready to check for updates"));
    EXPECT_EQ(LibraryText::checkStatus(false, moment, QLocale::c()), QStringLiteral("Last checked 09:41"));
}

// The C and German locales give 24-hour "21:05"; the US locale gives a 12-hour time, checked by
// its start and end only, leaving the characters between them open.
TEST(CheckStatus, FollowsTheLocaleShortTimeStyle) {
    const QDateTime evening(QDate(2026, 3, 2), QTime(21, 5, 59));
    EXPECT_EQ(LibraryText::shortTime(evening, QLocale::c()), QStringLiteral("21:05"));
    EXPECT_EQ(LibraryText::shortTime(evening, QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("21:05"));
    const QString american =
        LibraryText::shortTime(evening, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(american.startsWith(QStringLiteral("9:05"))) << american.toStdString();
    EXPECT_TRUE(american.endsWith(QStringLiteral("PM"))) << american.toStdString();
}

// queueText(waiting, active): empty for none, otherwise waiting plus one for an active install,
// e.g. 2 waiting and one active gives 3.
TEST(QueueText, CountsWaitingAppsAndTheActiveOne) {
    EXPECT_EQ(LibraryText::queueText(0, false), QString());
    EXPECT_EQ(LibraryText::queueText(0, true), QStringLiteral("· 1 in queue"));
    EXPECT_EQ(LibraryText::queueText(2, true), QStringLiteral("· 3 in queue"));
    EXPECT_EQ(LibraryText::queueText(1, false), QStringLiteral("· 1 in queue"));
    EXPECT_EQ(LibraryText::queueText(1234, false), QStringLiteral("· 1234 in queue"));
}

// progressFraction clamps to 0..1, sending NaN to 0 and infinity to 1; the tooltip truncates
// rather than rounds, so 0.999 shows 99% and the clamped 7.0 shows 100%.
TEST(Progress, ClampsAndTruncates) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(LibraryText::progressFraction(nan), 0.0);
    EXPECT_EQ(LibraryText::progressFraction(-0.5), 0.0);
    EXPECT_EQ(LibraryText::progressFraction(1.5), 1.0);
    EXPECT_EQ(LibraryText::progressFraction(std::numeric_limits<double>::infinity()), 1.0);
    EXPECT_EQ(LibraryText::progressTooltip(0.5), QStringLiteral("Downloaded 50%"));
    EXPECT_EQ(LibraryText::progressTooltip(0.999), QStringLiteral("Downloaded 99%"));
    EXPECT_EQ(LibraryText::progressTooltip(1.0), QStringLiteral("Downloaded 100%"));
    EXPECT_EQ(LibraryText::progressTooltip(nan), QStringLiteral("Downloaded 0%"));
    EXPECT_EQ(LibraryText::progressTooltip(7.0), QStringLiteral("Downloaded 100%"));
}

// The version string is shown exactly as given, suffix included; the flag chooses "is ready to
// install" over "is available".
TEST(HubBannerTitle, NamesTheVersionUnchanged) {
    EXPECT_EQ(LibraryText::hubBannerTitle("2.0", false), QStringLiteral("Kelvo Hub 2.0 is available"));
    EXPECT_EQ(LibraryText::hubBannerTitle("2.0.1b", true),
              QStringLiteral("Kelvo Hub 2.0.1b is ready to install"));
}

// One empty-state case: the inputs to emptyState and the expected title, action and whether its
// button is enabled.
struct EmptyCase {
    std::string description;
    QString section;
    QString search;
    bool checking;
    bool failedChecks;
    QString title;
    EmptyState::Action action;
    bool buttonEnabled;
};

class EmptyStates : public testing::TestWithParam<EmptyCase> {};

TEST_P(EmptyStates, FirstMatchingRowWins) {
    const auto& c = GetParam();
    const auto state = LibraryText::emptyState(c.section, c.search, c.checking, c.failedChecks);
    EXPECT_EQ(state.title, c.title);
    EXPECT_EQ(state.action, c.action);
    EXPECT_EQ(state.buttonEnabled, c.buttonEnabled);
}

using A = EmptyState::Action;
// The rows in order: any non-empty search (even one space) gives clearSearch; then "Updates" with
// failed checks, then "Updates" while checking, both disabling the button during a check; then
// "Updates" all set; any other section, lowercase "updates" included, gives Nothing here yet with
// showAllApps, enabled even while checking.
INSTANTIATE_TEST_SUITE_P(States, EmptyStates,
                         testing::Values(EmptyCase{"search in all apps", "All apps", "zzz", false, false,
                                                   "No matching apps", A::clearSearch, true},
                                         EmptyCase{"search in updates with failures", "Updates", "zzz", true,
                                                   true, "No matching apps", A::clearSearch, true},
                                         EmptyCase{"single space search", "Installed", " ", false, false,
                                                   "No matching apps", A::clearSearch, true},
                                         EmptyCase{"updates with failures", "Updates", "", false, true,
                                                   "Some apps couldn’t be checked", A::checkAgain, true},
                                         EmptyCase{"updates with failures while checking", "Updates", "",
                                                   true, true, "Some apps couldn’t be checked", A::checkAgain,
                                                   false},
                                         EmptyCase{"updates while checking", "Updates", "", true, false,
                                                   "Checking for updates", A::checkAgain, false},
                                         EmptyCase{"updates all set", "Updates", "", false, false,
                                                   "You’re all set", A::checkAgain, true},
                                         EmptyCase{"installed nothing", "Installed", "", false, true,
                                                   "Nothing here yet", A::showAllApps, true},
                                         EmptyCase{"empty collection while checking", "Video", "", true,
                                                   false, "Nothing here yet", A::showAllApps, true},
                                         EmptyCase{"lowercase updates is a collection", "updates", "", false,
                                                   true, "Nothing here yet", A::showAllApps, true}),
                         CaseNames::ByDescription{});

// A running check keeps the all-set description and checkmark symbol, while failed checks swap the
// symbol.
TEST(EmptyStates, CheckingKeepsTheUpToDateDescription) {
    EXPECT_EQ(LibraryText::emptyState("Updates", "", true, false).description,
              QStringLiteral("Your installed apps have no updates available."));
    EXPECT_EQ(LibraryText::emptyState("Updates", "", true, false).symbol, QStringLiteral("checkmark.circle"));
    EXPECT_EQ(LibraryText::emptyState("Updates", "", false, true).symbol,
              QStringLiteral("wifi.exclamationmark"));
}

TEST(Formatter, TakesNullsFromQml) {
    LibraryTextFormatter formatter;
    EXPECT_EQ(formatter.checkStatus(false, QVariant()), QStringLiteral("Ready to check for updates"));
    EXPECT_EQ(formatter.checkStatus(false, QVariant::fromValue(nullptr)),
              QStringLiteral("Ready to check for updates"));
    EXPECT_EQ(formatter.progressFraction(QVariant()), 0.0);
    EXPECT_EQ(formatter.progressFraction(QVariant(0.25)), 0.25);
    EXPECT_EQ(formatter.progressTooltip(QVariant(std::nan(""))), QStringLiteral("Downloaded 0%"));
    EXPECT_EQ(formatter.emptyState("Updates", "", false, false).value("action").toString(),
              QStringLiteral("checkAgain"));
}

} // namespace
