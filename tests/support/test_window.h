#pragma once
// A real top-level window for window tests, and real input on the X display.

#include <gtkmm/window.h>

#include <chrono>
#include <string>
#include <vector>

namespace tavimor::testing {

// A window of a fixed size that hosts one widget. It is shown by show() and waits until mapped.
class TestWindow : public Gtk::Window {
public:
    explicit TestWindow(int width = 800, int height = 600);
    ~TestWindow() override;

    // Makes `widget` the window's child, presents the window and waits until it is on screen.
    // Returns whether it got there before the deadline.
    bool show(Gtk::Widget& widget, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // A click at (x, y) in `widget`'s own coordinates (button 1: left, 2: middle, 3: right), sent
    // through the X server (xdotool), so that the target sees a real user gesture. Returns whether
    // xdotool ran successfully.
    bool click(Gtk::Widget& widget, double x, double y, int button = 1);

    // Gives this window the X input focus and presses each key combination in turn ("F5",
    // "ctrl+shift+r", "alt+Left"), through the X server as a user's keyboard would. Returns
    // whether xdotool ran successfully; the keys' effect arrives later, on the loop.
    bool pressKeys(const std::vector<std::string>& keys);
};

// Puts `text` on the display's clipboard, owned by this process, as a user's copy would.
void setClipboardText(const std::string& text);

}  // namespace tavimor::testing
