#pragma once
// The running applications as the library model sees them: listing them by bundle
// identifier, asking one to quit, and a notice whenever a watched one ends.

#include "Platform/RunningApplications.h"

#include <QHash>
#include <QObject>

class QSocketNotifier;

namespace Platform {

/// Main thread only. Terminations are noticed through a process descriptor (pidfd) per
/// watched process on a socket notifier: nothing wakes up while the processes run.
class ApplicationMonitor : public QObject {
    Q_OBJECT

public:
    explicit ApplicationMonitor(QObject* parent = nullptr);
    ~ApplicationMonitor() override;

    /// The running applications whose bundle has `bundleIdentifier`.
    virtual std::vector<RunningApplication> withBundleIdentifier(const QString& bundleIdentifier) const;

    /// Asks the application to quit; true when the request was delivered.
    virtual bool terminate(const RunningApplication& application) const;

    /// Starts watching every running application that is not watched yet. Processes that
    /// start later are picked up by the next call.
    virtual void watchRunning();

    /// How many processes are watched now.
    qsizetype watchedCount() const { return watched_.size(); }

Q_SIGNALS:
    /// A watched application process has ended.
    void applicationTerminated();

private:
    void watch(qint64 processIdentifier);
    void ended(qint64 processIdentifier);

    QHash<qint64, QSocketNotifier*> watched_;
};

} // namespace Platform
