#pragma once
// Drives the GLib main loop from a test body: run until a condition holds or a deadline passes.

#include <glib.h>

#include <chrono>
#include <functional>

namespace tavimor::testing {

// Iterates the thread-default main context until `done()` is true or `timeout` has passed.
// Returns whether `done()` became true. Blocks in poll between events, so it never spins.
inline bool runLoopUntil(const std::function<bool()>& done,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    GMainContext* context = g_main_context_default();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool timedOut = false;
    guint timer = g_timeout_add_full(
        G_PRIORITY_HIGH, static_cast<guint>(timeout.count()),
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timedOut, nullptr);
    while (!done() && !timedOut && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(context, TRUE);
    if (!timedOut)
        g_source_remove(timer);
    return done();
}

// The same for a condition that no event in this process announces (a file another process
// writes, the screen, /proc): a timer wakes the loop every `interval` to look again.
inline bool runLoopPollingUntil(const std::function<bool()>& done,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                std::chrono::milliseconds interval = std::chrono::milliseconds(50))
{
    const guint look = g_timeout_add(static_cast<guint>(interval.count()),
                                     [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    const bool result = runLoopUntil(done, timeout);
    g_source_remove(look);
    return result;
}

// Runs every iteration that is ready now, without blocking.
inline void drainLoop()
{
    while (g_main_context_iteration(g_main_context_default(), FALSE)) {
    }
}

}  // namespace tavimor::testing
