#pragma once
// Release feeds fetched on worker threads, their results collected on the main thread in
// the order the fetches finish.

#include "AppsCore/Release.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <coroutine>
#include <memory>
#include <optional>
#include <stop_token>

class QThreadPool;

namespace Platform {
class UrlSession;
}

namespace KelvoApps {

/// The outcome of one fetch: a release, or the failure (any error).
struct FeedResult {
    QString id;
    std::optional<Release> release;
    std::exception_ptr error;
};

/// Main thread only. The group must outlive its fetches: await next() until it gives
/// nothing before destroying it.
class FeedFetchGroup : public QObject {
    Q_OBJECT

public:
    FeedFetchGroup(std::shared_ptr<QThreadPool> pool, std::shared_ptr<Platform::UrlSession> session,
                   std::stop_token stop);

    /// Starts fetching the feed at `url` on the pool; its result is tagged with `id`.
    void submit(const QString& id, const QUrl& url);
    /// How many fetches have been submitted and not yet taken by next().
    int pending() const { return pending_; }
    /// The next finished fetch, in order of completion; nothing when none is pending.
    QCoro::Task<std::optional<FeedResult>> next();

private:
    void deliver(FeedResult result);

    std::shared_ptr<QThreadPool> pool_;
    std::shared_ptr<Platform::UrlSession> session_;
    std::stop_token stop_;
    QList<FeedResult> finished_;
    std::coroutine_handle<> waiter_;
    int pending_ = 0;
};

} // namespace KelvoApps
