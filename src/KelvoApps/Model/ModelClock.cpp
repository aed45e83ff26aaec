#include "KelvoApps/Model/ModelClock.h"

#include "KelvoApps/Model/Wakeup.h"

#include <QTimer>

#include <time.h>

namespace KelvoApps {
namespace {

class SystemClock final : public ModelClock {
public:
    Instant now() const override {
        timespec time{};
        ::clock_gettime(CLOCK_BOOTTIME, &time);
        return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
    }

    QCoro::Task<> sleep(std::chrono::nanoseconds duration, std::stop_token stop) override {
        const Instant deadline = now() + duration;
        // The timer counts monotonic time, which stands still while the computer sleeps;
        // waking early is then made up for by sleeping the rest.
        while (!stop.stop_requested() && now() < deadline) {
            const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now());
            Wakeup wakeup;
            QTimer timer;
            timer.setSingleShot(true);
            timer.setTimerType(Qt::PreciseTimer);
            QObject::connect(&timer, &QTimer::timeout, &wakeup, &Wakeup::fire);
            timer.start(remaining);
            const WakeOnStop wakeOnStop(wakeup, stop);
            co_await wakeup.wait();
        }
    }
};

} // namespace

std::shared_ptr<ModelClock> systemClock() {
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace KelvoApps
