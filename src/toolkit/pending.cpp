#include "toolkit/pending.h"

#include <glib.h>

#include <iostream>
#include <thread>

namespace tavimor::tk {

namespace {

UnhandledErrorReporter& reporter()
{
    static UnhandledErrorReporter current = [](const std::string& message) {
        std::cerr << "Unhandled asynchronous error: " << message << std::endl;
    };
    return current;
}

gboolean runPosted(gpointer data)
{
    auto* task = static_cast<std::function<void()>*>(data);
    (*task)();
    return G_SOURCE_REMOVE;
}

void deletePosted(gpointer data)
{
    delete static_cast<std::function<void()>*>(data);
}

}  // namespace

namespace {

void postTo(GMainContext* context, std::function<void()> task)
{
    GSource* source = g_idle_source_new();
    // Default priority: a resumed sequence runs before redraws and idle work, in posting order.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runPosted, new std::function<void()>(std::move(task)), deletePosted);
    g_source_set_static_name(source, "tavimor-pending");
    g_source_attach(source, context);
    g_source_unref(source);
}

}  // namespace

void postToLoop(std::function<void()> task)
{
    GMainContext* context = g_main_context_ref_thread_default();
    postTo(context, std::move(task));
    g_main_context_unref(context);
}

void detail::runOnThreadThenLoop(std::function<void()> work, std::function<void()> done)
{
    GMainContext* context = g_main_context_ref_thread_default();
    std::thread([context, work = std::move(work), done = std::move(done)]() mutable {
        work();
        // Attaching a source is safe from any thread; `done` runs, and is destroyed, on the loop.
        postTo(context, std::move(done));
        g_main_context_unref(context);
    }).detach();
}

UnhandledErrorReporter setUnhandledErrorReporter(UnhandledErrorReporter next)
{
    return std::exchange(reporter(), std::move(next));
}

void reportUnhandledError(std::exception_ptr error)
{
    std::string message;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "unknown error";
    }
    if (reporter())
        reporter()(message);
}

}  // namespace tavimor::tk
