// Worker threads on Linux: std::thread, detached.
#include "toolkit/worker_thread.h"

#include <thread>
#include <utility>

namespace tavimor::tk {

void startWorkerThread(std::function<void()> work)
{
    std::thread(std::move(work)).detach();
}

}  // namespace tavimor::tk
