#include "support/test_window.h"

#include "support/loop.h"

#include <gdk/x11/gdkx.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace tavimor::testing {

namespace {

unsigned long xidOf(Gtk::Window& window)
{
    GtkNative* native = GTK_NATIVE(window.gobj());
    GdkSurface* surface = gtk_native_get_surface(native);
    if (!surface || !GDK_IS_X11_SURFACE(surface))
        return 0;
    return gdk_x11_surface_get_xid(surface);
}

bool runXdotool(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    std::vector<std::string> all{"xdotool"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    gint status = 0;
    GError* error = nullptr;
    gchar* errors = nullptr;
    // Synchronous on purpose: xdotool only writes requests to the X server and exits at once;
    // their effect arrives later as events, which the caller waits for on the loop.
    bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                            &errors, &status, &error);
    if (!ran || !g_spawn_check_wait_status(status, nullptr)) {
        std::fprintf(stderr, "xdotool failed: %s %s\n", error ? error->message : "", errors ? errors : "");
        g_clear_error(&error);
        g_free(errors);
        return false;
    }
    g_free(errors);
    return true;
}

}  // namespace

TestWindow::TestWindow(int width, int height)
{
    set_title("tavimor window test");
    set_default_size(width, height);
}

TestWindow::~TestWindow()
{
    unset_child();
}

bool TestWindow::show(Gtk::Widget& widget, std::chrono::milliseconds timeout)
{
    set_child(widget);
    present();
    return runLoopUntil([&] { return get_mapped() && widget.get_mapped() && widget.get_width() > 0; }, timeout);
}

bool TestWindow::click(Gtk::Widget& widget, double x, double y)
{
    // Widget coordinates -> coordinates in the window's X surface (which includes any client-side
    // decoration around the child).
    graphene_point_t in{static_cast<float>(x), static_cast<float>(y)};
    graphene_point_t out{};
    if (!gtk_widget_compute_point(widget.gobj(), GTK_WIDGET(gobj()), &in, &out))
        return false;
    double offsetX = 0, offsetY = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(gobj()), &offsetX, &offsetY);
    unsigned long xid = xidOf(*this);
    if (!xid)
        return false;
    // No --sync: it waits for the pointer to move and stalls when it is already there. The X
    // server handles the move and the click in order anyway.
    return runXdotool({"mousemove", "--window", std::to_string(xid),
                       std::to_string(static_cast<int>(std::lround(out.x + offsetX))),
                       std::to_string(static_cast<int>(std::lround(out.y + offsetY))), "click", "1"});
}

bool TestWindow::focusOnX()
{
    unsigned long xid = xidOf(*this);
    if (!xid)
        return false;
    // There is no window manager on the test display: the window takes the focus itself.
    // --sync returns once the X server reports the focus on this window.
    return runXdotool({"windowfocus", "--sync", std::to_string(xid)});
}

bool TestWindow::pressKeys(const std::vector<std::string>& keys)
{
    if (!focusOnX())
        return false;
    std::vector<std::string> arguments{"key"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    return runXdotool(arguments);
}

void setClipboardText(const std::string& text)
{
    GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
    gdk_clipboard_set_text(clipboard, text.c_str());
}

}  // namespace tavimor::testing
