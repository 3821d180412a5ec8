/*
 * Implements the loop posting, worker-thread hand-off and unhandled-error reporting declared in
 * pending.h. runOnThreadThenLoop sends `done` back to the loop of the thread that called it, and
 * the error reporter is one function-local static that the setter swaps and the reporter reads.
 */
#include "toolkit/pending.h"

#include "toolkit/loop_hook.h"
#include "toolkit/worker_thread.h"

#include <iostream>

namespace tavimor::tk {

namespace {

UnhandledErrorReporter& reporter()
{
    static UnhandledErrorReporter current = [](const std::string& message) {
        std::cerr << "Unhandled asynchronous error: " << message << std::endl;
    };
    return current;
}

}  // namespace

void postToLoop(std::function<void()> task)
{
    // Default priority: a resumed sequence runs before redraws and idle work, in posting order.
    loop::schedule(std::chrono::milliseconds(0), LoopPriority::normal, std::move(task));
}

void detail::runOnThreadThenLoop(std::function<void()> work, std::function<void()> done)
{
    // The target is captured here, on the calling thread, so `done` goes back to that thread's
    // loop and not the worker's.
    startWorkerThread([target = loop::currentTarget(), work = std::move(work), done = std::move(done)]() mutable {
        work();
        // `done` runs, and is destroyed, on the loop.
        loop::post(target, std::move(done));
    });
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
    // Passing an empty function to setUnhandledErrorReporter makes errors drop silently.
    if (reporter())
        reporter()(message);
}

}  // namespace tavimor::tk
