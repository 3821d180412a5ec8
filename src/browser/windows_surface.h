#pragma once
// The engine's view as the Windows window takes it (BrowserController::surface() on Windows): the
// window gives it a child window of its own to show in, and the bounds to fill there.

#include <windows.h>

namespace tavimor::browser {

class WindowsSurface {
public:
    virtual ~WindowsSurface() = default;
    // Shows the view in `host` (a child window the page made for it), filling `bounds`, in the
    // host's client coordinates. Called again whenever the host's size changes.
    virtual void place(HWND host, const RECT& bounds) = 0;
    // Gives the view the keyboard.
    virtual void focus() = 0;
};

}  // namespace tavimor::browser
