#pragma once
// Holds one thread of a worker pool until released, so that work queued behind it waits: lets
// a test stop a model between a blocking call being asked for and its answer.

#include <QTest>
#include <QThreadPool>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace TestSupport {

class PoolBlocker {
public:
    /// Queues the blocking job on `pool`; it runs once a thread is free.
    explicit PoolBlocker(QThreadPool& pool) {
        pool.start([state = state_] {
            std::unique_lock lock(state->mutex);
            state->running = true;
            state->changed.wait(lock, [&] { return state->released; });
        });
    }
    PoolBlocker(const PoolBlocker&) = delete;
    PoolBlocker& operator=(const PoolBlocker&) = delete;
    ~PoolBlocker() { release(); }

    /// Runs the event loop until the job holds its thread: all work queued before it has run.
    bool waitUntilRunning() {
        return QTest::qWaitFor(
            [&] {
                std::lock_guard lock(state_->mutex);
                return state_->running;
            },
            20000);
    }

    void release() {
        {
            std::lock_guard lock(state_->mutex);
            state_->released = true;
        }
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool running = false;
        bool released = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace TestSupport
