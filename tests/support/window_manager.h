#pragma once
// A real window manager on the test display, for what only a window manager does: putting a window
// full screen and back. The other tests run without one. It is started by the constructor and
// stopped when destroyed; windows it managed stay on the display.

#include "support/child_process.h"

#include <chrono>
#include <memory>

namespace tavimor::testing {

class WindowManager {
public:
    // Starts the window manager and waits until it has taken charge of the display.
    explicit WindowManager(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Whether it took charge before the deadline and is still running.
    bool running() const;

private:
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};

}  // namespace tavimor::testing
