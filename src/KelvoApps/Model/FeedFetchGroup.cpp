/*
 * Runs release-feed fetches on a thread pool and hands their results back on the main thread one
 * at a time. submit() counts a pending fetch and starts it on the pool. The worker posts its
 * result to deliver() through a queued call on the group. deliver() appends the result to
 * finished_ and resumes the coroutine parked in next(), if there is one. next() decrements
 * pending_ only when it takes a result, so it gives nothing only after every submitted fetch has
 * been taken.
 */
#include "KelvoApps/Model/FeedFetchGroup.h"

#include "Platform/UrlSession.h"

#include <QMetaObject>
#include <QThreadPool>

namespace KelvoApps {

FeedFetchGroup::FeedFetchGroup(std::shared_ptr<QThreadPool> pool,
                               std::shared_ptr<Platform::UrlSession> session, std::stop_token stop)
    : pool_(std::move(pool)), session_(std::move(session)), stop_(std::move(stop)) {}

void FeedFetchGroup::submit(const QString& id, const QUrl& url) {
    ++pending_;
    pool_->start([this, id, url, session = session_, stop = stop_] {
        // Any exception, a cancellation included, travels as an exception_ptr, so a failed fetch
        // still delivers exactly one result.
        FeedResult result{id, std::nullopt, nullptr};
        try {
            result.release = Release::fetch(url, *session, stop);
        } catch (...) {
            result.error = std::current_exception();
        }
        // The group waits for every pending result, so it outlives this call.
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result)]() mutable { deliver(std::move(result)); },
            Qt::QueuedConnection);
    });
}

void FeedFetchGroup::deliver(FeedResult result) {
    finished_.append(std::move(result));
    if (waiter_)
        std::exchange(waiter_, {}).resume();
}

QCoro::Task<std::optional<FeedResult>> FeedFetchGroup::next() {
    if (pending_ == 0)
        co_return std::nullopt;
    // deliver() runs on this thread and resumes the waiter directly: one hop per result.
    struct ResultAwaiter {
        FeedFetchGroup& group;
        bool await_ready() const noexcept { return !group.finished_.isEmpty(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { group.waiter_ = waiter; }
        void await_resume() const noexcept {}
    };
    while (finished_.isEmpty())
        co_await ResultAwaiter{*this};
    --pending_;
    co_return finished_.takeFirst();
}

} // namespace KelvoApps
