#pragma once
// The running applications as the library model sees them: listing them by bundle
// identifier, asking one to quit, and a notice whenever a watched one ends.

#include "Platform/Process.h"
#include "Platform/RunningApplications.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QThreadPool>

class QSocketNotifier;

namespace Platform {

/// Main thread only, except the queries (withBundleIdentifier(s)) and terminate(), which are
/// safe from any thread. Terminations are noticed through a process descriptor (pidfd) per watched process
/// on a socket notifier: nothing wakes up while the processes run.
class ApplicationMonitor : public QObject {
    Q_OBJECT

public:
    explicit ApplicationMonitor(QObject* parent = nullptr);
    ~ApplicationMonitor() override;

    /// The running applications whose bundle has `bundleIdentifier`.
    virtual std::vector<RunningApplication> withBundleIdentifier(const QString& bundleIdentifier) const;

    /// For each of `bundleIdentifiers` that runs, its running applications: one pass over
    /// the processes for all of them.
    virtual QHash<QString, std::vector<RunningApplication>>
    withBundleIdentifiers(const QSet<QString>& bundleIdentifiers) const;

    /// Asks the application to quit; true when the request was delivered.
    virtual bool terminate(const RunningApplication& application) const;

    /// Starts watching every running application that is not watched yet. The processes are
    /// looked through on a worker thread (watchingDone() follows); a call while that runs
    /// asks for one more pass after it. Processes that start later are picked up by the next
    /// call, or by watchStarted().
    virtual void watchRunning();

    /// Starts watching a process this process started, from the moment it started: its end
    /// is noticed even when it came before this call.
    void watchStarted(const Process::StartedProcess& process);

    /// How many processes are watched now.
    qsizetype watchedCount() const { return watched_.size(); }

    /// Whether the process is watched now.
    bool watches(qint64 processIdentifier) const { return watched_.contains(processIdentifier); }

Q_SIGNALS:
    /// A watched application process has ended.
    void applicationTerminated();
    /// A pass started by watchRunning() has ended and its processes are watched.
    void watchingDone();

private:
    void watch(qint64 processIdentifier);
    void watchDescriptor(qint64 processIdentifier, int descriptor);
    void ended(qint64 processIdentifier);
    void startPass();
    void passEnded(const std::vector<qint64>& processIdentifiers);

    QHash<qint64, QSocketNotifier*> watched_;
    /// One worker for the passes over the processes; its thread ends when idle.
    QThreadPool passes_;
    bool passRunning_ = false;
    bool passWanted_ = false;
};

} // namespace Platform
