#pragma once
// Screenshots of what a test shows, for people to look at: when TAVIMOR_TEST_SCREENSHOTS names a
// folder, captureScreen() waits until the window has painted its present state and saves the
// whole screen there as <name>.png (ImageMagick's import). Otherwise it does nothing.

#include <gtkmm/window.h>

#include <string>

namespace tavimor::testing {

void captureScreen(Gtk::Window& window, const std::string& name);

}  // namespace tavimor::testing
