// Worker threads on Windows: the system's own threads (_beginthreadex), not std::thread.
//
// MinGW-w64's POSIX threads library (winpthreads, under std::thread there) keeps a record per
// thread and hands records back out for new threads. A thread whose function has returned before
// it was detached (quick work, a busy machine) is still ending when detach() recycles its record;
// its own end-of-thread step then finds the record in its thread slot, now the next thread's, and
// clears it, and that next thread ends without running its function: its result never completes.
// Seen under Wine: a worker's result lost about once in fifty runs of a test that starts two in a
// row, and every time when a thread whose end is slow is detached after its function returned. The
// fault is the library's, so Windows has it too. The system's threads keep no such record.
#include "toolkit/worker_thread.h"

#include <windows.h>

#include <process.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

namespace tavimor::tk {

namespace {

unsigned __stdcall runWork(void* argument) noexcept
{
    const std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(argument));
    (*work)();
    return 0;
}

}  // namespace

void startWorkerThread(std::function<void()> work)
{
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    const uintptr_t thread = _beginthreadex(nullptr, 0, &runWork, owned.get(), 0, nullptr);
    if (thread == 0)
        throw std::system_error(errno, std::generic_category(), "cannot start a worker thread");
    owned.release();  // the thread owns it now
    CloseHandle(reinterpret_cast<HANDLE>(thread));
}

}  // namespace tavimor::tk
