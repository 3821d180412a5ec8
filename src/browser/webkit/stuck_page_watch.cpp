/*
 * Holds the watch's whole behaviour as one table of rows, each mapping a state and an event to the
 * next state and up to two actions. handle finds the row for the current state and event, moves to
 * its state and returns its actions for the caller to carry out in order. A row with one action
 * leaves the second slot value-initialised, which is Action::none. An event with no row, such as
 * waitChosen after the question was withdrawn, leaves the state as it is and returns two nones.
 */
#include "browser/webkit/stuck_page_watch.h"

#include "toolkit/transition_table.h"

namespace tavimor::browser::webkit {

namespace {

using State = StuckPageWatch::State;
using Event = StuckPageWatch::Event;
using Action = StuckPageWatch::Action;

// Example: unresponsive in responsive starts the 3 s period and goes to quiet. quietPeriodOver
// asks and goes to asking. waitChosen starts the 20 s period and goes to waiting. reloadChosen
// then stops the timer, ends the process and goes to ending. processEnded returns to responsive.
// In ending only processEnded has a row, so answers and repeated reloads are ignored until the old
// process has gone.
constexpr StuckPageWatch::Transition kTransitions[] = {
    {State::responsive, Event::unresponsive, State::quiet, {Action::startQuietPeriod}},

    {State::quiet, Event::responsive, State::responsive, {Action::stopTimer}},
    {State::quiet, Event::quietPeriodOver, State::asking, {Action::ask}},
    // The page waits on the user: it is looked at again after another period.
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

    // The new web process starts answering.
    {State::ending, Event::processEnded, State::responsive, {}},

    // A reload the user asked for, until it commits.
    {State::responsive, Event::reloadAsked, State::reloadPending, {}},
    {State::reloadPending, Event::pageCommitted, State::responsive, {}},
    {State::reloadPending, Event::processEnded, State::responsive, {}},
    {State::reloadPending, Event::unresponsive, State::quietAfterReload, {Action::startQuietPeriod}},
    {State::quietAfterReload, Event::responsive, State::reloadPending, {Action::stopTimer}},
    // The user has chosen already; but a page waiting on a dialog (the reload's own "Leave this
    // page?") waits on the user, who has not.
    {State::quietAfterReload, Event::quietPeriodOver, State::ending, {Action::endAndReload}},
    {State::quietAfterReload, Event::quietPeriodOverBehindDialog, State::quietAfterReload, {Action::startQuietPeriod}},
    {State::quietAfterReload, Event::reloadChosen, State::ending, {Action::stopTimer, Action::endAndReload}},
    {State::quietAfterReload, Event::pageCommitted, State::quiet, {}},
    {State::quietAfterReload, Event::processEnded, State::responsive, {Action::stopTimer}},
};

}  // namespace

std::span<const StuckPageWatch::Transition> StuckPageWatch::transitions()
{
    return kTransitions;
}

std::array<StuckPageWatch::Action, 2> StuckPageWatch::handle(Event event)
{
    // No matching row gives nullptr: the event means nothing in this state.
    const Transition* transition = tk::findTransition(transitions(), state_, event);
    if (!transition)
        return {};
    // The state changes before the caller runs the actions, so an event fed while carrying them
    // out is judged from the new state.
    state_ = transition->to;
    return transition->actions;
}

}  // namespace tavimor::browser::webkit
