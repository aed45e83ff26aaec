#include "Platform/ApplicationMonitor.h"

#include <QSocketNotifier>

#include <unistd.h>

extern "C" {
#include <sys/pidfd.h>
}

namespace Platform {

ApplicationMonitor::ApplicationMonitor(QObject* parent) : QObject(parent) {}

ApplicationMonitor::~ApplicationMonitor() {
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

bool ApplicationMonitor::terminate(const RunningApplication& application) const {
    return RunningApplications::terminate(application);
}

void ApplicationMonitor::watchRunning() {
    for (const RunningApplication& application : RunningApplications::all())
        watch(application.processIdentifier);
}

void ApplicationMonitor::watch(qint64 processIdentifier) {
    if (watched_.contains(processIdentifier))
        return;
    const int descriptor = ::pidfd_open(static_cast<pid_t>(processIdentifier), 0);
    if (descriptor < 0)
        return; // already gone, or not ours to watch
    auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this,
            [this, processIdentifier] { ended(processIdentifier); });
    watched_.insert(processIdentifier, notifier);
}

void ApplicationMonitor::ended(qint64 processIdentifier) {
    QSocketNotifier* notifier = watched_.take(processIdentifier);
    if (!notifier)
        return;
    const auto descriptor = static_cast<int>(notifier->socket());
    notifier->setEnabled(false);
    notifier->deleteLater();
    ::close(descriptor);
    Q_EMIT applicationTerminated();
}

} // namespace Platform
