/*
 * Checks that statusText and installPhaseFromStatusText are exact inverses over six phases and
 * their texts, and that near misses in case, trailing space or ellipsis give no phase.
 */
#include "KelvoApps/Model/InstallPhase.h"

#include <gtest/gtest.h>

namespace {

struct PhaseText {
    InstallPhase phase;
    const char16_t* text;
};

// The texts end in the single ellipsis character U+2026, not three dots, so the second test can
// show that "Installing..." is refused.
constexpr PhaseText phaseTexts[] = {
    {InstallPhase::queued, u"Queued"},
    {InstallPhase::waitingForQuit, u"Quit the app to continue"},
    {InstallPhase::quitting, u"Waiting for the app to quit\u2026"},
    {InstallPhase::checking, u"Checking release\u2026"},
    {InstallPhase::downloading, u"Downloading & verifying\u2026"},
    {InstallPhase::installing, u"Installing\u2026"},
};

TEST(InstallPhase, EachPhaseHasItsTextAndComesBackFromIt) {
    for (const PhaseText& entry : phaseTexts) {
        const QString text = QString::fromUtf16(entry.text);
        EXPECT_EQ(statusText(entry.phase), text);
        EXPECT_EQ(installPhaseFromStatusText(text), entry.phase) << text.toStdString();
    }
}

TEST(InstallPhase, NoOtherTextGivesAPhase) {
    for (const char16_t* text :
         {u"", u"queued", u"Queued ", u"Installing...", u"Checking release", u"installing"})
        EXPECT_EQ(installPhaseFromStatusText(QStringView(text)), std::nullopt)
            << QString::fromUtf16(text).toStdString();
}

} // namespace
