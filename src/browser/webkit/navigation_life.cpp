#include "browser/webkit/navigation_life.h"

namespace tavimor::browser::webkit {

// Named: the unity build puts this file beside others with aliases of the same names.
namespace navigation_table {

using State = NavigationLife::State;
using Event = NavigationLife::Event;
using Action = NavigationLife::Action;
using Shows = NavigationLife::Shows;

template <class... S>
constexpr NavigationLife::StateSet states(S... list)
{
    return NavigationLife::in(list...);
}

// Waiting for the server's answer, before anything committed.
constexpr NavigationLife::StateSet kBeforeCommit = states(State::loading, State::retriedLoading, State::awaitingUser,
                                                          State::awaitingUserAfterRetry, State::certificateRefused);
// The loading stream has heard `loading` and not yet `navigationCompleted`.
constexpr NavigationLife::StateSet kNavigating =
    kBeforeCommit | states(State::certificateRetry, State::committed, State::blankForRefusedPort,
                           State::ownPageDueInNavigation, State::ownPageLoading, State::ownPageCommitted);

constexpr NavigationLife::Transition kTransitions[] = {
    // A navigation starts. One that replaces another completes that one first; our page's own
    // navigation is no wait for the server; the refused address loaded again is the same navigation.
    {states(State::idle), Event::started, State::loading, Shows::unchanged,
     {Action::beginNavigation, Action::watchServer}},
    {states(State::ownPageDue), Event::started, State::ownPageLoading, Shows::unchanged, {Action::beginNavigation}},
    {states(State::ownPageDueInNavigation), Event::started, State::ownPageLoading, Shows::unchanged,
     {Action::replaceNavigation}},
    {kBeforeCommit |
         states(State::committed, State::blankForRefusedPort, State::ownPageLoading, State::ownPageCommitted),
     Event::started, State::loading, Shows::unchanged, {Action::replaceNavigation, Action::watchServer}},
    {states(State::certificateRetry), Event::started, State::retriedLoading, Shows::unchanged, {Action::watchServer}},

    // Commits. Our page, once asked for, is what commits next, whatever the engine makes of it.
    {kBeforeCommit, Event::committed, State::committed, Shows::page, {Action::stopWatchdog, Action::notePage}},
    {kBeforeCommit, Event::engineErrorPageCommitted, State::committed, Shows::engineErrorPage, {Action::stopWatchdog}},
    // The engine's error page for a failure it reported already commits on its own, unstarted.
    {states(State::idle), Event::engineErrorPageCommitted, State::idle, Shows::engineErrorPage, {}},
    {kBeforeCommit, Event::blankForRefusedPortCommitted, State::blankForRefusedPort, Shows::nothing,
     {Action::stopWatchdog}},
    {states(State::ownPageLoading), Event::committed, State::ownPageCommitted, Shows::ownPage, {}},
    {states(State::ownPageLoading), Event::engineErrorPageCommitted, State::ownPageCommitted, Shows::ownPage, {}},
    {states(State::ownPageLoading), Event::blankForRefusedPortCommitted, State::ownPageCommitted, Shows::ownPage, {}},

    // The navigation finishes, whether it loaded, failed or was stopped.
    {kBeforeCommit | states(State::committed, State::ownPageLoading, State::ownPageCommitted), Event::finished,
     State::idle, Shows::unchanged, {Action::stopWatchdog, Action::endNavigation}},
    {states(State::certificateRetry), Event::finished, State::certificateRetry, Shows::unchanged,
     {Action::stopWatchdog}},
    {states(State::blankForRefusedPort), Event::finished, State::idle, Shows::unchanged,
     {Action::endNavigation, Action::showBlockedPortPage}},
    {states(State::ownPageDueInNavigation), Event::finished, State::ownPageDue, Shows::unchanged,
     {Action::endNavigation}},

    // A failure our page shows; one of our own pages failing keeps the engine's.
    {kBeforeCommit | states(State::certificateRetry, State::committed, State::blankForRefusedPort), Event::failed,
     State::ownPageDueInNavigation, Shows::unchanged, {Action::stopWatchdog, Action::loadOwnPage}},
    {states(State::idle), Event::failed, State::ownPageDue, Shows::unchanged, {Action::loadOwnPage}},

    // The server's certificate. One the pin vouches for is allowed and its address loaded again,
    // once in a navigation: refused again after that, allowing it does not help. The user's
    // question in between keeps the navigation and its retry.
    {states(State::loading, State::retriedLoading, State::awaitingUser, State::awaitingUserAfterRetry),
     Event::certificateRefused, State::certificateRefused, Shows::unchanged, {}},
    {states(State::loading, State::awaitingUser), Event::certificateTrusted, State::certificateRetry, Shows::unchanged,
     {Action::loadAgainTrusted}},
    {states(State::retriedLoading, State::awaitingUserAfterRetry), Event::certificateTrusted, State::certificateRefused,
     Shows::unchanged, {}},

    // The user's client certificate or PIN: their time, not the server's.
    {states(State::loading), Event::userAsked, State::awaitingUser, Shows::unchanged, {Action::stopWatchdog}},
    {states(State::retriedLoading), Event::userAsked, State::awaitingUserAfterRetry, Shows::unchanged,
     {Action::stopWatchdog}},
    {states(State::awaitingUser), Event::userAnswered, State::loading, Shows::unchanged, {Action::startWatchdog}},
    {states(State::awaitingUserAfterRetry), Event::userAnswered, State::retriedLoading, Shows::unchanged,
     {Action::startWatchdog}},

    // One of our pages is asked for; it replaces whatever loads.
    {kNavigating, Event::ownPageAsked, State::ownPageDueInNavigation, Shows::unchanged,
     {Action::stopWatchdog, Action::loadOwnPage}},
    {states(State::idle, State::ownPageDue), Event::ownPageAsked, State::ownPageDue, Shows::unchanged,
     {Action::loadOwnPage}},

    // The web process is gone, and with it whatever it was loading.
    {kNavigating, Event::processEnded, State::idle, Shows::unchanged, {Action::stopWatchdog, Action::endNavigation}},
    {states(State::ownPageDue), Event::processEnded, State::idle, Shows::unchanged, {}},
};

}  // namespace navigation_table

std::span<const NavigationLife::Transition> NavigationLife::transitions()
{
    return navigation_table::kTransitions;
}

NavigationLife::Actions NavigationLife::handle(Event event, ShownPage ownPage)
{
    const Transition* transition = tk::findTransition(transitions(), state_, event);
    if (!transition)
        return {};
    state_ = transition->to;
    if ((state_ == State::ownPageDue || state_ == State::ownPageDueInNavigation) &&
        (event == Event::failed || event == Event::ownPageAsked))
        ownPageDue_ = ownPage;
    switch (transition->shows) {
    case Shows::unchanged: break;
    case Shows::page: shown_ = ShownPage::page; break;
    case Shows::engineErrorPage: shown_ = ShownPage::engineErrorPage; break;
    case Shows::nothing: shown_ = ShownPage::nothing; break;
    case Shows::ownPage: shown_ = ownPageDue_; break;
    }
    return transition->actions;
}

bool NavigationLife::navigating() const
{
    return navigation_table::kNavigating.contains(state_);
}

bool NavigationLife::showsOwnPage() const
{
    return shown_ != ShownPage::nothing && shown_ != ShownPage::page && shown_ != ShownPage::engineErrorPage;
}

bool NavigationLife::ownPageUnderway() const
{
    return state_ == State::ownPageDue || state_ == State::ownPageDueInNavigation || state_ == State::ownPageLoading;
}

}  // namespace tavimor::browser::webkit
