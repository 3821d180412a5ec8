// The navigation's life, without an engine, stated as its rules: the loading stream hears
// `loading` and `navigationCompleted` in turn, only the server is watched, a refused certificate
// is retried once a navigation, our page is what commits after it was asked for, and an ended
// process ends its navigation. The rules are checked over every state the life can reach and every
// event, with a small model of what the controller knows kept from the events fed and the actions
// the life returns; a few short stories show the same in the user's terms.

#include "browser/webkit/navigation_life.h"
#include "machine_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <tuple>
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

// The page of ours the paths to each state ask for, and the one the event tried there asks for.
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
    case State::awaitingUserAfterRetry:
        return {Event::started, Event::certificateTrusted, Event::started, Event::userAsked};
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

constexpr State kStates[] = {
    State::idle,           State::loading,          State::awaitingUser,
    State::certificateRefused, State::certificateRetry, State::retriedLoading,
    State::awaitingUserAfterRetry, State::committed, State::blankForRefusedPort,
    State::ownPageDue,     State::ownPageDueInNavigation, State::ownPageLoading,
    State::ownPageCommitted,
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

constexpr Action opens = Action::beginNavigation;
constexpr Action closes = Action::endNavigation;
constexpr Action watches = Action::watchServer;
constexpr Action stops = Action::stopWatchdog;
constexpr Action loadsOwn = Action::loadOwnPage;

bool has(const Actions& actions, Action action)
{
    return std::find(actions.begin(), actions.end(), action) != actions.end();
}

bool isCommit(Event event)
{
    return event == Event::committed || event == Event::engineErrorPageCommitted ||
           event == Event::blankForRefusedPortCommitted;
}

// The page of ours each kind of event asks for: two different ones, so that a later ask is told
// from an earlier.
ShownPage ownPageOf(Event event)
{
    return event == Event::failed ? ShownPage::unreachablePage : ShownPage::webProcessEndedPage;
}

// What the controller knows, kept from the events and the life's actions alone.
struct World {
    bool streamOpen = false;      // the loading stream heard `loading` and not `navigationCompleted`
    bool watchdogRuns = false;    // started and not stopped
    int retries = 0;              // a certificate was allowed and loaded again since `loading`
    ShownPage ownPageDue = ShownPage::nothing;      // asked for; its navigation has not started
    ShownPage ownPageLoading = ShownPage::nothing;  // its navigation started and has not committed

    auto key() const { return std::tuple(streamOpen, watchdogRuns, retries, ownPageDue, ownPageLoading); }
    bool operator<(const World& other) const { return key() < other.key(); }
};

struct Step {
    State from;
    World before;
    ShownPage shownBefore;
    Event event;
    Actions actions;
    const NavigationLife& life;  // after the event
    World after;
};

std::string describe(const Step& step)
{
    return describe(step.from, step.event) + " (stream open " + std::to_string(step.before.streamOpen) +
           ", watchdog " + std::to_string(step.before.watchdogRuns) + ", retries " +
           std::to_string(step.before.retries) + ", our page due " +
           std::to_string(static_cast<int>(step.before.ownPageDue)) + ", loading " +
           std::to_string(static_cast<int>(step.before.ownPageLoading)) + ")";
}

World next(World world, Event event, const Actions& actions)
{
    if (event == Event::started) {
        // A navigation that starts while ours is due is ours; any other replaces ours.
        world.ownPageLoading = world.ownPageDue;
        world.ownPageDue = ShownPage::nothing;
    }
    if (isCommit(event) || event == Event::finished)
        world.ownPageLoading = ShownPage::nothing;
    if (event == Event::processEnded)
        world.ownPageDue = world.ownPageLoading = ShownPage::nothing;
    for (Action action : actions) {
        switch (action) {
        case Action::none: break;
        case Action::beginNavigation:
        case Action::replaceNavigation:
            world.streamOpen = true;
            world.retries = 0;
            break;
        case Action::endNavigation: world.streamOpen = false; break;
        case Action::watchServer:
        case Action::startWatchdog: world.watchdogRuns = true; break;
        case Action::stopWatchdog: world.watchdogRuns = false; break;
        case Action::notePage: break;
        case Action::loadOwnPage:
            world.ownPageDue = ownPageOf(event);
            world.ownPageLoading = ShownPage::nothing;
            break;
        case Action::loadAgainTrusted: world.retries = 1; break;
        case Action::showBlockedPortPage: break;
        }
    }
    return world;
}

// Every event in every (state, world) the life reaches from a new one.
void forEveryStep(const std::function<void(const Step&)>& check)
{
    const auto reached = tavimor::testing::walkEveryStep<State, World>(
        State::idle, std::span<const Event>(kEvents),
        [&](const std::vector<Event>& path, State state, const World& world,
            Event event) -> std::optional<std::pair<State, World>> {
            NavigationLife life;
            for (Event earlier : path)
                life.handle(earlier, ownPageOf(earlier));
            EXPECT_EQ(life.state(), state) << "the same events, another state";
            const ShownPage shownBefore = life.shown();
            const Actions actions = life.handle(event, ownPageOf(event));
            const World after = next(world, event, actions);
            check(Step{state, world, shownBefore, event, actions, life, after});
            return std::pair{life.state(), after};
        });
    EXPECT_EQ(reached.size(), std::size(kStates)) << "the walk missed a state";
}

// The loading stream hears `loading` and `navigationCompleted` in turn, over every state and
// event, and `navigating()` says which it heard last; no watchdog outlives its navigation.
TEST(NavigationLife, TheLoadingStreamAlternatesEverywhere)
{
    forEveryStep([](const Step& step) {
        if (has(step.actions, Action::beginNavigation)) {
            EXPECT_FALSE(step.before.streamOpen) << "loading twice " << describe(step);
        }
        if (has(step.actions, Action::replaceNavigation) || has(step.actions, Action::endNavigation)) {
            EXPECT_TRUE(step.before.streamOpen) << "completed with nothing loading " << describe(step);
        }
        EXPECT_FALSE(has(step.actions, Action::beginNavigation) && has(step.actions, Action::replaceNavigation))
            << describe(step);
        EXPECT_EQ(step.life.navigating(), step.after.streamOpen) << describe(step);
        if (!step.after.streamOpen) {
            EXPECT_FALSE(step.after.watchdogRuns) << "a watchdog outlives its navigation " << describe(step);
        }
    });
}

// The watchdog waits for the server only: it runs whenever a navigation waits for the server's
// answer, and never once the page committed, for our own pages, or while the user is asked for a
// client certificate, a PIN or whether to leave the page (their time, however long).
TEST(NavigationLife, OnlyTheServerIsWatched)
{
    const auto waitsForServer = NavigationLife::in(State::loading, State::retriedLoading);
    // Before anything committed; a refused certificate's load-failed, or its retry, is on its way.
    const auto mayWatch = waitsForServer | NavigationLife::in(State::certificateRefused, State::certificateRetry);
    forEveryStep([&](const Step& step) {
        const State now = step.life.state();
        if (waitsForServer.contains(now)) {
            EXPECT_TRUE(step.after.watchdogRuns) << "a server nobody watches " << describe(step);
        }
        if (step.after.watchdogRuns) {
            EXPECT_TRUE(mayWatch.contains(now)) << "watched in state " << static_cast<int>(now) << " "
                                                << describe(step);
        }
    });
}

// A certificate the pin vouches for is allowed and its address loaded again once in a navigation:
// refused again after that, allowing it does not help, and loading it again would go round for
// ever.
TEST(NavigationLife, ARefusedCertificateIsRetriedOnceANavigation)
{
    forEveryStep([](const Step& step) {
        if (!has(step.actions, Action::loadAgainTrusted))
            return;
        EXPECT_EQ(step.event, Event::certificateTrusted) << describe(step);
        EXPECT_EQ(step.before.retries, 0) << "retried again " << describe(step);
    });
}

// Our page, once asked for, is what commits next, whatever the engine makes of it: the latest one
// asked for. It is asked for only on a failure or by the backend, never for a failure of one of
// our own pages, and a commit of anything else shows what committed.
TEST(NavigationLife, OurPageIsWhatCommitsNext)
{
    forEveryStep([](const Step& step) {
        if (has(step.actions, Action::loadOwnPage)) {
            EXPECT_TRUE(step.event == Event::failed || step.event == Event::ownPageAsked) << describe(step);
        }
        if (step.event == Event::failed && step.before.ownPageLoading != ShownPage::nothing) {
            EXPECT_EQ(step.actions, Actions{}) << "our page failing asked for another " << describe(step);
        }
        if (!isCommit(step.event))
            return;
        if (step.before.ownPageLoading != ShownPage::nothing) {
            EXPECT_EQ(step.life.shown(), step.before.ownPageLoading) << describe(step);
            EXPECT_TRUE(step.life.showsOwnPage()) << describe(step);
        } else if (step.before.ownPageDue != ShownPage::nothing) {
            // The failed navigation's own commit, after ours was asked for: it does not show.
            EXPECT_EQ(step.life.shown(), step.shownBefore) << describe(step);
        } else if (step.life.shown() != step.shownBefore) {
            const ShownPage committed = step.event == Event::committed                  ? ShownPage::page
                                        : step.event == Event::engineErrorPageCommitted ? ShownPage::engineErrorPage
                                                                                        : ShownPage::nothing;
            EXPECT_EQ(step.life.shown(), committed) << describe(step);
        }
        // The address to come back to is the page's own, never an error page's nor ours.
        if (has(step.actions, Action::notePage)) {
            EXPECT_TRUE(step.event == Event::committed && step.life.shown() == ShownPage::page) << describe(step);
        }
        if (step.event == Event::committed && step.from != State::committed && step.life.state() == State::committed) {
            EXPECT_TRUE(has(step.actions, Action::notePage)) << describe(step);
        }
    });
}

// The web process is gone, and with it whatever it was loading: the stream completes, the
// watchdog stops, and no page of ours waits for a navigation that will not come.
TEST(NavigationLife, AnEndedProcessEndsItsNavigation)
{
    forEveryStep([](const Step& step) {
        if (step.event != Event::processEnded)
            return;
        EXPECT_EQ(step.life.state(), State::idle) << describe(step);
        EXPECT_FALSE(step.after.streamOpen) << describe(step);
        EXPECT_FALSE(step.after.watchdogRuns) << describe(step);
        EXPECT_FALSE(step.life.ownPageUnderway()) << describe(step);
        EXPECT_EQ(step.life.shown(), step.shownBefore) << describe(step);
    });
}

// Short stories, with what shows and what the backend does on the last event.
TEST(NavigationLife, Scenarios)
{
    using enum Event;
    struct Scenario {
        const char* name;
        std::vector<Event> events;
        ShownPage shows;
        Actions last;
    };
    const Scenario scenarios[] = {
        {"a page loads", {started, committed}, ShownPage::page, {stops, Action::notePage}},
        {"it finishes", {started, committed, finished}, ShownPage::page, {stops, closes}},
        {"the engine's error page", {started, engineErrorPageCommitted}, ShownPage::engineErrorPage, {stops}},
        {"the engine's error page for a failure reported already", {engineErrorPageCommitted},
         ShownPage::engineErrorPage, {}},
        {"a refused port: our page once the engine's blank one finished",
         {started, blankForRefusedPortCommitted, finished}, ShownPage::nothing,
         {closes, Action::showBlockedPortPage}},
        {"a failure: our page loads", {started, committed, failed}, ShownPage::page, {stops, loadsOwn}},
        {"and shows, whatever the engine makes of it",
         {started, failed, finished, started, engineErrorPageCommitted}, ShownPage::unreachablePage, {}},
        {"our page failing keeps the engine's", {ownPageAsked, started, failed}, ShownPage::nothing, {}},
        {"the user is asked: the server is not watched", {started, userAsked}, ShownPage::nothing, {stops}},
        {"the user answered: it is again", {started, userAsked, userAnswered}, ShownPage::nothing,
         {Action::startWatchdog}},
        {"a pinned certificate: loaded again", {started, certificateTrusted}, ShownPage::nothing,
         {Action::loadAgainTrusted}},
        {"the refused load finishing is not the navigation's end", {started, certificateTrusted, finished},
         ShownPage::nothing, {stops}},
        {"the retry is the same navigation", {started, certificateTrusted, finished, started}, ShownPage::nothing,
         {watches}},
        {"refused again after the retry: not retried",
         {started, certificateTrusted, finished, started, certificateTrusted}, ShownPage::nothing, {}},
        {"the user's question in between keeps the retry",
         {started, certificateTrusted, finished, started, userAsked, userAnswered, certificateTrusted},
         ShownPage::nothing, {}},
        {"a new navigation may retry again",
         {started, certificateTrusted, finished, started, certificateTrusted, started, certificateTrusted},
         ShownPage::nothing, {Action::loadAgainTrusted}},
        {"our page's own navigation is not watched", {ownPageAsked, started}, ShownPage::nothing, {opens}},
    };
    for (const Scenario& scenario : scenarios) {
        NavigationLife life;
        Actions last{};
        for (Event event : scenario.events)
            last = life.handle(event, ownPageOf(event));
        EXPECT_EQ(last, scenario.last) << scenario.name;
        EXPECT_EQ(life.shown(), scenario.shows) << scenario.name;
    }
}

// A late engine report, a second question, a failure of our own page: nothing changes.
TEST(NavigationLife, AnEventWithoutATransitionChangesNothing)
{
    // Which events each state has a transition for; one listed twice would leave the second dead.
    std::set<std::pair<State, Event>> listed;
    for (const NavigationLife::Transition& transition : NavigationLife::transitions())
        for (State state : kStates)
            if (transition.from.contains(state)) {
                EXPECT_TRUE(listed.emplace(state, transition.event).second)
                    << "listed twice: " << describe(state, transition.event);
            }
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
