/*
 * Chains turns through futures: next() makes its turn's future the new last_ before awaiting the
 * previous one, so later callers queue behind it.
 */
#include "Account/StoreTurns.h"

#include <QCoroFuture>

namespace Account {

StoreTurns::Turn::Turn() {
    ended_.start();
}

QCoro::Task<StoreTurns::Turn> StoreTurns::next() {
    const QFuture<void> previous = last_;
    Turn turn;
    last_ = turn.ended_.future();
    if (previous.isValid() && !previous.isFinished())
        co_await previous;
    co_return turn;
}

} // namespace Account
