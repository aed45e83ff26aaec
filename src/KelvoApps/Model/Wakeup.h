#pragma once
// A one-shot wake-up for a coroutine that waits on the main thread: fired by a timer, a
// stop request or a test's clock.
//
// QCoro's signal awaiter resumes through a queued call that outlives the awaiter: a signal
// emitted twice before the waiter resumes would resume it twice. Await only signals that
// fire once, such as this one.

#include <QCoroSignal>
#include <QCoroTask>
#include <QMetaObject>
#include <QObject>

#include <optional>
#include <stop_token>

namespace KelvoApps {

class Wakeup : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool fired() const { return fired_; }

    /// Wakes the waiter (now or, when it has not begun to wait, as soon as it does).
    void fire() {
        if (fired_)
            return;
        fired_ = true;
        Q_EMIT woke();
    }

    /// Returns once fire() was called.
    QCoro::Task<> wait() {
        if (!fired_)
            co_await qCoro(this, &Wakeup::woke);
    }

Q_SIGNALS:
    void woke();

private:
    bool fired_ = false;
};

/// While it exists, a stop request fires `wakeup` through the event loop of its thread, so
/// the waiter never resumes inside request_stop().
class WakeOnStop {
public:
    WakeOnStop(Wakeup& wakeup, std::stop_token stop)
        : callback_(std::in_place, std::move(stop), [target = &wakeup] {
              QMetaObject::invokeMethod(target, &Wakeup::fire, Qt::QueuedConnection);
          }) {}

private:
    std::optional<std::stop_callback<std::function<void()>>> callback_;
};

} // namespace KelvoApps
