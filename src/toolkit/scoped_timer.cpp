#include "toolkit/scoped_timer.h"

#include <utility>

namespace tavimor::tk {

void ScopedTimer::start(std::chrono::milliseconds delay, std::function<void()> callback)
{
    callback_ = std::make_shared<std::function<void()>>(std::move(callback));
    restart(delay);
}

void ScopedTimer::restart(std::chrono::milliseconds delay)
{
    cancel();
    if (!callback_)
        return;
    call_ = loop::schedule(delay, priority_, [this] { fire(); });
}

void ScopedTimer::cancel()
{
    if (call_)
        loop::cancel(std::exchange(call_, nullptr));
}

void ScopedTimer::fire()
{
    // No longer due before the callback runs: it may start the timer again or destroy it.
    call_ = nullptr;
    const auto callback = callback_;
    (*callback)();
}

void ScopedPosts::post(std::function<void()> task)
{
    const auto entry = posts_.insert(posts_.end(), nullptr);
    *entry = loop::schedule(std::chrono::milliseconds(0), priority_, [this, entry, task = std::move(task)] {
        // Out of the scope first: the task may destroy the scope. The task itself lives until the
        // loop is done with the call, after this returns.
        posts_.erase(entry);
        task();
    });
}

void ScopedPosts::cancelAll()
{
    for (loop::Call* call : std::exchange(posts_, {}))
        loop::cancel(call);
}

}  // namespace tavimor::tk
