// The loop hook on the GLib main loop: each call is a GSource on the calling thread's
// thread-default main context.
#include "toolkit/loop_hook.h"

#include <glib.h>

#include <algorithm>
#include <utility>

namespace tavimor::tk::loop {

struct Call {
    GSource* source = nullptr;
    std::function<void()> run;
};

class Target {
public:
    explicit Target(GMainContext* context) : context_(g_main_context_ref(context)) {}
    ~Target() { g_main_context_unref(context_); }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    GMainContext* context() const { return context_; }

private:
    GMainContext* context_;
};

namespace {

int glibPriority(LoopPriority priority)
{
    switch (priority) {
    case LoopPriority::high: return G_PRIORITY_HIGH;
    case LoopPriority::normal: return G_PRIORITY_DEFAULT;
    case LoopPriority::idle: return G_PRIORITY_DEFAULT_IDLE;
    }
    return G_PRIORITY_DEFAULT;
}

gboolean runCall(gpointer data)
{
    static_cast<Call*>(data)->run();
    return G_SOURCE_REMOVE;
}

void deleteCall(gpointer data)
{
    delete static_cast<Call*>(data);
}

// Attaches a call to `context`. The context holds the only reference to its source: removing the
// source (after it ran, or when cancelled) frees it and, through deleteCall, the call.
Call* attach(GMainContext* context, std::chrono::milliseconds delay, LoopPriority priority, std::function<void()> run)
{
    auto* call = new Call{nullptr, std::move(run)};
    const auto ms = std::max<std::chrono::milliseconds::rep>(delay.count(), 0);
    GSource* source = ms == 0 ? g_idle_source_new() : g_timeout_source_new(static_cast<guint>(ms));
    g_source_set_priority(source, glibPriority(priority));
    g_source_set_callback(source, runCall, call, deleteCall);
    g_source_set_static_name(source, "tavimor-loop");
    call->source = source;
    g_source_attach(source, context);
    g_source_unref(source);
    return call;
}

}  // namespace

Call* schedule(std::chrono::milliseconds delay, LoopPriority priority, std::function<void()> run)
{
    GMainContext* context = g_main_context_ref_thread_default();
    Call* call = attach(context, delay, priority, std::move(run));
    g_main_context_unref(context);
    return call;
}

void cancel(Call* call)
{
    if (call)
        g_source_destroy(call->source);
}

std::shared_ptr<Target> currentTarget()
{
    GMainContext* context = g_main_context_ref_thread_default();
    auto target = std::make_shared<Target>(context);
    g_main_context_unref(context);
    return target;
}

void post(const std::shared_ptr<Target>& target, std::function<void()> task)
{
    // Attaching a source is safe from any thread; the task runs, and is destroyed, on the loop.
    attach(target->context(), std::chrono::milliseconds(0), LoopPriority::normal, std::move(task));
}

bool iterate(bool mayBlock)
{
    GMainContext* context = g_main_context_ref_thread_default();
    const bool ran = g_main_context_iteration(context, mayBlock);
    g_main_context_unref(context);
    return ran;
}

}  // namespace tavimor::tk::loop
