#include "browser/webkit/navigation_away.h"

#include "toolkit/transition_table.h"

#include <utility>

namespace tavimor::browser::webkit {

std::span<const NavigationAway::Transition> NavigationAway::transitions()
{
    // Aliases and table in here: other tables of this library sit beside it in one unity file.
    using S = State;
    using E = Event;
    using O = Outcome;
    static constexpr Transition kTable[] = {
        {S::none, E::noted, S::noted, O::pending},
        {S::noted, E::responseHeld, S::askingThePage, O::pending},
        {S::noted, E::noteSpent, S::none, O::pending},

        {S::askingThePage, E::noted, S::askingThePageNextNoted, O::pending},
        {S::askingThePage, E::dropped, S::none, O::stays},
        {S::askingThePage, E::pageLetsGo, S::none, O::goes},
        {S::askingThePage, E::pageAsksToStay, S::askingTheUser, O::pending},

        {S::askingTheUser, E::noted, S::askingTheUserNextNoted, O::pending},
        {S::askingTheUser, E::dropped, S::none, O::stays},
        {S::askingTheUser, E::userLeaves, S::none, O::goes},
        {S::askingTheUser, E::userStays, S::none, O::stays},

        // The same with another navigation noted, which stays noted whatever becomes of the held one.
        {S::askingThePageNextNoted, E::responseHeld, S::askingThePage, O::stays},
        {S::askingThePageNextNoted, E::noteSpent, S::askingThePage, O::pending},
        {S::askingThePageNextNoted, E::dropped, S::noted, O::stays},
        {S::askingThePageNextNoted, E::pageLetsGo, S::noted, O::goes},
        {S::askingThePageNextNoted, E::pageAsksToStay, S::askingTheUserNextNoted, O::pending},

        {S::askingTheUserNextNoted, E::responseHeld, S::askingThePage, O::stays},
        {S::askingTheUserNextNoted, E::noteSpent, S::askingTheUser, O::pending},
        {S::askingTheUserNextNoted, E::dropped, S::noted, O::stays},
        {S::askingTheUserNextNoted, E::userLeaves, S::noted, O::goes},
        {S::askingTheUserNextNoted, E::userStays, S::noted, O::stays},
    };
    return kTable;
}

void NavigationAway::note()
{
    apply(Event::noted);
}

std::optional<std::uint64_t> NavigationAway::hold(Settle settle)
{
    const Transition* transition = find(Event::responseHeld);
    if (!transition)
        return std::nullopt;
    Settle dropped = enter(*transition);
    settle_ = std::move(settle);
    const std::uint64_t ticket = ++ticket_;
    // The one held before is told last, with the new one in place: what it does may note and hold
    // yet another.
    if (dropped)
        dropped(false);
    return ticket;
}

void NavigationAway::spendNote()
{
    apply(Event::noteSpent);
}

bool NavigationAway::handle(Event event, std::uint64_t ticket)
{
    return ticket == ticket_ && apply(event);
}

void NavigationAway::drop()
{
    apply(Event::dropped);
}

bool NavigationAway::noted() const
{
    return state_ == State::noted || state_ == State::askingThePageNextNoted ||
           state_ == State::askingTheUserNextNoted;
}

const NavigationAway::Transition* NavigationAway::find(Event event) const
{
    return tk::findTransition(transitions(), state_, event);
}

NavigationAway::Settle NavigationAway::enter(const Transition& transition)
{
    state_ = transition.to;
    if (transition.outcome == Outcome::pending)
        return nullptr;
    // Answers about the navigation that ends are late from now on.
    ++ticket_;
    return std::exchange(settle_, nullptr);
}

bool NavigationAway::apply(Event event)
{
    const Transition* transition = find(event);
    if (!transition)
        return false;
    // Settling may start another navigation, which may be noted and held: the state has moved on.
    if (Settle settle = enter(*transition))
        settle(transition->outcome == Outcome::goes);
    return true;
}

}  // namespace tavimor::browser::webkit
