/*
 * Tests the loop-bound helpers. ScopedTimer runs its callback once, on a later loop turn after its
 * delay, and never after it is cancelled, started again or destroyed. ScopedPosts runs its posts
 * in order and drops the rest when destroyed. runOnWorkerThread works off the loop's thread and
 * settles its Pending back on it.
 */
#include "support/loop.h"
#include "toolkit/pending.h"
#include "toolkit/scoped_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace tavimor;
using namespace std::chrono_literals;
using tavimor::testing::drainLoop;
using tavimor::testing::runLoopUntil;

namespace {

// Runs the loop for `time`, whatever happens meanwhile.
void runLoopFor(std::chrono::milliseconds time)
{
    bool over = false;
    tk::ScopedTimer end;
    end.start(time, [&] { over = true; });
    // The extra 10 s only bounds the wait: if the timer never fires, runLoopUntil returns false
    // and the assertion fails.
    ASSERT_TRUE(runLoopUntil([&] { return over; }, time + 10s));
}

}  // namespace

TEST(ScopedTimer, RunsOnceOnALaterLoopTurnAfterItsDelay)
{
    // A delay of 0 ms checks that even an immediate timer waits for a loop turn instead of running
    // inside start(); 60 ms checks the measured wait.
    for (const auto delay : {0ms, 60ms}) {
        SCOPED_TRACE(delay.count());
        tk::ScopedTimer timer;
        int runs = 0;
        bool activeInside = true;
        const auto started = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration waited{};
        timer.start(delay, [&] {
            ++runs;
            activeInside = timer.active();
            waited = std::chrono::steady_clock::now() - started;
        });
        EXPECT_TRUE(timer.active());
        EXPECT_EQ(runs, 0) << "ran inside start()";
        ASSERT_TRUE(runLoopUntil([&] { return runs > 0; }));
        EXPECT_GE(waited, delay);
        EXPECT_FALSE(activeInside) << "still due while its callback runs";
        EXPECT_FALSE(timer.active());
        // Running the loop past the delay again shows the timer does not repeat, so runs stays at
        // 1.
        runLoopFor(delay + 50ms);
        EXPECT_EQ(runs, 1);
    }
}

TEST(ScopedTimer, NothingRunsOnceCancelledReplacedOrDestroyed)
{
    std::vector<int> ran;
    tk::ScopedTimer cancelled;
    cancelled.start(0ms, [&] { ran.push_back(1); });
    cancelled.cancel();
    EXPECT_FALSE(cancelled.active());

    tk::ScopedTimer replaced;
    replaced.start(0ms, [&] { ran.push_back(2); });
    // The second start takes the place of the first, so callback 2 never runs and only 3 does,
    // after 20 ms.
    replaced.start(20ms, [&] { ran.push_back(3); });

    auto destroyed = std::make_unique<tk::ScopedTimer>();
    destroyed->start(0ms, [&] { ran.push_back(4); });
    destroyed.reset();

    // 100 ms is past every delay above, so anything still due would have run by now.
    runLoopFor(100ms);
    EXPECT_EQ(ran, std::vector<int>{3});
}

TEST(ScopedTimer, ACallbackMayRestartOrDestroyItsOwnTimer)
{
    tk::ScopedTimer repeating;
    int runs = 0;
    repeating.start(0ms, [&] {
        // Restarting from inside the callback schedules the same callback again; runs goes 1, 2,
        // 3, and the third call does not restart, so the timer ends inactive.
        if (++runs < 3)
            repeating.restart(5ms);
    });
    ASSERT_TRUE(runLoopUntil([&] { return runs == 3; }));
    EXPECT_FALSE(repeating.active());

    // The callback's own captures must outlive its timer's destruction inside it.
    auto owned = std::make_unique<tk::ScopedTimer>();
    auto witness = std::make_shared<int>(7);
    int seen = 0;
    // witness is captured by value, so reading it after owned.reset() checks that the running
    // callback's copy is still alive.
    owned->start(0ms, [&, witness] {
        owned.reset();
        seen = *witness;
    });
    ASSERT_TRUE(runLoopUntil([&] { return !owned; }));
    EXPECT_EQ(seen, 7);
}

TEST(ScopedPosts, RunsEveryPostInOrderAndDropsWhatIsLeftWhenDestroyed)
{
    std::vector<int> ran;
    tk::ScopedPosts posts;
    for (int i = 1; i <= 3; ++i)
        posts.post([&ran, i] { ran.push_back(i); });
    EXPECT_EQ(posts.inFlight(), 3u);
    EXPECT_TRUE(ran.empty());
    ASSERT_TRUE(runLoopUntil([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(posts.inFlight(), 0u);

    // A post that destroys its scope: the ones after it never run.
    ran.clear();
    auto scope = std::make_unique<tk::ScopedPosts>();
    scope->post([&] {
        ran.push_back(1);
        scope.reset();
    });
    // This post is queued behind the first one, so it is still waiting when the first post
    // destroys the scope.
    scope->post([&] { ran.push_back(2); });
    ASSERT_TRUE(runLoopUntil([&] { return !scope; }));
    // drainLoop and the extra 20 ms give a dropped post every chance to run before ran is checked.
    drainLoop();
    runLoopFor(20ms);
    EXPECT_EQ(ran, std::vector<int>{1});
}

TEST(RunOnWorkerThread, HandsBackTheResultOrTheErrorOnTheLoopsThread)
{
    const auto loopThread = std::this_thread::get_id();
    std::thread::id workedOn;
    auto value = tk::runOnWorkerThread([&] {
        workedOn = std::this_thread::get_id();
        return 42;
    });
    // The throw happens on the worker thread; the Pending holds it as a failure, and take()
    // rethrows it on the loop's thread.
    auto failure = tk::runOnWorkerThread([]() -> int { throw std::runtime_error("card reader gone"); });

    std::optional<std::thread::id> settledOn;
    std::optional<int> result;
    // settledOn records the thread that runs the onSettled callback; it is compared with the
    // loop's thread below.
    std::move(value).onSettled([&](tk::Pending<int>& done) {
        settledOn = std::this_thread::get_id();
        result = done.take();
    });
    ASSERT_TRUE(runLoopUntil([&] { return result.has_value() && failure.isCompleted(); }));
    EXPECT_EQ(*result, 42);
    EXPECT_NE(workedOn, loopThread);
    EXPECT_EQ(settledOn, loopThread);
    EXPECT_TRUE(failure.hasFailed());
    EXPECT_THROW(failure.take(), std::runtime_error);
}
