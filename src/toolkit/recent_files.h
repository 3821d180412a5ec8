#pragma once
// Keeping a program's files out of the desktop's list of recent files.

namespace tavimor::tk {

// Turns GTK's recent files off for this process (the gtk-recent-files-enabled setting of the
// default display): GTK adds nothing that the program's dialogs open or write, a printed file
// included, to the list that every other program's file chooser shows under "Recent". The user's
// list itself stays as it is (why that takes more than the setting: recent_files.cpp).
void keepOutOfRecentFiles();

}  // namespace tavimor::tk
