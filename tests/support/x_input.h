#pragma once
// Real input on the X display, as a user's mouse and keyboard give it: requests to the X server
// through xdotool, so GTK's own focus, grab and modality rules decide what they reach.

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace tavimor::testing {

// The X window of `window`'s surface; 0 before it is realised.
unsigned long xidOf(Gtk::Window& window);

// Runs a short command to completion and returns whether it succeeded; its output goes to `out`.
// Synchronous on purpose: xdotool only writes requests to the X server and exits at once; their
// effect arrives later as events, which the caller waits for on the loop.
bool runCommand(const std::vector<std::string>& command, std::string* out = nullptr);

// Runs a command to completion while the main loop keeps running, so that this process handles
// the input the command sends as it arrives, as a person's program would.
bool runCommandWhileLooping(const std::vector<std::string>& command,
                            std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The point (px, py) of `widget`, in its window's X surface (which includes any client-side
// decoration around the window's child).
bool pointInSurface(Gtk::Widget& widget, double px, double py, int& x, int& y);
bool centreInSurface(Gtk::Widget& widget, int& x, int& y);

// A click at (px, py) in `widget`'s own coordinates (its centre without them), wherever the
// pointer lands: if another window covers that spot, that window gets the click, as it would for
// a person. Button 1 is the left, 2 the middle, 3 the right one. A widget in a popover (a menu)
// is clicked in the popover's own surface.
bool clickAt(Gtk::Widget& widget, double px, double py, int button = 1);
bool clickAt(Gtk::Widget& widget);

// Asks `window` to close as a window manager's close button does (a WM_DELETE_WINDOW message).
// Returns whether the message was sent.
bool requestClose(Gtk::Window& window);

// What the X server shows of `widget` now, as a person sees it: its pixels in its window's surface,
// row by row, each 0xRRGGBB; only its top left `width` x `height` when those are given (a small
// region is read quickly enough to watch for a change). Empty when the widget is not on screen.
// (A web view's own snapshot can leave out what the engine paints over the page, such as
// spelling markers.)
struct ScreenImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
ScreenImage captureOnScreen(Gtk::Widget& widget, int width = 0, int height = 0);

// Gives `window` the X input focus; returns once the X server reports it there. There is no
// window manager on the test display: the window takes the focus itself.
bool focusOnX(Gtk::Window& window);

// Presses each key combination in turn ("F5", "ctrl+shift+r", "Escape"), with the modifiers that
// happen to be held cleared when `clearModifiers` is set.
bool typeKeys(const std::vector<std::string>& keys, bool clearModifiers = false);

}  // namespace tavimor::testing
