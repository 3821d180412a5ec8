/*
 * Tests the screen tree's state handling. StateSlot creates a Probe's state once, keeps it when
 * newer elements arrive and passes its rebuild requests on. A state that outlives its slot is
 * unmounted, and its requests are dropped. Probe writes initState and didUpdateElement calls into
 * a shared Log, so the order of those calls can be checked.
 */
#include "support/loop.h"
#include "toolkit/screen.h"

#include <gtest/gtest.h>

using namespace tavimor;

namespace {

struct Log {
    std::vector<std::string> lines;
};

// The label is what the state builds and logs; the key decides whether two Probes take the same
// slot.
class Probe final : public tk::StatefulElement {
public:
    Probe(std::shared_ptr<Log> log, std::string label, std::string key = {})
        : StatefulElement(std::move(key)), log(std::move(log)), label(std::move(label))
    {
    }
    std::shared_ptr<Log> log;
    std::string label;

    std::unique_ptr<tk::ElementState> createState() const override { return std::make_unique<State>(); }

    class State final : public tk::StateOf<Probe> {
    public:
        void initState() override { element().log->lines.push_back("init " + element().label); }
        void didUpdateElement(const tk::StatefulElement& previous) override
        {
            // The cast holds because in these tests the slot is only ever updated with Probes.
            element().log->lines.push_back("update " + static_cast<const Probe&>(previous).label + " -> " +
                                           element().label);
        }
        tk::NodePtr build() override { return tk::text(element().label); }
        // touch exposes requestRebuild, so a test can count how often the slot's rebuild callback
        // is called.
        void touch() { requestRebuild(); }
    };
};

TEST(StateSlot, CreatesTheStateOnceAndHandsItEachNewerElement)
{
    auto log = std::make_shared<Log>();
    int rebuilds = 0;
    auto first = std::make_shared<const Probe>(log, "a");
    tk::StateSlot slot(first, [&] { ++rebuilds; });
    auto* state = slot.state().get();
    EXPECT_TRUE(state->mounted());
    EXPECT_EQ(tk::as<tk::Text>(slot.build())->text, "a");

    slot.update(std::make_shared<const Probe>(log, "b"));
    EXPECT_EQ(slot.state().get(), state) << "the state must survive a new element";
    EXPECT_EQ(tk::as<tk::Text>(slot.build())->text, "b") << "the state must see the newer element";
    EXPECT_EQ(log->lines, (std::vector<std::string>{"init a", "update a -> b"}));

    // The cast holds because Probe::createState makes a Probe::State.
    static_cast<Probe::State*>(state)->touch();
    EXPECT_EQ(rebuilds, 1);
}

TEST(StateSlot, AStateOffScreenReportsItAndItsRebuildRequestsGoNowhere)
{
    auto log = std::make_shared<Log>();
    int rebuilds = 0;
    std::shared_ptr<tk::ElementState> kept;
    {
        // The slot goes away at the end of this block while kept still holds the state.
        tk::StateSlot slot(std::make_shared<const Probe>(log, "a"), [&] { ++rebuilds; });
        kept = slot.state();
    }
    EXPECT_FALSE(kept->mounted());
    static_cast<Probe::State*>(kept.get())->touch();
    EXPECT_EQ(rebuilds, 0);
}

TEST(ScreenNode, TakesTheSamePlaceOnlyWithTheSameKindAndKey)
{
    auto log = std::make_shared<Log>();
    // Text nodes share a slot whatever their text; a different kind of node, or a different key,
    // does not.
    EXPECT_TRUE(tk::text("a")->sameSlotAs(*tk::text("b")));
    EXPECT_FALSE(tk::text("a")->sameSlotAs(*tk::emptyBox()));
    EXPECT_TRUE(Probe(log, "a", "k").sameSlotAs(Probe(log, "b", "k")));
    EXPECT_FALSE(Probe(log, "a", "k").sameSlotAs(Probe(log, "a", "other")));
}

}  // namespace
