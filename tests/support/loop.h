#pragma once
// Drives the program's loop (toolkit/loop_hook.h) from a test body: run until a condition holds
// or a deadline passes.

#include "toolkit/loop_hook.h"
#include "toolkit/scoped_timer.h"

#include <chrono>
#include <functional>

namespace tavimor::testing {

// Runs the calling thread's loop until `done()` is true or `timeout` has passed. Returns whether
// `done()` became true. Blocks between events, so it never spins.
inline bool runLoopUntil(const std::function<bool()>& done,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool timedOut = false;
    tk::ScopedTimer wake(tk::LoopPriority::high);
    wake.start(timeout, [&timedOut] { timedOut = true; });
    while (!done() && !timedOut && std::chrono::steady_clock::now() < deadline)
        tk::loop::iterate(true);
    return done();
}

// The same for a condition that no event in this process announces (a file another process
// writes, the screen, /proc): a timer wakes the loop every `interval` to look again.
inline bool runLoopPollingUntil(const std::function<bool()>& done,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                std::chrono::milliseconds interval = std::chrono::milliseconds(50))
{
    tk::ScopedTimer look;
    std::function<void()> again = [&] { look.start(interval, again); };
    again();
    return runLoopUntil(done, timeout);
}

// Runs every iteration that is ready now, without blocking.
inline void drainLoop()
{
    while (tk::loop::iterate(false)) {
    }
}

}  // namespace tavimor::testing
