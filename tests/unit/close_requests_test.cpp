// The requests to close the page: every request is settled exactly once, with the page's or the
// user's answer; the engine's "close" counts only once the page's process has caught up and asked
// nothing meanwhile, and a question that came after it settles the requests with its answer.

#include "browser/webkit/close_requests.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace close_requests_test {

using tavimor::browser::webkit::CloseRequests;
using State = CloseRequests::State;

// What the requests heard, in order: "1 goes", "2 stays".
struct Log {
    std::vector<std::string> lines;
    CloseRequests::Settle recorder(int request)
    {
        return [this, request](bool goes) { lines.push_back(std::to_string(request) + (goes ? " goes" : " stays")); };
    }
};

// What the controller passes on: a request to close, the engine's "close", the page's process
// having caught up with the catch-up that "close" began last, one of the page's questions coming
// or being answered, and the controller going.
enum class Step { ask, engineCloses, caughtUp, pageAsks, userLeaves, userStays, drop };

struct Driver {
    // Outlives `requests`, whose going settles what still waits.
    Log log;
    CloseRequests requests;
    int asked = 0;
    std::optional<std::uint64_t> catchUp;

    void run(const std::vector<Step>& steps)
    {
        for (Step step : steps) {
            switch (step) {
            case Step::ask: requests.add(log.recorder(++asked)); break;
            case Step::engineCloses:
                if (const auto ticket = requests.engineClosed())
                    catchUp = ticket;
                break;
            case Step::caughtUp:
                if (catchUp)
                    requests.caughtUp(*std::exchange(catchUp, std::nullopt));
                break;
            case Step::pageAsks: requests.pageAsked(); break;
            case Step::userLeaves: requests.answered(true); break;
            case Step::userStays: requests.answered(false); break;
            case Step::drop: requests.drop(); break;
            }
        }
    }
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> log;
    State finalState;
};

TEST(CloseRequests, EveryPathSettlesEachRequestOnceWithTheRightAnswer)
{
    using enum Step;
    const Case cases[] = {
        {"the page has nothing to ask", {ask, engineCloses, caughtUp}, {"1 goes"}, State::none},
        {"the page asks, the user stays", {ask, pageAsks, userStays}, {"1 stays"}, State::none},
        // Leaving ends in the engine's "close", once the page's process has caught up.
        {"the page asks, the user leaves", {ask, pageAsks, userLeaves}, {}, State::askingThePage},
        {"the page asks, the user leaves, the engine closes", {ask, pageAsks, userLeaves, engineCloses, caughtUp},
         {"1 goes"}, State::none},
        {"the page never answers", {ask}, {}, State::askingThePage},
        {"the engine closes, the page has not caught up", {ask, engineCloses}, {}, State::catchingUp},
        // The engine stopped waiting, and the page's question comes after its "close": the catch-up
        // does not count, the user's answer does.
        {"the question after close, the user stays", {ask, engineCloses, pageAsks, caughtUp, userStays}, {"1 stays"},
         State::none},
        {"the question after close, the user leaves", {ask, engineCloses, pageAsks, caughtUp, userLeaves},
         {"1 goes"}, State::none},
        {"the question after close, unanswered", {ask, engineCloses, pageAsks, caughtUp}, {}, State::askingTheUser},
        {"the question after close, answered before the catch-up", {ask, engineCloses, pageAsks, userStays, caughtUp},
         {"1 stays"}, State::none},
        // A question that showed before "close" and is answered while the page catches up.
        {"answered during the catch-up", {ask, engineCloses, userStays, caughtUp}, {"1 stays"}, State::none},
        {"answered leave during the catch-up", {ask, engineCloses, userLeaves, caughtUp}, {"1 goes"}, State::none},
        // Requests while others wait hear the same answer; the engine says "close" once for them.
        {"two requests", {ask, ask, engineCloses, engineCloses, caughtUp}, {"1 goes", "2 goes"}, State::none},
        {"a request during the catch-up", {ask, engineCloses, ask, caughtUp}, {"1 goes", "2 goes"}, State::none},
        {"a request while the user is asked", {ask, engineCloses, pageAsks, ask, userStays}, {"1 stays", "2 stays"},
         State::none},
        // The controller goes: whoever waits hears that the page stays.
        {"dropped while the page is asked", {ask, pageAsks, drop}, {"1 stays"}, State::none},
        {"dropped during the catch-up", {ask, engineCloses, drop, caughtUp}, {"1 stays"}, State::none},
        {"dropped while the user is asked", {ask, engineCloses, pageAsks, drop, userLeaves}, {"1 stays"}, State::none},
        // The page's questions and the engine's "close" without a request (F5, a link) settle nothing.
        {"no request", {pageAsks, userStays, engineCloses, caughtUp, userLeaves, drop}, {}, State::none},
        {"settled, then the answers of before", {ask, pageAsks, userStays, userLeaves, engineCloses}, {"1 stays"},
         State::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Driver driver;
        driver.run(c.steps);
        EXPECT_EQ(driver.log.lines, c.log);
        EXPECT_EQ(driver.requests.state(), c.finalState);
    }
}

TEST(CloseRequests, ACatchUpFromBeforeTheRequestsWereSettledIsLate)
{
    // The user stayed while the page caught up with the first "close"; asked again, the engine
    // closes again. The first catch-up completes first, before the page's process has seen the
    // second request: only the second counts.
    Driver driver;
    driver.run({Step::ask, Step::engineCloses, Step::pageAsks, Step::userStays});
    const auto first = driver.catchUp;
    ASSERT_TRUE(first);
    driver.run({Step::ask, Step::engineCloses});
    const auto second = driver.catchUp;
    ASSERT_TRUE(second);
    driver.requests.caughtUp(*first);
    EXPECT_EQ(driver.requests.state(), State::catchingUp);
    EXPECT_EQ(driver.log.lines, std::vector<std::string>{"1 stays"});
    driver.requests.caughtUp(*second);
    EXPECT_EQ(driver.log.lines, (std::vector<std::string>{"1 stays", "2 goes"}));
}

TEST(CloseRequests, ASettledRequestCanAskAgainAtOnce)
{
    // Whoever hears "stays" may ask to close again from its answer: that request waits afresh.
    Log log;
    CloseRequests requests;
    requests.add([&](bool goes) {
        log.lines.push_back(goes ? "1 goes" : "1 stays");
        requests.add(log.recorder(2));
    });
    requests.pageAsked();
    requests.answered(false);
    EXPECT_EQ(log.lines, std::vector<std::string>{"1 stays"});
    EXPECT_EQ(requests.state(), State::askingThePage);
    const auto ticket = requests.engineClosed();
    ASSERT_TRUE(ticket);
    requests.caughtUp(*ticket);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"1 stays", "2 goes"}));
}

TEST(CloseRequests, GoingAwaySettlesWhatWaits)
{
    Log log;
    {
        CloseRequests requests;
        requests.add(log.recorder(1));
        requests.add(log.recorder(2));
        ASSERT_TRUE(requests.engineClosed());
    }
    EXPECT_EQ(log.lines, (std::vector<std::string>{"1 stays", "2 stays"}));
}

}  // namespace close_requests_test
