#include "support/x_input.h"

#include <gdk/x11/gdkx.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>

namespace tavimor::testing {

namespace {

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
    const bool ok = ran && g_spawn_check_wait_status(status, nullptr);
    if (!ok)
        std::fprintf(stderr, "%s failed: %s %s\n", command.front().c_str(), error ? error->message : "",
                     standardError ? standardError : "");
    if (out)
        *out = standardOutput ? standardOutput : "";
    g_clear_error(&error);
    g_free(standardOutput);
    g_free(standardError);
    return ok;
}

bool pointInSurface(Gtk::Widget& widget, double px, double py, int& x, int& y)
{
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
    return pointInSurface(widget, widget.get_width() / 2.0, widget.get_height() / 2.0, x, y);
}

bool clickAt(Gtk::Widget& widget, double px, double py, int button)
{
    int x = 0, y = 0;
    GtkNative* native = nullptr;
    if (!pointInNative(widget, px, py, native, x, y))
        return false;
    const unsigned long xid = xidOf(native);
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

bool focusOnX(Gtk::Window& window)
{
    const unsigned long xid = xidOf(window);
    return xid && runCommand({"xdotool", "windowfocus", "--sync", std::to_string(xid)});
}

bool typeKeys(const std::vector<std::string>& keys, bool clearModifiers)
{
    std::vector<std::string> command{"xdotool", "key"};
    if (clearModifiers)
        command.push_back("--clearmodifiers");
    command.insert(command.end(), keys.begin(), keys.end());
    return runCommand(command);
}

}  // namespace tavimor::testing
