// The stuck-page watch's table: from each state, each event the user or the engine can bring, and
// what the backend then does. Nothing ends a page but the user's choice or the engine itself.

#include "browser/webkit/stuck_page_watch.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

using tavimor::browser::webkit::StuckPageWatch;
using State = StuckPageWatch::State;
using Event = StuckPageWatch::Event;
using Action = StuckPageWatch::Action;

namespace {

// How each state is reached from a new watch.
std::vector<Event> pathTo(State state)
{
    switch (state) {
    case State::responsive: return {};
    case State::quiet: return {Event::unresponsive};
    case State::asking: return {Event::unresponsive, Event::quietPeriodOver};
    case State::waiting: return {Event::unresponsive, Event::quietPeriodOver, Event::waitChosen};
    case State::ending: return {Event::unresponsive, Event::quietPeriodOver, Event::reloadChosen};
    case State::reloadPending: return {Event::reloadAsked};
    case State::quietAfterReload: return {Event::reloadAsked, Event::unresponsive};
    }
    return {};
}

struct Case {
    State from;
    Event event;
    State to;
    std::array<Action, 2> actions;
};

const Case kCases[] = {
    {State::responsive, Event::unresponsive, State::quiet, {Action::startQuietPeriod}},
    {State::quiet, Event::responsive, State::responsive, {Action::stopTimer}},
    {State::quiet, Event::quietPeriodOver, State::asking, {Action::ask}},
    {State::quiet, Event::quietPeriodOverBehindDialog, State::quiet, {Action::startQuietPeriod}},
    {State::quiet, Event::reloadChosen, State::ending, {Action::stopTimer, Action::endAndReload}},
    {State::quiet, Event::processEnded, State::responsive, {Action::stopTimer}},
    {State::asking, Event::responsive, State::responsive, {Action::withdrawQuestion}},
    {State::asking, Event::waitChosen, State::waiting, {Action::startQuietPeriodAfterWait}},
    {State::asking, Event::reloadChosen, State::ending, {Action::withdrawQuestion, Action::endAndReload}},
    {State::asking, Event::processEnded, State::responsive, {Action::withdrawQuestion}},
    {State::waiting, Event::responsive, State::responsive, {Action::stopTimer}},
    {State::waiting, Event::quietPeriodOver, State::asking, {Action::ask}},
    {State::waiting, Event::quietPeriodOverBehindDialog, State::waiting, {Action::startQuietPeriodAfterWait}},
    {State::waiting, Event::reloadChosen, State::ending, {Action::stopTimer, Action::endAndReload}},
    {State::waiting, Event::processEnded, State::responsive, {Action::stopTimer}},
    {State::ending, Event::processEnded, State::responsive, {}},
    {State::responsive, Event::reloadAsked, State::reloadPending, {}},
    {State::reloadPending, Event::pageCommitted, State::responsive, {}},
    {State::reloadPending, Event::processEnded, State::responsive, {}},
    {State::reloadPending, Event::unresponsive, State::quietAfterReload, {Action::startQuietPeriod}},
    {State::quietAfterReload, Event::responsive, State::reloadPending, {Action::stopTimer}},
    // The user's reload, held up by the stuck page, is their choice: not asked again.
    {State::quietAfterReload, Event::quietPeriodOver, State::ending, {Action::endAndReload}},
    // Unless the page waits on a dialog the user has not answered yet.
    {State::quietAfterReload, Event::quietPeriodOverBehindDialog, State::quietAfterReload, {Action::startQuietPeriod}},
    {State::quietAfterReload, Event::reloadChosen, State::ending, {Action::stopTimer, Action::endAndReload}},
    {State::quietAfterReload, Event::pageCommitted, State::quiet, {}},
    {State::quietAfterReload, Event::processEnded, State::responsive, {Action::stopTimer}},
};

constexpr State kStates[] = {State::responsive, State::quiet,         State::asking,
                             State::waiting,    State::ending,        State::reloadPending,
                             State::quietAfterReload};
constexpr Event kEvents[] = {Event::unresponsive,   Event::responsive,   Event::quietPeriodOver,
                             Event::quietPeriodOverBehindDialog, Event::waitChosen, Event::reloadChosen,
                             Event::processEnded, Event::reloadAsked, Event::pageCommitted};

StuckPageWatch watchIn(State state)
{
    StuckPageWatch watch;
    for (Event event : pathTo(state))
        watch.handle(event);
    return watch;
}

std::string describe(State from, Event event)
{
    return "from state " + std::to_string(static_cast<int>(from)) + " on event " +
           std::to_string(static_cast<int>(event));
}

TEST(StuckPageWatch, EachTransitionMovesAndActsOnce)
{
    for (const Case& c : kCases) {
        StuckPageWatch watch = watchIn(c.from);
        ASSERT_EQ(watch.state(), c.from);
        EXPECT_EQ(watch.handle(c.event), c.actions) << describe(c.from, c.event);
        EXPECT_EQ(watch.state(), c.to) << describe(c.from, c.event);
    }
    // The watch has no transition these cases leave out.
    EXPECT_EQ(StuckPageWatch::transitions().size(), std::size(kCases));
}

// Late answers (a question already taken back), a second report, an engine event while the
// process is being ended: nothing happens, and above all nothing ends the page.
TEST(StuckPageWatch, AnEventWithoutATransitionChangesNothing)
{
    std::set<std::pair<State, Event>> listed;
    for (const Case& c : kCases)
        listed.emplace(c.from, c.event);
    for (State state : kStates)
        for (Event event : kEvents) {
            if (listed.contains({state, event}))
                continue;
            StuckPageWatch watch = watchIn(state);
            EXPECT_EQ(watch.handle(event), (std::array<Action, 2>{})) << describe(state, event);
            EXPECT_EQ(watch.state(), state) << describe(state, event);
        }
}

}  // namespace
