#pragma once
// The secret-store calls handed to worker threads, counted while they run, so that their
// owner can end only once none runs: a libsecret call must not outlive the model (nor run
// while the process ends and GLib's D-Bus connection is torn down). Closing stops the call
// under way, so that a store that does not answer cannot hold the owner's end.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>

namespace Account {

class StoreCalls {
public:
    StoreCalls() = default;
    StoreCalls(const StoreCalls&) = delete;
    StoreCalls& operator=(const StoreCalls&) = delete;
    /// Closes: a call that has not started yet never starts (it throws
    /// Kelvo::CancellationError instead), and the call that runs is told to stop through its
    /// stop token and waited for.
    ~StoreCalls();

    /// `work(std::stop_token)` as a job for a worker thread, counted while it runs.
    template <typename Work> auto track(Work work) const {
        return [state = state_, work = std::move(work)] {
            const Running running(*state);
            return work(state->closing.get_token());
        };
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable idle;
        int running = 0;
        bool closed = false;
        std::stop_source closing;
    };

    /// Counts one call from its start to its end; refuses to start once closed.
    class Running {
    public:
        explicit Running(State& state);
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
        ~Running();

    private:
        State& state_;
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace Account
