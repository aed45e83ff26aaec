// A model's end waits for its store call, and stops it first.
#include "Account/StoreCalls.h"
#include "Platform/Errors.h"

#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace {

TEST(StoreCallsTest, ClosingStopsTheRunningCallWaitsForItAndStartsNoOther) {
    QThreadPool pool;
    std::atomic<bool> started = false;
    std::atomic<bool> ended = false;
    std::atomic<bool> laterCallRan = false;
    std::atomic<bool> laterCallRefused = false;
    {
        std::optional<Account::StoreCalls> calls(std::in_place);
        // A call that runs until it is told to stop, as a store that does not answer.
        pool.start(calls->track([&](std::stop_token stop) {
            started = true;
            while (!stop.stop_requested())
                std::this_thread::yield();
            ended = true;
        }));
        ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 20000));
        const auto later = calls->track([&](std::stop_token) { laterCallRan = true; });

        calls.reset();

        EXPECT_TRUE(ended) << "the store call still ran";
        try {
            auto call = later;
            call();
        } catch (const Kelvo::CancellationError&) {
            laterCallRefused = true;
        }
    }
    EXPECT_FALSE(laterCallRan);
    EXPECT_TRUE(laterCallRefused);
    pool.waitForDone();
}

} // namespace
