#include "browser/webkit/close_requests.h"

#include "toolkit/transition_table.h"

#include <utility>

namespace tavimor::browser::webkit {

std::span<const CloseRequests::Transition> CloseRequests::transitions()
{
    // Aliases and table in here: other tables of this library sit beside it in one unity file.
    using S = State;
    using E = Event;
    using O = Outcome;
    static constexpr Transition kTable[] = {
        {S::none, E::closeAsked, S::askingThePage, O::pending},
        // The page agreed (or the engine stopped waiting): counted once its process has caught up.
        {S::askingThePage, E::engineClosed, S::catchingUp, O::pending},
        // A question before "close": staying ends it here; leaving ends in the engine's "close".
        {S::askingThePage, E::userStays, S::none, O::stays},
        {S::askingThePage, E::dropped, S::none, O::stays},
        {S::catchingUp, E::pageCaughtUp, S::none, O::goes},
        // The engine's "close" was its timeout: the page's question came after all.
        {S::catchingUp, E::pageAsks, S::askingTheUser, O::pending},
        // A question that came before "close" and is answered now: the engine will not say more.
        {S::catchingUp, E::userLeaves, S::none, O::goes},
        {S::catchingUp, E::userStays, S::none, O::stays},
        {S::catchingUp, E::dropped, S::none, O::stays},
        {S::askingTheUser, E::userLeaves, S::none, O::goes},
        {S::askingTheUser, E::userStays, S::none, O::stays},
        {S::askingTheUser, E::dropped, S::none, O::stays},
    };
    return kTable;
}

void CloseRequests::add(Settle settle)
{
    waiting_.push_back(std::move(settle));
    apply(Event::closeAsked);
}

std::optional<std::uint64_t> CloseRequests::engineClosed()
{
    if (!apply(Event::engineClosed))
        return std::nullopt;
    return ticket_;
}

void CloseRequests::caughtUp(std::uint64_t ticket)
{
    if (ticket == ticket_)
        apply(Event::pageCaughtUp);
}

void CloseRequests::pageAsked()
{
    apply(Event::pageAsks);
}

void CloseRequests::answered(bool leave)
{
    apply(leave ? Event::userLeaves : Event::userStays);
}

void CloseRequests::drop()
{
    apply(Event::dropped);
}

bool CloseRequests::apply(Event event)
{
    const Transition* transition = tk::findTransition(transitions(), state_, event);
    if (!transition)
        return false;
    state_ = transition->to;
    ++ticket_;
    if (transition->outcome != Outcome::pending)
        // A settled request may ask to close again at once: that one waits afresh.
        for (Settle& settle : std::exchange(waiting_, {}))
            settle(transition->outcome == Outcome::goes);
    return true;
}

}  // namespace tavimor::browser::webkit
