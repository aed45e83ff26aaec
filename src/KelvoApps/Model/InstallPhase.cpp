/*
 * Maps each install phase to the text the interface shows, and back again.
 * installPhaseFromStatusText() tries every entry of allPhases against statusText(). The reverse
 * lookup therefore depends on the six texts being distinct and on allPhases listing every
 * enumerator.
 */
#include "KelvoApps/Model/InstallPhase.h"

#include <array>

namespace {

constexpr std::array allPhases{InstallPhase::queued,      InstallPhase::waitingForQuit,
                               InstallPhase::quitting,    InstallPhase::checking,
                               InstallPhase::downloading, InstallPhase::installing};

} // namespace

QString statusText(InstallPhase phase) {
    switch (phase) {
    case InstallPhase::queued:
        return QStringLiteral("Queued");
    case InstallPhase::waitingForQuit:
        return QStringLiteral("Quit the app to continue");
    case InstallPhase::quitting:
        return QStringLiteral("Waiting for the app to quit\u2026");
    case InstallPhase::checking:
        return QStringLiteral("Checking release\u2026");
    case InstallPhase::downloading:
        return QStringLiteral("Downloading & verifying\u2026");
    case InstallPhase::installing:
        return QStringLiteral("Installing\u2026");
    }
    // This is reached only for a value outside the enumerators, such as a cast integer, and yields
    // an empty text.
    return {};
}

std::optional<InstallPhase> installPhaseFromStatusText(QStringView text) {
    for (const InstallPhase phase : allPhases) {
        if (statusText(phase) == text)
            return phase;
    }
    // Any other text, including a differently cased one, matches no phase.
    return std::nullopt;
}
