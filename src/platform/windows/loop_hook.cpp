// The loop hook on the Win32 message loop. Each thread that schedules calls gets a message-only
// window of its own: a call due on the next turn is a message posted to it, a call due later a
// timer of it. Modal loops (a dialog, moving the window) dispatch its messages too, so nothing
// waits for them to end. The message queue has no priorities of its own: posted messages run in
// the order they were posted, before timers and painting.
#include "toolkit/loop_hook.h"

#include "platform/windows/window_messages.h"

#include <windows.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace tavimor::tk::loop {

struct Call {
    std::function<void()> run;
    // Set by cancel() for a posted call: its message still comes, and only frees it.
    bool cancelled = false;
    // A timer's id, 0 for a posted call.
    UINT_PTR timer = 0;
};

class Target {
public:
    explicit Target(HWND window) : window_(window) {}
    HWND window() const { return window_; }

private:
    HWND window_;
};

namespace {

constexpr UINT kRunMessage = WM_APP + 0x51;
constexpr wchar_t kWindowClass[] = L"TavimorLoopHook";

class ThreadLoop {
public:
    ThreadLoop()
    {
        static const ATOM registered = [] {
            WNDCLASSEXW windowClass{};
            windowClass.cbSize = sizeof(windowClass);
            windowClass.lpfnWndProc = &ThreadLoop::procedure;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.lpszClassName = kWindowClass;
            return RegisterClassExW(&windowClass);
        }();
        (void)registered;
        window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~ThreadLoop()
    {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
        for (auto& [id, call] : timers_)
            delete call;
    }
    ThreadLoop(const ThreadLoop&) = delete;
    ThreadLoop& operator=(const ThreadLoop&) = delete;

    HWND window() const { return window_; }

    Call* startTimer(std::chrono::milliseconds delay, std::function<void()> run)
    {
        auto* call = new Call{std::move(run), false, nextTimer_++};
        timers_.emplace(call->timer, call);
        const auto ms = std::clamp<std::chrono::milliseconds::rep>(delay.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
        SetTimer(window_, call->timer, static_cast<UINT>(ms), nullptr);
        return call;
    }

    void stopTimer(Call* call)
    {
        KillTimer(window_, call->timer);
        // A WM_TIMER already taken from the queue finds no call under its id, and does nothing.
        timers_.erase(call->timer);
        delete call;
    }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == kRunMessage) {
            auto* call = reinterpret_cast<Call*>(lParam);
            if (!call->cancelled)
                call->run();
            delete call;
            return 0;
        }
        if (message == WM_TIMER) {
            auto* self = reinterpret_cast<ThreadLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            if (self)
                self->fire(wParam);
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    void fire(UINT_PTR id)
    {
        const auto found = timers_.find(id);
        if (found == timers_.end())
            return;
        Call* call = found->second;
        KillTimer(window_, id);
        timers_.erase(found);
        call->run();
        delete call;
    }

    HWND window_ = nullptr;
    std::unordered_map<UINT_PTR, Call*> timers_;
    UINT_PTR nextTimer_ = 1;
};

ThreadLoop& threadLoop()
{
    thread_local ThreadLoop loop;
    return loop;
}

void postCall(HWND window, Call* call)
{
    if (!PostMessageW(window, kRunMessage, 0, reinterpret_cast<LPARAM>(call)))
        delete call;  // the loop's window is gone, and with it the loop
}

}  // namespace

Call* schedule(std::chrono::milliseconds delay, LoopPriority /*priority*/, std::function<void()> run)
{
    ThreadLoop& loop = threadLoop();
    if (delay.count() > 0)
        return loop.startTimer(delay, std::move(run));
    auto* call = new Call{std::move(run)};
    postCall(loop.window(), call);
    return call;
}

void cancel(Call* call)
{
    if (!call)
        return;
    if (call->timer != 0) {
        threadLoop().stopTimer(call);
        return;
    }
    call->cancelled = true;
    call->run = nullptr;
}

std::shared_ptr<Target> currentTarget()
{
    return std::make_shared<Target>(threadLoop().window());
}

void post(const std::shared_ptr<Target>& target, std::function<void()> task)
{
    postCall(target->window(), new Call{std::move(task)});
}

bool iterate(bool mayBlock)
{
    threadLoop();  // the thread's window exists before waiting on its messages
    MSG message;
    if (mayBlock) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0)
                PostQuitMessage(static_cast<int>(message.wParam));  // for the loop that ends on it
            return false;
        }
    } else if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        return false;
    }
    if (message.hwnd && platform::isKeyOrMouseButton(message.message)) {
        const HWND root = GetAncestor(message.hwnd, GA_ROOT);
        if (root && GetPropW(root, platform::kPreTranslateProperty) &&
            SendMessageW(root, platform::preTranslateMessage(), 0, reinterpret_cast<LPARAM>(&message)))
            return true;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
    return true;
}

}  // namespace tavimor::tk::loop
