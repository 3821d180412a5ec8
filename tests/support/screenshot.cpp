/*
 * Waits until the window's frame clock has painted twice, then runs import to save the whole root
 * window as <name>.png in the folder the environment variable names; when that variable is unset
 * or empty, it does nothing.
 */
#include "support/screenshot.h"

#include "support/loop.h"

#include <gdk/gdk.h>
#include <glib.h>

#include <cstdio>
#include <filesystem>

namespace tavimor::testing {

void captureScreen(Gtk::Window& window, const std::string& name)
{
    const char* folder = g_getenv("TAVIMOR_TEST_SCREENSHOTS");
    if (!folder || !*folder)
        return;
    // Two paints after asking for one: the first may still show the previous state's layout.
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    int painted = 0;
    gulong handler = 0;
    if (clock) {
        // Each paint bumps the counter and asks for another paint, so frames keep coming until the
        // handler is disconnected below.
        handler = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock* c, gpointer count) {
                                       ++*static_cast<int*>(count);
                                       gdk_frame_clock_request_phase(c, GDK_FRAME_CLOCK_PHASE_PAINT);
                                   }),
                                   &painted);
        window.queue_draw();
        gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
        // If two paints do not arrive within five seconds, the screenshot is still taken.
        runLoopUntil([&] { return painted >= 2; }, std::chrono::seconds(5));
        g_signal_handler_disconnect(clock, handler);
    }
    std::filesystem::create_directories(folder);
    const std::string file = (std::filesystem::path(folder) / (name + ".png")).string();
    const char* argv[] = {"import", "-window", "root", file.c_str(), nullptr};
    GError* error = nullptr;
    gint status = 0;
    // A failure to start import is printed and the test carries on, since the screenshot is only
    // for people to look at.
    if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                      nullptr, &status, &error)) {
        std::fprintf(stderr, "screenshot %s not taken: %s\n", file.c_str(), error ? error->message : "");
        g_clear_error(&error);
    }
}

}  // namespace tavimor::testing
