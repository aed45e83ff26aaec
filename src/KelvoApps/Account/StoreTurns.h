#pragma once
// Turns at the secret store, one at a time and in the order asked for. A coroutine awaits its
// turn, reads or writes the store on a worker thread, applies the result and only then ends
// its turn: so every store operation and its effect on the model take place in the same order
// as the calls that asked for them, as if each were instant, while the main thread never waits
// for the store.

#include <QCoroTask>
#include <QFuture>
#include <QPromise>

namespace Account {

class StoreTurns {
public:
    /// Held while it is one's turn; the next turn begins when it is destroyed (the promise
    /// then ends its future).
    class Turn {
    public:
        Turn();

    private:
        friend class StoreTurns;
        QPromise<void> ended_;
    };

    /// Returns once every turn asked for earlier has ended; at once when none is open.
    QCoro::Task<Turn> next();

    /// Finishes once every turn asked for so far has ended; invalid when none was asked for.
    QFuture<void> allEnded() const { return last_; }

private:
    QFuture<void> last_;
};

} // namespace Account
