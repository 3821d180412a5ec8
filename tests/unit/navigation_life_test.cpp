// The navigation's life, without an engine: from each state, each event the engine, the user or
// the backend brings, what the backend does and what then shows; and over whole sequences, that
// the loading stream hears `loading` and `navigationCompleted` in turn.

#include "browser/webkit/navigation_life.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Named: the unity build puts this file beside other tables' tests with names of their own.
namespace navigation_life_test {

using tavimor::browser::webkit::NavigationLife;
using tavimor::browser::webkit::ShownPage;
using State = NavigationLife::State;
using Event = NavigationLife::Event;
using Action = NavigationLife::Action;
using Actions = NavigationLife::Actions;

// The page of ours the paths below ask for, and the one each case's own event asks for.
constexpr ShownPage kPathsOwnPage = ShownPage::networkFailedPage;
constexpr ShownPage kEventsOwnPage = ShownPage::noAnswerPage;

// How each state is reached from a new life.
std::vector<Event> pathTo(State state)
{
    switch (state) {
    case State::idle: return {};
    case State::loading: return {Event::started};
    case State::awaitingUser: return {Event::started, Event::userAsked};
    case State::certificateRefused: return {Event::started, Event::certificateRefused};
    case State::certificateRetry: return {Event::started, Event::certificateTrusted};
    case State::retriedLoading: return {Event::started, Event::certificateTrusted, Event::started};
    case State::committed: return {Event::started, Event::committed};
    case State::blankForRefusedPort: return {Event::started, Event::blankForRefusedPortCommitted};
    case State::ownPageDue: return {Event::ownPageAsked};
    case State::ownPageDueInNavigation: return {Event::started, Event::failed};
    case State::ownPageLoading: return {Event::ownPageAsked, Event::started};
    case State::ownPageCommitted: return {Event::ownPageAsked, Event::started, Event::committed};
    }
    return {};
}

NavigationLife lifeIn(State state)
{
    NavigationLife life;
    for (Event event : pathTo(state))
        life.handle(event, kPathsOwnPage);
    return life;
}

struct Case {
    State from;
    Event event;
    State to;
    std::optional<ShownPage> shows;  // none: what showed before
    Actions actions;
};

constexpr Action opens = Action::beginNavigation;
constexpr Action replaces = Action::replaceNavigation;
constexpr Action closes = Action::endNavigation;
constexpr Action watches = Action::watchServer;
constexpr Action stops = Action::stopWatchdog;
constexpr Action loadsOwn = Action::loadOwnPage;
constexpr auto none = std::nullopt;

const Case kCases[] = {
    {State::idle, Event::started, State::loading, none, {opens, watches}},
    {State::idle, Event::engineErrorPageCommitted, State::idle, ShownPage::engineErrorPage, {}},
    {State::idle, Event::failed, State::ownPageDue, none, {loadsOwn}},
    {State::idle, Event::ownPageAsked, State::ownPageDue, none, {loadsOwn}},

    {State::loading, Event::started, State::loading, none, {replaces, watches}},
    {State::loading, Event::committed, State::committed, ShownPage::page, {stops, Action::notePage}},
    {State::loading, Event::engineErrorPageCommitted, State::committed, ShownPage::engineErrorPage, {stops}},
    {State::loading, Event::blankForRefusedPortCommitted, State::blankForRefusedPort, ShownPage::nothing, {stops}},
    {State::loading, Event::finished, State::idle, none, {stops, closes}},
    {State::loading, Event::failed, State::ownPageDueInNavigation, none, {stops, loadsOwn}},
    {State::loading, Event::certificateRefused, State::certificateRefused, none, {}},
    {State::loading, Event::certificateTrusted, State::certificateRetry, none, {Action::loadAgainTrusted}},
    {State::loading, Event::userAsked, State::awaitingUser, none, {stops}},
    {State::loading, Event::ownPageAsked, State::ownPageDueInNavigation, none, {stops, loadsOwn}},
    {State::loading, Event::processEnded, State::idle, none, {stops, closes}},

    {State::awaitingUser, Event::started, State::loading, none, {replaces, watches}},
    {State::awaitingUser, Event::committed, State::committed, ShownPage::page, {stops, Action::notePage}},
    {State::awaitingUser, Event::engineErrorPageCommitted, State::committed, ShownPage::engineErrorPage, {stops}},
    {State::awaitingUser, Event::blankForRefusedPortCommitted, State::blankForRefusedPort, ShownPage::nothing, {stops}},
    {State::awaitingUser, Event::finished, State::idle, none, {stops, closes}},
    {State::awaitingUser, Event::failed, State::ownPageDueInNavigation, none, {stops, loadsOwn}},
    {State::awaitingUser, Event::certificateRefused, State::certificateRefused, none, {}},
    {State::awaitingUser, Event::certificateTrusted, State::certificateRetry, none, {Action::loadAgainTrusted}},
    {State::awaitingUser, Event::userAnswered, State::loading, none, {Action::startWatchdog}},
    {State::awaitingUser, Event::ownPageAsked, State::ownPageDueInNavigation, none, {stops, loadsOwn}},
    {State::awaitingUser, Event::processEnded, State::idle, none, {stops, closes}},

    {State::certificateRefused, Event::started, State::loading, none, {replaces, watches}},
    {State::certificateRefused, Event::committed, State::committed, ShownPage::page, {stops, Action::notePage}},
    {State::certificateRefused, Event::engineErrorPageCommitted, State::committed, ShownPage::engineErrorPage, {stops}},
    {State::certificateRefused, Event::blankForRefusedPortCommitted, State::blankForRefusedPort, ShownPage::nothing,
     {stops}},
    {State::certificateRefused, Event::finished, State::idle, none, {stops, closes}},
    {State::certificateRefused, Event::failed, State::ownPageDueInNavigation, none, {stops, loadsOwn}},
    {State::certificateRefused, Event::ownPageAsked, State::ownPageDueInNavigation, none, {stops, loadsOwn}},
    {State::certificateRefused, Event::processEnded, State::idle, none, {stops, closes}},

    // The refused load finishing is not the navigation's end: the address loads again.
    {State::certificateRetry, Event::started, State::retriedLoading, none, {watches}},
    {State::certificateRetry, Event::finished, State::certificateRetry, none, {stops}},
    {State::certificateRetry, Event::failed, State::ownPageDueInNavigation, none, {stops, loadsOwn}},
    {State::certificateRetry, Event::ownPageAsked, State::ownPageDueInNavigation, none, {stops, loadsOwn}},
    {State::certificateRetry, Event::processEnded, State::idle, none, {stops, closes}},

    // Loading again after a retry: as loading, but a second refusal of a trusted certificate stands.
    {State::retriedLoading, Event::started, State::loading, none, {replaces, watches}},
    {State::retriedLoading, Event::committed, State::committed, ShownPage::page, {stops, Action::notePage}},
    {State::retriedLoading, Event::engineErrorPageCommitted, State::committed, ShownPage::engineErrorPage, {stops}},
    {State::retriedLoading, Event::blankForRefusedPortCommitted, State::blankForRefusedPort, ShownPage::nothing, {stops}},
    {State::retriedLoading, Event::finished, State::idle, none, {stops, closes}},
    {State::retriedLoading, Event::failed, State::ownPageDueInNavigation, none, {stops, loadsOwn}},
    {State::retriedLoading, Event::certificateRefused, State::certificateRefused, none, {}},
    {State::retriedLoading, Event::certificateTrusted, State::certificateRefused, none, {}},
    {State::retriedLoading, Event::userAsked, State::awaitingUser, none, {stops}},
    {State::retriedLoading, Event::ownPageAsked, State::ownPageDueInNavigation, none, {stops, loadsOwn}},
    {State::retriedLoading, Event::processEnded, State::idle, none, {stops, closes}},

    {State::committed, Event::started, State::loading, none, {replaces, watches}},
    {State::committed, Event::finished, State::idle, none, {stops, closes}},
    {State::committed, Event::failed, State::ownPageDueInNavigation, none, {stops, loadsOwn}},
    {State::committed, Event::ownPageAsked, State::ownPageDueInNavigation, none, {stops, loadsOwn}},
    {State::committed, Event::processEnded, State::idle, none, {stops, closes}},

    {State::blankForRefusedPort, Event::started, State::loading, none, {replaces, watches}},
    {State::blankForRefusedPort, Event::finished, State::idle, none, {closes, Action::showBlockedPortPage}},
    {State::blankForRefusedPort, Event::failed, State::ownPageDueInNavigation, none, {stops, loadsOwn}},
    {State::blankForRefusedPort, Event::ownPageAsked, State::ownPageDueInNavigation, none, {stops, loadsOwn}},
    {State::blankForRefusedPort, Event::processEnded, State::idle, none, {stops, closes}},

    // Our page's own navigation: no watchdog, and its failures are the engine's to show.
    {State::ownPageDue, Event::started, State::ownPageLoading, none, {opens}},
    {State::ownPageDue, Event::ownPageAsked, State::ownPageDue, none, {loadsOwn}},
    {State::ownPageDue, Event::processEnded, State::idle, none, {}},

    {State::ownPageDueInNavigation, Event::started, State::ownPageLoading, none, {replaces}},
    {State::ownPageDueInNavigation, Event::finished, State::ownPageDue, none, {closes}},
    {State::ownPageDueInNavigation, Event::ownPageAsked, State::ownPageDueInNavigation, none, {stops, loadsOwn}},
    {State::ownPageDueInNavigation, Event::processEnded, State::idle, none, {stops, closes}},

    // Whatever the engine makes of our page's commit, it is ours that shows.
    {State::ownPageLoading, Event::started, State::loading, none, {replaces, watches}},
    {State::ownPageLoading, Event::committed, State::ownPageCommitted, kPathsOwnPage, {}},
    {State::ownPageLoading, Event::engineErrorPageCommitted, State::ownPageCommitted, kPathsOwnPage, {}},
    {State::ownPageLoading, Event::blankForRefusedPortCommitted, State::ownPageCommitted, kPathsOwnPage, {}},
    {State::ownPageLoading, Event::finished, State::idle, none, {stops, closes}},
    {State::ownPageLoading, Event::ownPageAsked, State::ownPageDueInNavigation, none, {stops, loadsOwn}},
    {State::ownPageLoading, Event::processEnded, State::idle, none, {stops, closes}},

    {State::ownPageCommitted, Event::started, State::loading, none, {replaces, watches}},
    {State::ownPageCommitted, Event::finished, State::idle, none, {stops, closes}},
    {State::ownPageCommitted, Event::ownPageAsked, State::ownPageDueInNavigation, none, {stops, loadsOwn}},
    {State::ownPageCommitted, Event::processEnded, State::idle, none, {stops, closes}},
};

constexpr State kStates[] = {
    State::idle,      State::loading,   State::awaitingUser,        State::certificateRefused,
    State::certificateRetry, State::retriedLoading, State::committed, State::blankForRefusedPort,
    State::ownPageDue, State::ownPageDueInNavigation, State::ownPageLoading, State::ownPageCommitted,
};
constexpr Event kEvents[] = {
    Event::started,  Event::committed,          Event::engineErrorPageCommitted, Event::blankForRefusedPortCommitted,
    Event::finished, Event::failed,             Event::certificateRefused,       Event::certificateTrusted,
    Event::userAsked, Event::userAnswered,      Event::ownPageAsked,             Event::processEnded,
};

std::string describe(State from, Event event)
{
    return "from state " + std::to_string(static_cast<int>(from)) + " on event " +
           std::to_string(static_cast<int>(event));
}

TEST(NavigationLife, EachTransitionMovesShowsAndActsOnce)
{
    for (const Case& c : kCases) {
        NavigationLife life = lifeIn(c.from);
        ASSERT_EQ(life.state(), c.from) << describe(c.from, c.event);
        const ShownPage before = life.shown();
        EXPECT_EQ(life.handle(c.event, kEventsOwnPage), c.actions) << describe(c.from, c.event);
        EXPECT_EQ(life.state(), c.to) << describe(c.from, c.event);
        EXPECT_EQ(life.shown(), c.shows.value_or(before)) << describe(c.from, c.event);
    }
}

// A late engine report, a second question, a failure of our own page: nothing changes.
TEST(NavigationLife, AnEventWithoutATransitionChangesNothing)
{
    std::set<std::pair<State, Event>> listed;
    for (const Case& c : kCases)
        EXPECT_TRUE(listed.emplace(c.from, c.event).second) << "listed twice: " << describe(c.from, c.event);
    for (State state : kStates)
        for (Event event : kEvents) {
            if (listed.contains({state, event}))
                continue;
            NavigationLife life = lifeIn(state);
            const ShownPage before = life.shown();
            EXPECT_EQ(life.handle(event, kEventsOwnPage), Actions{}) << describe(state, event);
            EXPECT_EQ(life.state(), state) << describe(state, event);
            EXPECT_EQ(life.shown(), before) << describe(state, event);
        }
}

// The page that asked for ours shows it once it commits, and a later ask replaces an earlier one.
TEST(NavigationLife, OurPageShowsTheLatestAsked)
{
    NavigationLife life;
    life.handle(Event::started);
    life.handle(Event::failed, ShownPage::unreachablePage);
    life.handle(Event::ownPageAsked, ShownPage::webProcessEndedPage);
    life.handle(Event::finished);
    life.handle(Event::started);
    life.handle(Event::committed);
    EXPECT_EQ(life.shown(), ShownPage::webProcessEndedPage);
    EXPECT_TRUE(life.showsOwnPage());
    life.handle(Event::finished);
    life.handle(Event::started);
    life.handle(Event::committed);
    EXPECT_EQ(life.shown(), ShownPage::page);
    EXPECT_FALSE(life.showsOwnPage());
}

// Whole sequences as the engine reports them: every `loading` is followed by exactly one
// `navigationCompleted` before the next, and `navigating()` says which was heard last.
TEST(NavigationLife, TheLoadingStreamAlternates)
{
    const std::vector<std::vector<Event>> sequences = {
        // a page loads
        {Event::started, Event::committed, Event::finished},
        // it fails; our page loads in its place, after the failed one finished or replacing it
        {Event::started, Event::failed, Event::finished, Event::started, Event::committed, Event::finished},
        {Event::started, Event::failed, Event::started, Event::committed, Event::finished},
        // the pin vouches for the certificate; the address loads again and commits
        {Event::started, Event::certificateTrusted, Event::finished, Event::started, Event::committed, Event::finished},
        // a second refusal after the retry ends in our page
        {Event::started, Event::certificateTrusted, Event::finished, Event::started, Event::certificateTrusted,
         Event::failed, Event::finished, Event::started, Event::committed, Event::finished},
        // a navigation replaced by another before it finished
        {Event::started, Event::committed, Event::started, Event::committed, Event::finished},
        // the process ends mid-load; our page for it
        {Event::started, Event::processEnded, Event::ownPageAsked, Event::started, Event::committed, Event::finished},
        // the engine's blank page for a refused port, then ours
        {Event::started, Event::blankForRefusedPortCommitted, Event::finished, Event::ownPageAsked, Event::started,
         Event::committed, Event::finished},
    };
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        NavigationLife life;
        bool open = false;
        for (Event event : sequences[i]) {
            for (Action action : life.handle(event, ShownPage::loadFailedPage)) {
                if (action == Action::endNavigation || action == Action::replaceNavigation) {
                    EXPECT_TRUE(open) << "sequence " << i << ": completed with nothing loading";
                    open = false;
                }
                if (action == Action::beginNavigation || action == Action::replaceNavigation) {
                    EXPECT_FALSE(open) << "sequence " << i << ": loading twice";
                    open = true;
                }
            }
            EXPECT_EQ(life.navigating(), open) << "sequence " << i;
        }
        EXPECT_FALSE(open) << "sequence " << i << ": never completed";
        EXPECT_EQ(life.state(), State::idle) << "sequence " << i;
    }
}

}  // namespace navigation_life_test
