#pragma once
// Where a navigation away from the site stands, from the user starting it until it goes or the page
// stays. The engine does not run the page's "leave this page?" handlers for a navigation to another
// site (engine_quirks.h, skipsBeforeUnload). So a navigation toward another site that the user
// started is noted when the engine asks whether it may start, and held at its response (the one
// point where the engine says whether it is the main frame's) until the page's own handlers have
// run and, if the page asks to stay, the user has answered. However it ends, the held navigation
// is settled exactly once: it goes, or it is dropped and the page stays. Another navigation
// starting, the page's process ending and the controller going all drop it; an answer that arrives
// for a navigation no longer held changes nothing.
//
// A navigation may be noted while another is held (a second click before the page has answered,
// or a link in a frame): the note outlives the held navigation, so that the next response toward
// another site is held in turn. A note is spent when a page commits, when the navigation fails and
// when the user has agreed to leave through the page's own question (the engine asked the page
// itself), so that nobody is asked twice.
//
// Free of engine headers: the controller hands in how to settle the engine's decision, so that the
// table is tested without an engine.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace tavimor::browser::webkit {

class NavigationAway {
public:
    enum class State {
        none,                    // nothing noted or held
        noted,                   // the user started a navigation toward another site
        askingThePage,           // one held while the page's handlers run
        askingTheUser,           // one held while the user is asked
        askingThePageNextNoted,  // one held while the page's handlers run, and another noted
        askingTheUserNextNoted,  // one held while the user is asked, and another noted
    };
    enum class Event {
        noted,           // the user started a navigation toward another site
        responseHeld,    // a response toward another site is held; one held before is dropped
        noteSpent,       // a page committed, the navigation failed, or the user agreed to leave
        dropped,         // another navigation started, the page's process ended, or the controller goes
        pageLetsGo,      // the page does not ask to stay, or there is nobody to ask
        pageAsksToStay,  // it asks, and the user is asked
        userLeaves,      // the user chose to leave
        userStays,       // the user chose to stay, or the question went unanswered
    };
    // What becomes of the navigation held when the event comes.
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

    NavigationAway() = default;
    NavigationAway(const NavigationAway&) = delete;
    NavigationAway& operator=(const NavigationAway&) = delete;
    ~NavigationAway() { drop(); }

    // The user started a navigation toward another site.
    void note();
    // Holds the navigation whose response came, when one was noted (the note is spent), dropping
    // any held before it; its ticket for the answers that come later. Nothing when none was noted.
    std::optional<std::uint64_t> hold(Settle settle);
    // A page committed, the navigation failed, or the user agreed to leave: the note is spent.
    void spendNote();
    // An answer about the navigation `ticket`. False when it changed nothing: that navigation is
    // no longer held, or the event means nothing in its state.
    bool handle(Event event, std::uint64_t ticket);
    // Drops the navigation held now, if any: the page stays. A note stays.
    void drop();

    State state() const { return state_; }
    bool noted() const;
    bool asksTheUser() const { return state_ == State::askingTheUser || state_ == State::askingTheUserNextNoted; }

private:
    const Transition* find(Event event) const;
    // Moves to the transition's state; the settle of the navigation it ends, if it ends one.
    Settle enter(const Transition& transition);
    bool apply(Event event);

    State state_ = State::none;
    std::uint64_t ticket_ = 0;
    Settle settle_;
};

}  // namespace tavimor::browser::webkit
