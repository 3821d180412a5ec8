#include "toolkit/scoped_timer.h"

#include <algorithm>
#include <utility>

namespace tavimor::tk {

namespace {

GSource* attach(GSource* source, int priority, GSourceFunc run, gpointer data, GDestroyNotify destroy)
{
    g_source_set_priority(source, priority);
    g_source_set_callback(source, run, data, destroy);
    g_source_set_static_name(source, "tavimor-later");
    GMainContext* context = g_main_context_ref_thread_default();
    g_source_attach(source, context);
    g_main_context_unref(context);
    return source;  // the caller's reference
}

void destroy(GSource* source)
{
    g_source_destroy(source);
    g_source_unref(source);
}

}  // namespace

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
    const auto ms = static_cast<guint>(std::max<std::chrono::milliseconds::rep>(delay.count(), 0));
    source_ = attach(g_timeout_source_new(ms), priority_, &ScopedTimer::fire, this, nullptr);
}

void ScopedTimer::cancel()
{
    if (source_)
        destroy(std::exchange(source_, nullptr));
}

gboolean ScopedTimer::fire(gpointer data)
{
    auto* timer = static_cast<ScopedTimer*>(data);
    // No longer due before the callback runs: it may start the timer again or destroy it.
    g_source_unref(std::exchange(timer->source_, nullptr));
    const auto callback = timer->callback_;
    (*callback)();
    return G_SOURCE_REMOVE;
}

struct ScopedPosts::Post {
    ScopedPosts* owner;
    std::list<GSource*>::iterator entry;
    std::function<void()> task;
};

void ScopedPosts::post(std::function<void()> task)
{
    auto* post = new Post{this, {}, std::move(task)};
    GSource* source = attach(g_idle_source_new(), priority_, &ScopedPosts::run, post,
                             [](gpointer data) { delete static_cast<Post*>(data); });
    post->entry = posts_.insert(posts_.end(), source);
}

void ScopedPosts::cancelAll()
{
    for (GSource* source : std::exchange(posts_, {}))
        destroy(source);
}

gboolean ScopedPosts::run(gpointer data)
{
    auto* post = static_cast<Post*>(data);
    // Out of the scope first: the task may destroy the scope. The post itself lives until the
    // source is done with it, after this returns.
    g_source_unref(*post->entry);
    post->owner->posts_.erase(post->entry);
    post->task();
    return G_SOURCE_REMOVE;
}

}  // namespace tavimor::tk
