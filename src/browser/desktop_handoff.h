#pragma once
// What the program hands to the desktop: addresses the user chose to open elsewhere, and saved
// downloads. Each goes to the program the user's desktop has set for it (GIO's default handler);
// the program never picks one itself. Asynchronous: nothing here waits for the other program.

#include <filesystem>
#include <string>

namespace tavimor::browser {

// Opens `address` in the desktop's default program for its scheme (the browser for https, the
// mail program for mailto:). Only the scheme and origin are ever logged.
void openInDesktop(const std::string& address);

// Opens a saved file in the desktop's default program for its type.
void openFileInDesktop(const std::filesystem::path& file);

// Shows the file selected in the desktop's file manager (org.freedesktop.FileManager1 on the
// session bus); without one, opens its folder in the default program for folders.
void showFileInFolder(const std::filesystem::path& file);

}  // namespace tavimor::browser
