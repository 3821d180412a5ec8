#pragma once
// A navigation to another site that the user started, held at its response until the page's own
// "leave this page?" handlers have run and, if the page asks to stay, the user has answered. The
// engine does not run those handlers for such a navigation itself (engine_quirks.h,
// skipsBeforeUnload). However it ends, the held navigation is settled exactly once: it goes, or it
// is dropped and the page stays. Another navigation, the page's process ending and the controller
// going all drop it; an answer that arrives for a navigation no longer held changes nothing.
//
// Free of engine headers: the controller hands in how to settle the engine's decision, so that the
// table is tested without an engine.

#include <cstdint>
#include <functional>
#include <span>

namespace tavimor::browser::webkit {

class HeldNavigation {
public:
    enum class State {
        none,           // nothing held
        askingThePage,  // held while the page's handlers run
        askingTheUser,  // held while the user is asked
    };
    enum class Event {
        pageLetsGo,      // the page does not ask to stay, or there is nobody to ask
        pageAsksToStay,  // it asks, and the user is asked
        userLeaves,      // the user chose to leave
        userStays,       // the user chose to stay, or the question went unanswered
    };
    enum class Outcome { pending, goes, stays };
    struct Transition {
        State from;
        Event event;
        State to;
        Outcome outcome;
    };
    // Called once for each held navigation, with true when it goes.
    using Settle = std::function<void(bool goes)>;

    // Every transition there is; an event in a state it lists nothing for changes nothing.
    static std::span<const Transition> transitions();

    HeldNavigation() = default;
    HeldNavigation(const HeldNavigation&) = delete;
    HeldNavigation& operator=(const HeldNavigation&) = delete;
    ~HeldNavigation() { drop(); }

    // Holds a navigation, dropping any held before it; returns its ticket for the answers that
    // come later.
    std::uint64_t hold(Settle settle);
    // An answer about the navigation `ticket`. False when it changed nothing: that navigation is
    // no longer held, or the event means nothing in its state.
    bool handle(Event event, std::uint64_t ticket);
    // Drops the navigation held now, if any: the page stays.
    void drop();

    State state() const { return state_; }

private:
    void settle(bool goes);

    State state_ = State::none;
    std::uint64_t ticket_ = 0;
    Settle settle_;
};

}  // namespace tavimor::browser::webkit
