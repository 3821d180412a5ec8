// main() of every window test. A window suite must fail, never skip, when there is no display:
// a skipped suite would pass without having shown anything.

#include "browser/process_setup.h"
#include "home/my_app.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    // First, before GLib reads them: whatever the engine stores goes to a folder of this run.
    std::unique_ptr<tavimor::testing::ScopedXdgHome> home;
    try {
        home = std::make_unique<tavimor::testing::ScopedXdgHome>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "window tests: cannot set up temporary XDG folders: %s\n", e.what());
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    // The renderer the program would pick on this machine, also for suites that show a browser
    // without the application.
    tavimor::home::preferCairoRendererWithoutGpu();
    tavimor::browser::keepEngineFromGlWithoutGpu();
    if (!gtk_init_check()) {
        std::fprintf(stderr,
                     "window tests: cannot open a display (DISPLAY=%s). Run them under a display, e.g.\n"
                     "  xvfb-run -a -s \"-screen 0 1600x1000x24\" dbus-run-session -- %s\n",
                     g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "(unset)", argv[0]);
        return 1;
    }
    Gtk::init_gtkmm_internals();
    return RUN_ALL_TESTS();
}
