/*
 * Turns widget coordinates into X window coordinates and drives the X server to click, focus,
 * type, ask a window to close and read back pixels on screen. A point is mapped into the widget's
 * native or top-level window, shifted by that native's surface transform (the offset of its
 * contents inside the X surface), and rounded to whole pixels. External commands run either
 * blocking, through runCommand, or while the GLib main loop keeps running, through
 * runCommandWhileLooping, so this process goes on handling its own events meanwhile.
 */
#include "support/x_input.h"

#include "support/loop.h"

#include <gdk/x11/gdkx.h>
#include <gio/gio.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace tavimor::testing {

namespace {

// Returns 0 when the native has no surface yet or is not on X11; callers treat 0 as failure.
unsigned long xidOf(GtkNative* native)
{
    GdkSurface* surface = gtk_native_get_surface(native);
    if (!surface || !GDK_IS_X11_SURFACE(surface))
        return 0;
    return gdk_x11_surface_get_xid(surface);
}

// The point in the X surface of the widget's own native: its window, or a popover (a menu) that
// has a surface of its own.
bool pointInNative(Gtk::Widget& widget, double px, double py, GtkNative*& native, int& x, int& y)
{
    native = gtk_widget_get_native(widget.gobj());
    if (!native)
        return false;
    graphene_point_t in{static_cast<float>(px), static_cast<float>(py)};
    graphene_point_t out{};
    if (!gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(native), &in, &out))
        return false;
    double offsetX = 0, offsetY = 0;
    gtk_native_get_surface_transform(native, &offsetX, &offsetY);
    // For a point at (10.4, 20.6) in the native with a surface offset of (12, 12): 22.4 rounds to
    // 22 and 32.6 rounds to 33.
    x = static_cast<int>(std::lround(out.x + offsetX));
    y = static_cast<int>(std::lround(out.y + offsetY));
    return true;
}

}  // namespace

unsigned long xidOf(Gtk::Window& window)
{
    return xidOf(GTK_NATIVE(window.gobj()));
}

bool runCommand(const std::vector<std::string>& command, std::string* out)
{
    // g_spawn_sync takes mutable char*, so argv points into a copy rather than into the caller's
    // strings.
    std::vector<std::string> copy = command;
    std::vector<char*> argv;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    gchar* standardOutput = nullptr;
    gchar* standardError = nullptr;
    gint status = 0;
    GError* error = nullptr;
    const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                  &standardOutput, &standardError, &status, &error);
    // Success needs both: the program started, and it exited with status 0. On failure, the GLib
    // error and the program's standard error are printed.
    const bool ok = ran && g_spawn_check_wait_status(status, nullptr);
    if (!ok)
        std::fprintf(stderr, "%s failed: %s %s\n", command.front().c_str(), error ? error->message : "",
                     standardError ? standardError : "");
    // `out` is filled on failure as well, with whatever the program printed, or with an empty
    // string.
    if (out)
        *out = standardOutput ? standardOutput : "";
    g_clear_error(&error);
    g_free(standardOutput);
    g_free(standardError);
    return ok;
}

bool runCommandWhileLooping(const std::vector<std::string>& command, std::chrono::milliseconds timeout)
{
    std::vector<const char*> argv;
    for (const auto& a : command)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_NONE, &error);
    if (!process) {
        std::fprintf(stderr, "%s failed to start: %s\n", command.front().c_str(), error ? error->message : "");
        g_clear_error(&error);
        return false;
    }
    struct Outcome {
        bool done = false;
        bool ok = false;
    };
    auto outcome = std::make_shared<Outcome>();
    // The callback keeps the outcome alive even if the wait below gives up first.
    g_subprocess_wait_check_async(
        process, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // This heap-allocated shared_ptr is the callback's own reference; it is freed here
            // once the result is stored.
            auto* held = static_cast<std::shared_ptr<Outcome>*>(data);
            (*held)->ok = g_subprocess_wait_check_finish(G_SUBPROCESS(source), result, nullptr);
            (*held)->done = true;
            delete held;
        },
        new std::shared_ptr<Outcome>(outcome));
    // The main loop keeps running during the wait. On timeout, false is returned and the child
    // process keeps running.
    const bool finished = runLoopUntil([&] { return outcome->done; }, timeout);
    g_object_unref(process);
    return finished && outcome->ok;
}

bool pointInSurface(Gtk::Widget& widget, double px, double py, int& x, int& y)
{
    // This always maps into the top-level window's surface; unlike pointInNative, it does not use
    // a popover's own surface.
    auto* window = dynamic_cast<Gtk::Window*>(widget.get_root());
    if (!window)
        return false;
    graphene_point_t in{static_cast<float>(px), static_cast<float>(py)};
    graphene_point_t out{};
    if (!gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(window->gobj()), &in, &out))
        return false;
    double offsetX = 0, offsetY = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window->gobj()), &offsetX, &offsetY);
    x = static_cast<int>(std::lround(out.x + offsetX));
    y = static_cast<int>(std::lround(out.y + offsetY));
    return true;
}

bool centreInSurface(Gtk::Widget& widget, int& x, int& y)
{
    // For a 100×40 widget, this is the point (50, 20).
    return pointInSurface(widget, widget.get_width() / 2.0, widget.get_height() / 2.0, x, y);
}

bool clickAt(Gtk::Widget& widget, double px, double py, int button)
{
    int x = 0, y = 0;
    GtkNative* native = nullptr;
    if (!pointInNative(widget, px, py, native, x, y))
        return false;
    const unsigned long xid = xidOf(native);
    // No X window id (the native has no surface yet, or is not on X11) means no click is sent.
    if (!xid)
        return false;
    // No --sync: it waits for the pointer to move, and never returns when it is already there.
    // The X server handles the move before the click, as they come on one connection.
    return runCommand({"xdotool", "mousemove", "--window", std::to_string(xid), std::to_string(x),
                       std::to_string(y), "click", std::to_string(button)});
}

bool clickAt(Gtk::Widget& widget)
{
    return clickAt(widget, widget.get_width() / 2.0, widget.get_height() / 2.0);
}

bool requestClose(Gtk::Window& window)
{
    // Sends WM_DELETE_WINDOW straight to the window, as a window manager does for a close button,
    // so this works without one running. The result only tells whether the event was sent, not
    // whether the window closed.
    const unsigned long xid = xidOf(window);
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window.gobj()));
    if (!xid || !GDK_IS_X11_DISPLAY(display))
        return false;
    Display* x = gdk_x11_display_get_xdisplay(display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(gdk_x11_get_xatom_by_name_for_display(display, "WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(x, xid, False, NoEventMask, &event);
    XFlush(x);
    return sent != 0;
}

ScreenImage captureOnScreen(Gtk::Widget& widget, int width, int height)
{
    ScreenImage image;
    auto* window = dynamic_cast<Gtk::Window*>(widget.get_root());
    int left = 0, top = 0;
    // A requested size is clipped to the widget's size, and zero or less means the whole widget:
    // asking for width 500 on a 300-wide widget captures 300.
    width = width > 0 ? std::min(width, widget.get_width()) : widget.get_width();
    height = height > 0 ? std::min(height, widget.get_height()) : widget.get_height();
    if (!window || width <= 0 || height <= 0 || !pointInSurface(widget, 0, 0, left, top))
        return image;
    const unsigned long xid = xidOf(*window);
    GdkDisplay* display = gtk_widget_get_display(widget.gobj());
    if (!xid || !GDK_IS_X11_DISPLAY(display))
        return image;
    Display* x = gdk_x11_display_get_xdisplay(display);
    // The test display is a 24-bit TrueColor screen: each pixel value is 0xRRGGBB.
    XImage* shown = XGetImage(x, xid, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!shown)
        return image;
    image.width = width;
    image.height = height;
    image.pixels.reserve(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            image.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(shown, column, row)) & 0xffffffu);
    XDestroyImage(shown);
    return image;
}

bool focusOnX(Gtk::Window& window)
{
    const unsigned long xid = xidOf(window);
    // --sync makes xdotool wait until the focus has actually moved.
    return xid && runCommand({"xdotool", "windowfocus", "--sync", std::to_string(xid)});
}

bool typeKeys(const std::vector<std::string>& keys, bool clearModifiers)
{
    std::vector<std::string> command{"xdotool", "key"};
    // With --clearmodifiers, xdotool releases any modifier keys already held before typing and
    // restores them afterwards.
    if (clearModifiers)
        command.push_back("--clearmodifiers");
    command.insert(command.end(), keys.begin(), keys.end());
    return runCommand(command);
}

}  // namespace tavimor::testing
