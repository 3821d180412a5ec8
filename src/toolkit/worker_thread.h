#pragma once
// A thread of its own for blocking work (tk::runOnWorkerThread in pending.h uses it): each
// platform starts it its own way (platform/*/worker_thread.cpp).

#include <functional>

namespace tavimor::tk {

// Runs `work` on a new thread, which ends when `work` returns; nobody waits for it. `work` must
// not throw. Throws std::system_error when no thread can be started.
void startWorkerThread(std::function<void()> work);

}  // namespace tavimor::tk
