#pragma once
// Code that runs later on the program's loop (loop_hook.h), owned by the object whose code it runs.
//
// This is how the program runs anything later: a ScopedTimer (one callback at a time: a delay, a
// deadline, the next loop turn) or ScopedPosts (any number of callbacks in flight) is a member of
// the object whose code the callback runs, so a callback never runs once that object is gone.
// Waiting on a pending result is a member coroutine of an AsyncOwner instead (pending.h).

#include "toolkit/loop_hook.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>

namespace tavimor::tk {

// One callback due later. A callback may cancel, restart or destroy its own timer.
class ScopedTimer {
public:
    // `priority`: what the callback runs ahead of or after (the default runs ahead of redraws).
    explicit ScopedTimer(LoopPriority priority = LoopPriority::normal) : priority_(priority) {}
    ~ScopedTimer() { cancel(); }
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;

    // Runs `callback` once, `delay` from now (zero: on the next loop turn), in place of whatever
    // was due before.
    void start(std::chrono::milliseconds delay, std::function<void()> callback);
    // Runs the callback given last to start(), `delay` from now, in place of whatever was due.
    void restart(std::chrono::milliseconds delay);
    // Nothing runs until the next start().
    void cancel();
    // Whether a callback is due.
    bool active() const { return call_ != nullptr; }

private:
    void fire();

    LoopPriority priority_;
    loop::Call* call_ = nullptr;
    // Shared with a run in progress, so that a callback that replaces or destroys its own timer
    // finishes with the function it started as.
    std::shared_ptr<std::function<void()>> callback_;
};

// Callbacks for the next loop turns, any number in flight at once, in posting order; all that have
// not run yet are dropped when the scope is destroyed or cancelled.
class ScopedPosts {
public:
    explicit ScopedPosts(LoopPriority priority = LoopPriority::normal) : priority_(priority) {}
    ~ScopedPosts() { cancelAll(); }
    ScopedPosts(const ScopedPosts&) = delete;
    ScopedPosts& operator=(const ScopedPosts&) = delete;

    void post(std::function<void()> task);
    void cancelAll();
    // How many posted callbacks have not run yet.
    std::size_t inFlight() const { return posts_.size(); }

private:
    LoopPriority priority_;
    std::list<loop::Call*> posts_;
};

}  // namespace tavimor::tk
