#pragma once
// The folders where the engine keeps what the front end stores, kept private to the user.

#include "browser/browser_controller.h"

#include <string>

namespace tavimor::browser::webkit {

// The folder could not be made, opened or changed: `error` is the errno of the call that failed.
class FolderError : public BrowserError {
public:
    FolderError(const std::string& message, int error) : BrowserError(message), error(error) {}
    int error;
};

// Makes `folder` (with any missing parents, 0700) and keeps it private at every start: it must
// belong to the user running the program, and it is set to 0700. When it was open to other users
// (made by another tool, restored from a backup), everything in it that belongs to the user loses
// its group and other permissions too; nothing outside the folder is touched. Throws FolderError
// when the folder cannot be made, opened or made private, and BrowserError when it belongs to
// another user.
void preparePrivateFolder(const std::string& folder);

}  // namespace tavimor::browser::webkit
