#pragma once
// What the program hands to the desktop: addresses the user chose to open elsewhere, and saved
// downloads. Each goes to the program the user's desktop has set for it (GIO's default handler);
// the program never picks one itself. Asynchronous: nothing here waits for the other program.
//
// Each hand-off's result says whether a program took it (false: none on this computer would),
// for the strip under the page to say so; whoever hands over awaits it from a member coroutine.

#include "toolkit/pending.h"

#include <filesystem>
#include <string>

namespace tavimor::browser {

// Opens `address` in the desktop's default program for its scheme (the browser for https, the
// mail program for mailto:). Only the scheme and origin are ever logged.
tk::Pending<bool> openInDesktop(const std::string& address);

// The name of the program the desktop would open `address` with ("Thunderbird Mail"); empty when
// there is none.
std::string desktopProgramFor(const std::string& address);

// Opens a saved file in the desktop's default program for its type.
tk::Pending<bool> openFileInDesktop(const std::filesystem::path& file);

// Shows the file selected in the desktop's file manager (org.freedesktop.FileManager1 on the
// session bus); without one, opens its folder in the default program for folders.
tk::Pending<bool> showFileInFolder(const std::filesystem::path& file);

}  // namespace tavimor::browser
