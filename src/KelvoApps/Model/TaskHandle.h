#pragma once
// The handle of a model task: a stop request the task's blocking work tests, and its end,
// which can be awaited. Model tasks start with one queued hop, so the handle is stored
// before the task can end; awaiting a handle that has ended returns at once.

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

#include <memory>
#include <stop_token>

namespace KelvoApps {

class TaskHandle : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    std::stop_token stopToken() const { return stop_.get_token(); }
    void cancel() { stop_.request_stop(); }
    bool cancelled() const { return stop_.stop_requested(); }
    bool hasEnded() const { return ended_; }

    /// Marks the task ended and wakes everyone who awaits it. Called once, by the task itself.
    void finish() {
        ended_ = true;
        Q_EMIT ended();
    }

Q_SIGNALS:
    void ended();

private:
    std::stop_source stop_;
    bool ended_ = false;
};

/// Returns once `handle`'s task has ended (at once when it already has). The handle must
/// outlive the wait: keep a shared_ptr to it.
inline QCoro::Task<> waitForEnd(std::shared_ptr<TaskHandle> handle) {
    if (!handle || handle->hasEnded())
        co_return;
    co_await qCoro(handle.get(), &TaskHandle::ended);
}

} // namespace KelvoApps
