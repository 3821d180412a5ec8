#pragma once
// The program's one hook into its platform's event loop: the GLib main loop on Linux
// (platform/linux/loop_hook.cpp), the thread's message loop on Windows
// (platform/windows/loop_hook.cpp). Pending results, event streams and scoped timers run their
// callbacks through it; nothing else in the program talks to the loop directly.
//
// Everything here is for the thread whose loop runs the program (the calling thread), except
// post(), which any thread may call.

#include <chrono>
#include <functional>
#include <memory>

namespace tavimor::tk {

// Which of the callbacks that are due runs first. `normal` runs ahead of redraws; `idle` after
// whatever else the loop has to do. The Windows loop has no such levels: there everything due runs
// in the order it became due, ahead of redraws.
enum class LoopPriority { high, normal, idle };

namespace loop {

// One callback scheduled on the loop. Opaque: each platform has its own.
struct Call;

// Runs `run` once on the calling thread's loop, `delay` from now (zero or less: on a later loop
// turn, never inside this call). The call belongs to the loop: it is released once `run` has
// returned, or by cancel() before it starts.
Call* schedule(std::chrono::milliseconds delay, LoopPriority priority, std::function<void()> run);

// `run` never starts, and is destroyed here. Only for a call whose `run` has not started: the
// pointer is no longer valid once it has.
void cancel(Call* call);

// A thread's loop, for posting to it from other threads.
class Target;
std::shared_ptr<Target> currentTarget();

// Runs `task` on `target`'s thread at normal priority, and destroys it there. Safe from any thread.
void post(const std::shared_ptr<Target>& target, std::function<void()> task);

// Runs what is due on the calling thread's loop once: waits for something to be due when
// `mayBlock`, returns at once otherwise. Returns whether anything ran. For tests and for
// platforms whose program drives the loop itself.
bool iterate(bool mayBlock);

}  // namespace loop
}  // namespace tavimor::tk
