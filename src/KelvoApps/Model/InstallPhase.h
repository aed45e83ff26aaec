#pragma once
// Where one app stands in the installation pipeline.

#include <QString>
#include <QStringView>

#include <optional>

enum class InstallPhase {
    /// In the install queue, waiting for its turn.
    queued,
    /// In the queue, but the app is running and no quit was requested.
    waitingForQuit,
    /// In the queue; the hub asked the app to quit and its deadline has not passed.
    quitting,
    /// The installation is fetching the release feed again.
    checking,
    /// The installation is downloading and verifying the archive.
    downloading,
    /// The verified app is being swapped into place.
    installing,
};

/// The phase's status text, shown by the interface. The six texts are distinct.
QString statusText(InstallPhase phase);

/// The phase whose status text is exactly `text`; nothing for any other text.
std::optional<InstallPhase> installPhaseFromStatusText(QStringView text);
