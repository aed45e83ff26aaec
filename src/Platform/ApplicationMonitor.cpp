/*
 * Tracks when running application processes end. Each watched process holds a pidfd inside a
 * QSocketNotifier, and watched_ maps process identifiers to those notifiers. watchRunning() lists
 * the processes on a single worker thread and queues the identifiers back to passEnded(), which
 * watches each new one. Calls made while a pass runs merge into a single follow-up pass. When a
 * pidfd becomes readable, ended() drops its notifier, closes the descriptor and emits
 * applicationTerminated().
 */
#include "Platform/ApplicationMonitor.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <sys/pidfd.h>
}

namespace Platform {

ApplicationMonitor::ApplicationMonitor(QObject* parent) : QObject(parent) {
    // With one worker thread, passes never overlap.
    passes_.setMaxThreadCount(1);
}

ApplicationMonitor::~ApplicationMonitor() {
    // A pass still running posts its result to this object, which drops it as it goes.
    passes_.waitForDone();
    // The descriptor is read before the notifier is deleted. It is then closed after the deletion,
    // so the notifier never watches a closed descriptor.
    for (QSocketNotifier* notifier : std::as_const(watched_)) {
        const auto descriptor = static_cast<int>(notifier->socket());
        delete notifier;
        ::close(descriptor);
    }
}

std::vector<RunningApplication>
ApplicationMonitor::withBundleIdentifier(const QString& bundleIdentifier) const {
    return RunningApplications::withBundleIdentifier(bundleIdentifier);
}

QHash<QString, std::vector<RunningApplication>>
ApplicationMonitor::withBundleIdentifiers(const QSet<QString>& bundleIdentifiers) const {
    return RunningApplications::withBundleIdentifiers(bundleIdentifiers);
}

bool ApplicationMonitor::terminate(const RunningApplication& application) const {
    return RunningApplications::terminate(application);
}

void ApplicationMonitor::watchRunning() {
    // However many calls arrive during a pass, they lead to just one more pass.
    if (passRunning_) {
        passWanted_ = true;
        return;
    }
    startPass();
}

// Reading every process's open files and mappings takes tens of milliseconds on a busy
// desktop: never on the main thread.
void ApplicationMonitor::startPass() {
    passRunning_ = true;
    passWanted_ = false;
    passes_.start([this] {
        std::vector<qint64> identifiers;
        for (const RunningApplication& application : RunningApplications::all())
            identifiers.push_back(application.processIdentifier);
        // The results are queued to this object's thread, so watched_ and the pass flags are
        // touched only on that thread.
        QMetaObject::invokeMethod(
            this, [this, identifiers = std::move(identifiers)] { passEnded(identifiers); },
            Qt::QueuedConnection);
    });
}

void ApplicationMonitor::passEnded(const std::vector<qint64>& processIdentifiers) {
    for (const qint64 identifier : processIdentifiers)
        watch(identifier);
    passRunning_ = false;
    if (passWanted_)
        startPass();
    else
        Q_EMIT watchingDone();
}

void ApplicationMonitor::watchStarted(const Process::StartedProcess& process) {
    if (watched_.contains(process.id()) || process.descriptor() < 0)
        return;
    // The monitor keeps its own duplicate of the descriptor, so it can close it independently of
    // the StartedProcess. CLOEXEC keeps the duplicate out of child processes.
    const int descriptor = ::fcntl(process.descriptor(), F_DUPFD_CLOEXEC, 0);
    if (descriptor >= 0)
        watchDescriptor(process.id(), descriptor);
}

void ApplicationMonitor::watch(qint64 processIdentifier) {
    if (watched_.contains(processIdentifier))
        return;
    const int descriptor = ::pidfd_open(static_cast<pid_t>(processIdentifier), 0);
    if (descriptor < 0)
        return; // already gone, or not ours to watch
    watchDescriptor(processIdentifier, descriptor);
}

void ApplicationMonitor::watchDescriptor(qint64 processIdentifier, int descriptor) {
    auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this,
            [this, processIdentifier] { ended(processIdentifier); });
    watched_.insert(processIdentifier, notifier);
}

void ApplicationMonitor::ended(qint64 processIdentifier) {
    // take() removes the entry, so a repeated activation finds nothing and returns.
    QSocketNotifier* notifier = watched_.take(processIdentifier);
    if (!notifier)
        return;
    const auto descriptor = static_cast<int>(notifier->socket());
    // A pidfd stays readable after the process exits, so the notifier is disabled to stop further
    // activations until deleteLater runs.
    notifier->setEnabled(false);
    notifier->deleteLater();
    ::close(descriptor);
    Q_EMIT applicationTerminated();
}

} // namespace Platform
