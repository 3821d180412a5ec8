#pragma once
// Starting the toolkit: one application, one window, one root description shown in it.

#include "toolkit/screen.h"

#include <string>

namespace tavimor::tk {

// The window the platform's host program puts around the root.
struct HostWindow {
    std::string applicationId;  // also what makes a second launch show the running window
    std::string caption;
    int width = 0;
    int height = 0;
};

// Runs until the window is closed. Reads no command line: the root is all the program is.
int runApp(const HostWindow& host, NodePtr root);

}  // namespace tavimor::tk
