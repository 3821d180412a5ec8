#include "browser/webkit/held_navigation.h"

#include <utility>

namespace tavimor::browser::webkit {

std::span<const HeldNavigation::Transition> HeldNavigation::transitions()
{
    // Aliases and table in here: other tables of this library sit beside it in one unity file.
    using S = State;
    using E = Event;
    static constexpr Transition kTable[] = {
        {S::askingThePage, E::pageLetsGo, S::none, Outcome::goes},
        {S::askingThePage, E::pageAsksToStay, S::askingTheUser, Outcome::pending},
        {S::askingTheUser, E::userLeaves, S::none, Outcome::goes},
        {S::askingTheUser, E::userStays, S::none, Outcome::stays},
    };
    return kTable;
}

std::uint64_t HeldNavigation::hold(Settle settle)
{
    drop();
    state_ = State::askingThePage;
    settle_ = std::move(settle);
    return ++ticket_;
}

bool HeldNavigation::handle(Event event, std::uint64_t ticket)
{
    if (ticket != ticket_)
        return false;
    for (const Transition& transition : transitions())
        if (transition.from == state_ && transition.event == event) {
            state_ = transition.to;
            if (transition.outcome != Outcome::pending)
                settle(transition.outcome == Outcome::goes);
            return true;
        }
    return false;
}

void HeldNavigation::drop()
{
    if (state_ == State::none)
        return;
    state_ = State::none;
    settle(false);
}

void HeldNavigation::settle(bool goes)
{
    // Settling may start another navigation, which may hold again: the settled one is gone first.
    ++ticket_;
    if (auto settle = std::exchange(settle_, nullptr))
        settle(goes);
}

}  // namespace tavimor::browser::webkit
