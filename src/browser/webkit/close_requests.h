#pragma once
// The requests to close the page, from the engine being asked until the page has agreed to go or
// stays. The engine runs the page's "leave this page?" handlers and emits "close" once the page may
// go; it emits nothing when the user stays. But it also emits "close" when the page has not started
// its question within a short time (engine_quirks.h, pageProcessCaughtUp), and the question still
// comes after it. So a "close" counts once the page's process has caught up with everything sent
// before it and no question came meanwhile; a question that comes after "close" settles the
// requests with the user's answer, since the engine will not emit "close" again.
//
// Every request is settled exactly once: the page agreed, it stays (the user stayed, or a question
// went unanswered), or the controller went first, which counts as staying. A request that comes
// while others wait joins them and hears the same answer. A catch-up that began before the requests
// were settled and asked again is late, and changes nothing.
//
// Free of engine headers: the controller feeds the engine's and the page's events and starts the
// catch-up when told, so that the table is tested without an engine.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace tavimor::browser::webkit {

class CloseRequests {
public:
    enum class State {
        none,           // no close asked
        askingThePage,  // the engine was asked to close: the page's handlers run, or its question shows
        catchingUp,     // the engine said "close": waiting for the page's process to catch up
        askingTheUser,  // the page asked after the engine's "close": the user's answer settles
    };
    enum class Event {
        closeAsked,    // a request to close the page
        engineClosed,  // the engine's "close"
        pageCaughtUp,  // the page's process has handled everything sent to it before the "close"
        pageAsks,      // one of the page's "leave this page?" questions came
        userLeaves,    // one of the page's questions was answered "leave"
        userStays,     // answered "stay", or went unanswered
        dropped,       // the controller goes
    };
    enum class Outcome { pending, goes, stays };
    struct Transition {
        State from;
        Event event;
        State to;
        Outcome outcome;
    };
    // Called once for each request, with true when the page goes.
    using Settle = std::function<void(bool agreed)>;

    // Every transition there is; an event in a state it lists nothing for changes nothing.
    static std::span<const Transition> transitions();

    CloseRequests() = default;
    CloseRequests(const CloseRequests&) = delete;
    CloseRequests& operator=(const CloseRequests&) = delete;
    ~CloseRequests() { drop(); }

    // A request to close; the caller then asks the engine.
    void add(Settle settle);
    // The engine's "close". When it begins the catch-up, the ticket to hand to caughtUp() once the
    // page's process has caught up.
    std::optional<std::uint64_t> engineClosed();
    // The catch-up `ticket` has completed.
    void caughtUp(std::uint64_t ticket);
    // One of the page's "leave this page?" questions came, or was answered (true: leave).
    void pageAsked();
    void answered(bool leave);
    // Every request waiting is settled as staying.
    void drop();

    State state() const { return state_; }

private:
    bool apply(Event event);

    State state_ = State::none;
    // Changes with every transition: a catch-up counts only in the turn that began it.
    std::uint64_t ticket_ = 0;
    std::vector<Settle> waiting_;
};

}  // namespace tavimor::browser::webkit
