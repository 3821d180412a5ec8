#include "browser/webkit/stuck_page_watch.h"

namespace tavimor::browser::webkit {

namespace {

using State = StuckPageWatch::State;
using Event = StuckPageWatch::Event;
using Action = StuckPageWatch::Action;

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
};

}  // namespace

std::span<const StuckPageWatch::Transition> StuckPageWatch::transitions()
{
    return kTransitions;
}

std::array<StuckPageWatch::Action, 2> StuckPageWatch::handle(Event event)
{
    for (const Transition& transition : kTransitions)
        if (transition.from == state_ && transition.event == event) {
            state_ = transition.to;
            return transition.actions;
        }
    return {};
}

}  // namespace tavimor::browser::webkit
