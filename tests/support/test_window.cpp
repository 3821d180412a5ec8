/*
 * Hosts one widget in a top-level window and passes clicks and key presses on to the X input
 * helpers, which send them through the X server.
 */
#include "support/test_window.h"

#include "support/loop.h"
#include "support/x_input.h"

#include <gtk/gtk.h>

namespace tavimor::testing {

TestWindow::TestWindow(int width, int height)
{
    set_title("tavimor window test");
    set_default_size(width, height);
}

TestWindow::~TestWindow()
{
    // The child is detached before the window goes, so the widget given to show() is released from
    // the window first.
    unset_child();
}

bool TestWindow::show(Gtk::Widget& widget, std::chrono::milliseconds timeout)
{
    set_child(widget);
    present();
    // Besides mapping, the widget must have a width above zero, so it has been given a size before
    // the test goes on.
    return runLoopUntil([&] { return get_mapped() && widget.get_mapped() && widget.get_width() > 0; }, timeout);
}

bool TestWindow::click(Gtk::Widget& widget, double x, double y, int button)
{
    return clickAt(widget, x, y, button);
}

bool TestWindow::pressKeys(const std::vector<std::string>& keys)
{
    // Focus comes first because xdotool key goes to the focused window; if focusing fails, no keys
    // are typed.
    return focusOnX(*this) && typeKeys(keys);
}

void setClipboardText(const std::string& text)
{
    GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
    gdk_clipboard_set_text(clipboard, text.c_str());
}

}  // namespace tavimor::testing
