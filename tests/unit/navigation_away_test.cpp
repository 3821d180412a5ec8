// A navigation toward another site, from the user starting it until the page and the user agree:
// only what the user started is held, every way a held one can end settles it exactly once with the
// right answer, late answers about it change nothing, and a navigation noted while another is held
// is held in its turn.

#include "browser/webkit/navigation_away.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace navigation_away_test {

using tavimor::browser::webkit::NavigationAway;
using State = NavigationAway::State;
using Event = NavigationAway::Event;

// What happened to the navigations, in order: "held 1", "not held", "1 goes", "2 stays".
struct Log {
    std::vector<std::string> lines;
    NavigationAway::Settle recorder(int navigation)
    {
        return [this, navigation](bool goes) {
            lines.push_back(std::to_string(navigation) + (goes ? " goes" : " stays"));
        };
    }
};

// What the controller does: notes the user's navigation, holds its response, spends the note
// (commit, failure, "leave" through the page's own question), drops (another navigation starts,
// the page's process ends), or passes on an answer about the navigation held last.
enum class Step { note, hold, spend, drop, pageLetsGo, pageAsksToStay, userLeaves, userStays };

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> log;
    State finalState;
};

void run(NavigationAway& away, Log& log, const std::vector<Step>& steps)
{
    int navigations = 0;
    std::uint64_t ticket = 0;
    for (Step step : steps) {
        switch (step) {
        case Step::note: away.note(); break;
        case Step::hold:
            if (const auto held = away.hold(log.recorder(++navigations))) {
                ticket = *held;
                log.lines.push_back("held " + std::to_string(navigations));
            } else {
                log.lines.push_back("not held");
            }
            break;
        case Step::spend: away.spendNote(); break;
        case Step::drop: away.drop(); break;
        case Step::pageLetsGo: away.handle(Event::pageLetsGo, ticket); break;
        case Step::pageAsksToStay: away.handle(Event::pageAsksToStay, ticket); break;
        case Step::userLeaves: away.handle(Event::userLeaves, ticket); break;
        case Step::userStays: away.handle(Event::userStays, ticket); break;
        }
    }
}

TEST(NavigationAway, EveryPathSettlesOnceWithTheRightAnswer)
{
    using enum Step;
    const Case cases[] = {
        {"the page lets it go", {note, hold, pageLetsGo}, {"held 1", "1 goes"}, State::none},
        {"the user leaves", {note, hold, pageAsksToStay, userLeaves}, {"held 1", "1 goes"}, State::none},
        {"the user stays", {note, hold, pageAsksToStay, userStays}, {"held 1", "1 stays"}, State::none},
        {"dropped while the page is asked", {note, hold, drop}, {"held 1", "1 stays"}, State::none},
        {"dropped while the user is asked", {note, hold, pageAsksToStay, drop}, {"held 1", "1 stays"}, State::none},
        {"still asking the user", {note, hold, pageAsksToStay}, {"held 1"}, State::askingTheUser},
        // Answers that make no sense in the state they arrive in change nothing.
        {"the user answers before being asked", {note, hold, userLeaves}, {"held 1"}, State::askingThePage},
        {"the page answers twice", {note, hold, pageLetsGo, pageAsksToStay, userLeaves}, {"held 1", "1 goes"},
         State::none},
        // Only a navigation the user started toward another site is held, and only once.
        {"nothing noted", {hold}, {"not held"}, State::none},
        {"a response after the held one", {note, hold, hold}, {"held 1", "not held"}, State::askingThePage},
        // The page committed, the navigation failed, or the user agreed to leave through the page's
        // own question while the engine asked it: not asked again.
        {"the note spent first", {note, spend, hold}, {"not held"}, State::none},
        {"another navigation started", {note, drop, hold}, {"held 1"}, State::askingThePage},
        // A second click before the page answered: its load drops the first, and its response is held.
        {"a second click, then its load", {note, hold, note, drop, hold, pageLetsGo},
         {"held 1", "1 stays", "held 2", "2 goes"}, State::none},
        {"a second click while the user is asked", {note, hold, pageAsksToStay, note, drop, hold},
         {"held 1", "1 stays", "held 2"}, State::askingThePage},
        // Its response before anything dropped the first.
        {"a second response", {note, hold, note, hold}, {"held 1", "1 stays", "held 2"}, State::askingThePage},
        {"a second response while the user is asked", {note, hold, pageAsksToStay, note, hold},
         {"held 1", "1 stays", "held 2"}, State::askingThePage},
        // A frame's own link while one is held: the held one is still answered, and the note waits.
        {"a frame's link, then the page lets go", {note, hold, note, pageLetsGo}, {"held 1", "1 goes"}, State::noted},
        {"a frame's link, then the user leaves", {note, hold, pageAsksToStay, note, userLeaves},
         {"held 1", "1 goes"}, State::noted},
        {"a frame's link, then the user stays", {note, hold, pageAsksToStay, note, userStays},
         {"held 1", "1 stays"}, State::noted},
        {"a frame's link, then the note spent", {note, hold, note, spend, hold, pageAsksToStay},
         {"held 1", "not held"}, State::askingTheUser},
        {"a frame's link, then the note spent while the user is asked",
         {note, hold, pageAsksToStay, note, spend, hold, userLeaves}, {"held 1", "not held", "1 goes"}, State::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log log;
        NavigationAway away;
        run(away, log, c.steps);
        EXPECT_EQ(log.lines, c.log);
        EXPECT_EQ(away.state(), c.finalState);
        EXPECT_EQ(away.asksTheUser(),
                  c.finalState == State::askingTheUser || c.finalState == State::askingTheUserNextNoted);
    }
}

TEST(NavigationAway, ANewHoldDropsTheOldOneAndItsLateAnswersAreIgnored)
{
    Log log;
    NavigationAway away;
    away.note();
    const auto first = away.hold(log.recorder(1));
    ASSERT_TRUE(first);
    EXPECT_TRUE(away.handle(Event::pageAsksToStay, *first));
    away.note();
    // The first one's answers still count while only a note waits beside it.
    EXPECT_EQ(away.state(), State::askingTheUserNextNoted);
    const auto second = away.hold(log.recorder(2));
    ASSERT_TRUE(second);
    EXPECT_EQ(log.lines, std::vector<std::string>{"1 stays"});
    // The user's answer to the first question arrives after the second navigation was held.
    EXPECT_FALSE(away.handle(Event::userLeaves, *first));
    EXPECT_FALSE(away.handle(Event::pageLetsGo, *first));
    EXPECT_EQ(away.state(), State::askingThePage);
    EXPECT_TRUE(away.handle(Event::pageLetsGo, *second));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"1 stays", "2 goes"}));
}

TEST(NavigationAway, SettlingCanHoldTheNextNavigation)
{
    // Letting a navigation go may start the next one at once, which is noted and held in turn.
    // Outlives `away`, whose going settles the next navigation as dropped.
    Log log;
    NavigationAway away;
    std::optional<std::uint64_t> nextTicket;
    away.note();
    const auto ticket = away.hold([&](bool) {
        away.note();
        nextTicket = away.hold(log.recorder(2));
    });
    ASSERT_TRUE(ticket);
    away.handle(Event::pageLetsGo, *ticket);
    ASSERT_TRUE(nextTicket);
    EXPECT_EQ(away.state(), State::askingThePage);
    EXPECT_FALSE(away.handle(Event::pageLetsGo, *ticket));
    EXPECT_TRUE(log.lines.empty());
}

TEST(NavigationAway, GoingAwayDropsWhatIsHeld)
{
    Log log;
    {
        NavigationAway away;
        away.note();
        ASSERT_TRUE(away.hold(log.recorder(1)));
        away.note();
    }
    EXPECT_EQ(log.lines, std::vector<std::string>{"1 stays"});
}

}  // namespace navigation_away_test
