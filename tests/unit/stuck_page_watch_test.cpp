// The stuck-page watch, stated as what the user sees: only their choice ends a page, a page waiting
// on a dialog is left alone, a question stands only while the page is stuck, and a stuck page is
// always on its way to a question. The rules are checked over every state the watch can reach and
// every event, with a small model of the world (is the page stuck, does a timer run, is a question
// open, is the process being ended) kept from the events fed and the actions the watch returns.

#include "browser/webkit/stuck_page_watch.h"
#include "machine_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// Named: the unity build puts this file beside other tables' tests with names of their own.
namespace stuck_page_watch_test {

using tavimor::browser::webkit::StuckPageWatch;
using State = StuckPageWatch::State;
using Event = StuckPageWatch::Event;
using Action = StuckPageWatch::Action;
using Actions = std::array<Action, 2>;

constexpr State kStates[] = {State::responsive, State::quiet,         State::asking,
                             State::waiting,    State::ending,        State::reloadPending,
                             State::quietAfterReload};
constexpr Event kEvents[] = {Event::unresponsive,   Event::responsive,   Event::quietPeriodOver,
                             Event::quietPeriodOverBehindDialog, Event::waitChosen, Event::reloadChosen,
                             Event::processEnded, Event::reloadAsked, Event::pageCommitted};

bool has(const Actions& actions, Action action)
{
    return std::find(actions.begin(), actions.end(), action) != actions.end();
}

// What the controller and the user know, kept from the events and the watch's actions alone.
struct World {
    bool stuck = false;          // the engine's last report: unresponsive
    bool timerRuns = false;      // a quiet period started and has neither run out nor been stopped
    bool questionOpen = false;   // the user is asked and has not answered; not taken back
    bool ending = false;         // the process is being ended and has not gone yet
    bool userReloaded = false;   // the user reloaded, and no page has committed since

    auto key() const { return std::tuple(stuck, timerRuns, questionOpen, ending, userReloaded); }
    bool operator<(const World& other) const { return key() < other.key(); }
};

struct Step {
    State from;
    World before;
    Event event;
    Actions actions;
    State to;
    World after;
};

std::string describe(const Step& step)
{
    return "from state " + std::to_string(static_cast<int>(step.from)) + " on event " +
           std::to_string(static_cast<int>(step.event)) + " (stuck " + std::to_string(step.before.stuck) +
           ", timer " + std::to_string(step.before.timerRuns) + ", question " +
           std::to_string(step.before.questionOpen) + ", ending " + std::to_string(step.before.ending) +
           ", user reloaded " + std::to_string(step.before.userReloaded) + ")";
}

World next(World world, Event event, const Actions& actions)
{
    switch (event) {
    case Event::unresponsive: world.stuck = true; break;
    case Event::responsive: world.stuck = false; break;
    case Event::quietPeriodOver:
    case Event::quietPeriodOverBehindDialog: world.timerRuns = false; break;
    case Event::waitChosen: world.questionOpen = false; break;  // the dialog's answer closes it
    case Event::reloadChosen: break;  // from the dialog, or a reload while stuck: the watch says which
    case Event::processEnded:  // a question or a timer of ours stays until the watch says otherwise
        world.stuck = world.ending = world.userReloaded = false;
        break;
    case Event::reloadAsked: world.userReloaded = true; break;
    case Event::pageCommitted: world.userReloaded = false; break;
    }
    for (Action action : actions) {
        switch (action) {
        case Action::none: break;
        case Action::startQuietPeriod:
        case Action::startQuietPeriodAfterWait: world.timerRuns = true; break;
        case Action::stopTimer: world.timerRuns = false; break;
        case Action::ask: world.questionOpen = true; break;
        case Action::withdrawQuestion: world.questionOpen = false; break;
        case Action::endAndReload: world.ending = true; break;
        }
    }
    return world;
}

// A new watch driven into `state`; the watch keeps nothing but its state.
StuckPageWatch watchIn(State state)
{
    std::vector<Event> path;
    switch (state) {
    case State::responsive: break;
    case State::quiet: path = {Event::unresponsive}; break;
    case State::asking: path = {Event::unresponsive, Event::quietPeriodOver}; break;
    case State::waiting: path = {Event::unresponsive, Event::quietPeriodOver, Event::waitChosen}; break;
    case State::ending: path = {Event::unresponsive, Event::reloadChosen}; break;
    case State::reloadPending: path = {Event::reloadAsked}; break;
    case State::quietAfterReload: path = {Event::reloadAsked, Event::unresponsive}; break;
    }
    StuckPageWatch watch;
    for (Event event : path)
        watch.handle(event);
    return watch;
}

// Every event in every (state, world) the watch reaches from a new one; a timer that does not run
// cannot run out, everything else may come at any time.
void forEveryStep(const std::function<void(const Step&)>& check)
{
    const auto reached = tavimor::testing::walkEveryStep<State, World>(
        State::responsive, std::span<const Event>(kEvents),
        [&](const std::vector<Event>& path, State state, const World& world,
            Event event) -> std::optional<std::pair<State, World>> {
            const bool timerEvent = event == Event::quietPeriodOver || event == Event::quietPeriodOverBehindDialog;
            if (timerEvent && !world.timerRuns)
                return std::nullopt;
            StuckPageWatch watch;
            for (Event earlier : path)
                watch.handle(earlier);
            EXPECT_EQ(watch.state(), state) << "the same events, another state";
            const Actions actions = watch.handle(event);
            const World after = next(world, event, actions);
            check(Step{state, world, event, actions, watch.state(), after});
            return std::pair{watch.state(), after};
        });
    EXPECT_EQ(reached.size(), std::size(kStates)) << "the walk missed a state";
}

// The watch ends a page only when the user chose Reload page, or reloaded it themselves and it
// then stayed stuck for the quiet period. And the user's choice is carried out.
TEST(StuckPageWatch, OnlyTheUsersChoiceEndsAPage)
{
    forEveryStep([](const Step& step) {
        if (has(step.actions, Action::endAndReload)) {
            const bool chosen = step.event == Event::reloadChosen;
            const bool reloadHeldUp = step.event == Event::quietPeriodOver && step.before.userReloaded;
            EXPECT_TRUE(chosen || reloadHeldUp) << describe(step);
        }
        if (step.event == Event::reloadChosen && step.before.stuck && !step.before.ending) {
            EXPECT_TRUE(has(step.actions, Action::endAndReload)) << "the choice was lost " << describe(step);
        }
    });
}

// A page waiting on a dialog waits on the user, however long they take: it is never asked about
// nor ended, and is only looked at again after another period.
TEST(StuckPageWatch, APageWaitingOnADialogIsNeverAskedAboutOrEnded)
{
    forEveryStep([](const Step& step) {
        if (step.event != Event::quietPeriodOverBehindDialog)
            return;
        for (Action action : step.actions)
            EXPECT_TRUE(action == Action::none || action == Action::startQuietPeriod ||
                        action == Action::startQuietPeriodAfterWait)
                << describe(step);
        EXPECT_TRUE(step.after.timerRuns) << "never looked at again " << describe(step);
        EXPECT_EQ(step.to, step.from) << describe(step);
    });
}

// A question stands only while the page is stuck and not being ended: one that answers again, or
// whose process ends (a crash, or the user's reload), takes it back. A question is asked only when
// a quiet period ran out, and never while one is open.
TEST(StuckPageWatch, AQuestionStandsOnlyWhileThePageIsStuck)
{
    forEveryStep([](const Step& step) {
        if (has(step.actions, Action::ask)) {
            EXPECT_EQ(step.event, Event::quietPeriodOver) << describe(step);
            EXPECT_TRUE(step.before.timerRuns) << describe(step);
            EXPECT_FALSE(step.before.questionOpen) << "asked twice " << describe(step);
        }
        if (step.after.questionOpen) {
            EXPECT_TRUE(step.after.stuck) << "a page that answers is still asked about " << describe(step);
            EXPECT_FALSE(step.after.ending) << "an ended page is still asked about " << describe(step);
        }
    });
}

// A page reported stuck is always on its way to a question, or to its end: a quiet period runs
// unless the user is asked or the page is being ended, and none runs for a page that answers.
TEST(StuckPageWatch, AStuckPageIsAlwaysTimed)
{
    forEveryStep([](const Step& step) {
        const World& w = step.after;
        EXPECT_EQ(w.timerRuns, w.stuck && !w.questionOpen && !w.ending) << describe(step);
    });
}

// Short stories, with what the watch does on the last event.
TEST(StuckPageWatch, Scenarios)
{
    using enum Event;
    struct Scenario {
        const char* name;
        std::vector<Event> events;
        Actions last;
    };
    const Scenario scenarios[] = {
        {"stuck: the quiet period first", {unresponsive}, {Action::startQuietPeriod}},
        {"stuck, then asked", {unresponsive, quietPeriodOver}, {Action::ask}},
        {"Wait waits longer", {unresponsive, quietPeriodOver, waitChosen}, {Action::startQuietPeriodAfterWait}},
        {"stuck, asked, Wait, stuck again: asked again",
         {unresponsive, quietPeriodOver, waitChosen, quietPeriodOver},
         {Action::ask}},
        {"answers again before the period ends", {unresponsive, responsive}, {Action::stopTimer}},
        {"answers again while asked", {unresponsive, quietPeriodOver, responsive}, {Action::withdrawQuestion}},
        {"a late Wait for a question taken back", {unresponsive, quietPeriodOver, responsive, waitChosen}, {}},
        {"the process crashes while asked", {unresponsive, quietPeriodOver, processEnded}, {Action::withdrawQuestion}},
        {"Reload page", {unresponsive, quietPeriodOver, reloadChosen},
         {Action::withdrawQuestion, Action::endAndReload}},
        {"the new process is watched again", {unresponsive, quietPeriodOver, reloadChosen, processEnded, unresponsive},
         {Action::startQuietPeriod}},
        {"behind a dialog while waiting: the longer period again",
         {unresponsive, quietPeriodOver, waitChosen, quietPeriodOverBehindDialog},
         {Action::startQuietPeriodAfterWait}},
        {"the user's reload held up by a stuck page", {reloadAsked, unresponsive, quietPeriodOver},
         {Action::endAndReload}},
        {"the same behind its own leave dialog", {reloadAsked, unresponsive, quietPeriodOverBehindDialog},
         {Action::startQuietPeriod}},
        {"the reload committed, then stuck: asked", {reloadAsked, unresponsive, pageCommitted, quietPeriodOver},
         {Action::ask}},
        {"the reload committed before it stuck: asked", {reloadAsked, pageCommitted, unresponsive, quietPeriodOver},
         {Action::ask}},
    };
    for (const Scenario& scenario : scenarios) {
        StuckPageWatch watch;
        Actions last{};
        for (Event event : scenario.events)
            last = watch.handle(event);
        EXPECT_EQ(last, scenario.last) << scenario.name;
    }
}

// Late answers (a question already taken back), a second report, an engine event while the
// process is being ended: nothing happens, and above all nothing ends the page.
TEST(StuckPageWatch, AnEventWithoutATransitionChangesNothing)
{
    std::set<std::pair<State, Event>> listed;
    for (const StuckPageWatch::Transition& transition : StuckPageWatch::transitions())
        EXPECT_TRUE(listed.emplace(transition.from, transition.event).second)
            << "listed twice: state " << static_cast<int>(transition.from) << " event "
            << static_cast<int>(transition.event);
    for (State state : kStates)
        for (Event event : kEvents) {
            if (listed.contains({state, event}))
                continue;
            StuckPageWatch watch = watchIn(state);
            ASSERT_EQ(watch.state(), state);
            EXPECT_EQ(watch.handle(event), Actions{}) << "state " << static_cast<int>(state) << " event "
                                                      << static_cast<int>(event);
            EXPECT_EQ(watch.state(), state) << "state " << static_cast<int>(state) << " event "
                                            << static_cast<int>(event);
        }
}

}  // namespace stuck_page_watch_test
