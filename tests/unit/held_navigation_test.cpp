// A navigation held until the page and the user agree: every way it can end settles it exactly
// once, with the right answer, and late answers about it change nothing.

#include "browser/webkit/held_navigation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace held_navigation_test {

using tavimor::browser::webkit::HeldNavigation;
using State = HeldNavigation::State;
using Event = HeldNavigation::Event;

// What the settle function heard, in order: "goes" or "stays".
struct Settled {
    std::vector<std::string> heard;
    HeldNavigation::Settle recorder()
    {
        return [this](bool goes) { heard.push_back(goes ? "goes" : "stays"); };
    }
};

struct Case {
    const char* name;
    std::vector<Event> answers;
    bool dropAfterwards;  // another navigation, the page's process ending or the window going
    std::vector<std::string> heard;
    State finalState;
};

TEST(HeldNavigation, EveryPathSettlesOnceWithTheRightAnswer)
{
    const Case cases[] = {
        {"the page lets it go", {Event::pageLetsGo}, true, {"goes"}, State::none},
        {"the user leaves", {Event::pageAsksToStay, Event::userLeaves}, true, {"goes"}, State::none},
        {"the user stays", {Event::pageAsksToStay, Event::userStays}, true, {"stays"}, State::none},
        {"dropped while the page is asked", {}, true, {"stays"}, State::none},
        {"dropped while the user is asked", {Event::pageAsksToStay}, true, {"stays"}, State::none},
        {"still asking the user", {Event::pageAsksToStay}, false, {}, State::askingTheUser},
        // Answers that make no sense in the state they arrive in change nothing.
        {"the user answers before being asked", {Event::userLeaves}, false, {}, State::askingThePage},
        {"the page answers twice", {Event::pageLetsGo, Event::pageAsksToStay, Event::userLeaves}, false, {"goes"},
         State::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settled settled;
        HeldNavigation held;
        const auto ticket = held.hold(settled.recorder());
        for (Event answer : c.answers)
            held.handle(answer, ticket);
        if (c.dropAfterwards)
            held.drop();
        EXPECT_EQ(settled.heard, c.heard);
        EXPECT_EQ(held.state(), c.dropAfterwards ? State::none : c.finalState);
    }
}

TEST(HeldNavigation, ANewHoldDropsTheOldOneAndItsLateAnswersAreIgnored)
{
    Settled first;
    Settled second;
    HeldNavigation held;
    const auto firstTicket = held.hold(first.recorder());
    EXPECT_TRUE(held.handle(Event::pageAsksToStay, firstTicket));
    const auto secondTicket = held.hold(second.recorder());
    EXPECT_EQ(first.heard, std::vector<std::string>{"stays"});
    // The user's answer to the first question arrives after the second navigation was held.
    EXPECT_FALSE(held.handle(Event::userLeaves, firstTicket));
    EXPECT_FALSE(held.handle(Event::pageLetsGo, firstTicket));
    EXPECT_EQ(held.state(), State::askingThePage);
    EXPECT_TRUE(second.heard.empty());
    EXPECT_TRUE(held.handle(Event::pageLetsGo, secondTicket));
    EXPECT_EQ(second.heard, std::vector<std::string>{"goes"});
    EXPECT_EQ(first.heard.size(), 1u);
}

TEST(HeldNavigation, SettlingCanHoldTheNextNavigation)
{
    // Letting a navigation go may start the next one at once, which is held in turn.
    // Outlives `held`, whose going settles the next navigation as dropped.
    Settled next;
    HeldNavigation held;
    std::optional<std::uint64_t> nextTicket;
    const auto ticket = held.hold([&](bool) { nextTicket = held.hold(next.recorder()); });
    held.handle(Event::pageLetsGo, ticket);
    ASSERT_TRUE(nextTicket);
    EXPECT_EQ(held.state(), State::askingThePage);
    EXPECT_FALSE(held.handle(Event::pageLetsGo, ticket));
    EXPECT_TRUE(next.heard.empty());
}

TEST(HeldNavigation, GoingAwayDropsWhatIsHeld)
{
    Settled settled;
    {
        HeldNavigation held;
        held.hold(settled.recorder());
    }
    EXPECT_EQ(settled.heard, std::vector<std::string>{"stays"});
}

}  // namespace held_navigation_test
