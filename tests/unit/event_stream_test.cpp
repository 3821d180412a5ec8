/*
 * Tests tk::EventStream as a single-listener stream. Events emitted before anyone listens are kept
 * and handed over in order once a listener subscribes. Delivery happens on the main loop, never
 * inside emit or listen. A second listen throws std::logic_error, even after the first
 * subscription is cancelled. Neither a cancelled subscription nor a destroyed stream receives
 * anything later. The tests turn the loop with runLoopUntil and drainLoop so that queued
 * deliveries get their chance to run.
 */
#include "support/loop.h"
#include "toolkit/event_stream.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tavimor;
using tavimor::testing::runLoopUntil;

TEST(EventStream, KeepsEarlyEventsThenDeliversLiveOnesInOrder)
{
    tk::EventStream<int> stream;
    stream.emit(1);
    stream.emit(2);
    std::vector<int> got;
    auto subscription = stream.listen([&](const int& e) { got.push_back(e); });
    stream.emit(3);
    // Right after emit(3) not even the kept 1 and 2 have arrived: every delivery waits for the
    // loop to turn.
    EXPECT_TRUE(got.empty()) << "delivered inside the subscriber's or emitter's stack";
    ASSERT_TRUE(runLoopUntil([&] { return got.size() == 3; }));
    stream.emit(4);
    ASSERT_TRUE(runLoopUntil([&] { return got.size() == 4; }));
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4}));
}

TEST(EventStream, RefusesASecondSubscription)
{
    tk::EventStream<int> stream;
    auto first = stream.listen([](const int&) {});
    EXPECT_THROW((void)stream.listen([](const int&) {}), std::logic_error);
    first.cancel();
    EXPECT_THROW((void)stream.listen([](const int&) {}), std::logic_error) << "single listener, for good";
}

TEST(EventStream, NothingReachesACancelledListener)
{
    tk::EventStream<int> stream;
    std::vector<int> got;
    {
        auto subscription = stream.listen([&](const int& e) { got.push_back(e); });
        // This event is still queued when the subscription goes at the end of the block, so
        // cancelling also stops deliveries that were already queued.
        stream.emit(1);
    }
    stream.emit(2);
    tavimor::testing::drainLoop();
    EXPECT_TRUE(got.empty());
}

TEST(EventStream, ADestroyedStreamDeliversNothingLater)
{
    std::vector<int> got;
    tk::Subscription subscription;
    {
        tk::EventStream<int> stream;
        // Here the subscription outlives the stream it came from.
        subscription = stream.listen([&](const int& e) { got.push_back(e); });
        stream.emit(1);
    }
    tavimor::testing::drainLoop();
    EXPECT_TRUE(got.empty());
}
