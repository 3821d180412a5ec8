#include "support/loop.h"
#include "toolkit/pending.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tavimor;
using tavimor::testing::runLoopUntil;

namespace {

// Captures what would be reported as unhandled asynchronous errors.
struct UnhandledErrors {
    std::vector<std::string> messages;
    tk::UnhandledErrorReporter previous;
    UnhandledErrors()
    {
        previous = tk::setUnhandledErrorReporter([this](const std::string& m) { messages.push_back(m); });
    }
    ~UnhandledErrors() { tk::setUnhandledErrorReporter(previous); }
};

tk::Pending<int> addLater(tk::Pending<int> a, tk::Pending<int> b, std::vector<std::string>& log)
{
    log.push_back("start");
    int x = co_await a;
    log.push_back("a=" + std::to_string(x));
    int y = co_await b;
    log.push_back("b=" + std::to_string(y));
    co_return x + y;
}

tk::Pending<void> failAfter(tk::Pending<void> step, std::string message)
{
    co_await step;
    throw std::runtime_error(message);
}

}  // namespace

TEST(Pending, AwaitsInOrderAndResumesOnALaterLoopIteration)
{
    std::vector<std::string> log;
    tk::Completer<int> a, b;
    auto sum = addLater(a.pending(), b.pending(), log);
    EXPECT_EQ(log, (std::vector<std::string>{"start"}));  // runs eagerly up to its first wait

    b.complete(2);  // completing out of order changes nothing about the awaiting order
    a.complete(1);
    EXPECT_EQ(log.size(), 1u) << "resumed inside the completer's stack";

    ASSERT_TRUE(runLoopUntil([&] { return sum.isCompleted(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"start", "a=1", "b=2"}));
    EXPECT_EQ(sum.take(), 3);
}

TEST(Pending, AnAlreadyCompletedResultStillResumesLater)
{
    std::vector<std::string> log;
    auto sum = addLater(tk::Pending<int>::ready(4), tk::Pending<int>::ready(5), log);
    EXPECT_EQ(log, (std::vector<std::string>{"start"}));
    ASSERT_TRUE(runLoopUntil([&] { return sum.isCompleted(); }));
    EXPECT_EQ(sum.take(), 9);
}

TEST(Pending, ErrorIsRethrownAtTheAwait)
{
    UnhandledErrors unhandled;
    tk::Completer<int> a;
    std::string caught;
    auto body = [&]() -> tk::Pending<void> {  // the closure must outlive its coroutine
        try {
            co_await a.pending();
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
    };
    auto waiter = body();
    a.fail(std::runtime_error("engine said no"));
    ASSERT_TRUE(runLoopUntil([&] { return waiter.isCompleted(); }));
    EXPECT_EQ(caught, "engine said no");
    EXPECT_FALSE(waiter.hasFailed());
    EXPECT_TRUE(unhandled.messages.empty());
}

TEST(Pending, AnErrorNobodyAwaitsIsReportedOnceAndTheLoopRunsOn)
{
    UnhandledErrors unhandled;
    tk::Completer<void> step;
    {
        // Started and dropped, as a fire-and-forget sequence is.
        [[maybe_unused]] auto ignored = failAfter(step.pending(), "initialise failed");
    }
    step.complete();
    bool loopStillRuns = false;
    tk::postToLoop([&] { loopStillRuns = true; });
    ASSERT_TRUE(runLoopUntil([&] { return loopStillRuns && !unhandled.messages.empty(); }));
    tavimor::testing::drainLoop();
    EXPECT_EQ(unhandled.messages, (std::vector<std::string>{"initialise failed"}));
}

TEST(Pending, TheDefaultReportGoesToStandardError)
{
    ::testing::internal::CaptureStderr();
    { [[maybe_unused]] auto dropped = tk::Pending<void>::failed(std::runtime_error("no web view")); }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Unhandled asynchronous error: no web view\n");
}

TEST(Pending, CompletingTwiceIsAProgrammingError)
{
    tk::Completer<int> c;
    c.complete(1);
    EXPECT_THROW(c.complete(2), std::logic_error);
    EXPECT_THROW(c.fail(std::runtime_error("late")), std::logic_error);

    tk::Completer<void> v;
    v.fail(std::runtime_error("first"));
    EXPECT_THROW(v.complete(), std::logic_error);
    auto p = v.pending();
    EXPECT_THROW(p.take(), std::runtime_error);  // observed: not reported as unhandled
}

TEST(Pending, ASecondWaiterIsRefused)
{
    tk::Completer<int> c;
    auto p = c.pending();
    std::move(c.pending()).onSettled([](tk::Pending<int>&) {});
    EXPECT_THROW(std::move(p).onSettled([](tk::Pending<int>&) {}), std::logic_error);
    c.complete(0);
    tavimor::testing::drainLoop();
}

TEST(Pending, OnSettledRunsOnALaterIteration)
{
    tk::Completer<std::string> c;
    std::string got;
    std::move(c.pending()).onSettled([&](tk::Pending<std::string>& r) { got = r.take(); });
    c.complete("allow");
    EXPECT_EQ(got, "");
    ASSERT_TRUE(runLoopUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got, "allow");
}

namespace {

// An owner whose member sequence touches its own state between waits.
class Owner : public tk::AsyncOwner {
public:
    explicit Owner(std::vector<std::string>& log) : log_(log) {}
    tk::Pending<void> sequence(tk::Pending<void> first, tk::Pending<void> second)
    {
        steps_.push_back("before");
        co_await first;
        steps_.push_back("middle");  // would write through a dangling `this` if resumed late
        log_.push_back("middle");
        co_await second;
        log_.push_back("end");
    }

private:
    std::vector<std::string>& log_;
    std::vector<std::string> steps_;
};

}  // namespace

TEST(Pending, ASequenceDoesNotTouchItsOwnerAfterTheOwnerIsGone)
{
    UnhandledErrors unhandled;
    std::vector<std::string> log;
    tk::Completer<void> first, second;
    auto owner = std::make_unique<Owner>(log);
    auto result = owner->sequence(first.pending(), second.pending());

    first.complete();
    ASSERT_TRUE(runLoopUntil([&] { return log.size() == 1; }));
    owner.reset();  // the owner leaves while the sequence waits for its second step
    second.complete();
    ASSERT_TRUE(runLoopUntil([&] { return result.isCompleted(); }));
    EXPECT_EQ(log, (std::vector<std::string>{"middle"}));
    EXPECT_THROW(result.take(), tk::Cancelled);
    EXPECT_TRUE(unhandled.messages.empty()) << "a cancelled sequence is not an error to report";
}
