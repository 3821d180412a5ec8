#pragma once
// Stand-ins for the desktop's programs, registered the way a desktop registers them: a desktop
// file in the test's own XDG data folder, made the default for some address schemes and file
// types in the test's own mimeapps.list, whose Exec records every argument it was given and the
// environment it was started with. GIO finds it exactly as it would find the user's browser or
// mail program.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tavimor::testing {

class RecordingDesktopHandler {
public:
    // `types`: MIME types the handler is the default for ("x-scheme-handler/https",
    // "application/pdf", "inode/directory"). The XDG folders must be the test's (ScopedXdgHome).
    explicit RecordingDesktopHandler(const std::vector<std::string>& types);
    ~RecordingDesktopHandler();
    RecordingDesktopHandler(const RecordingDesktopHandler&) = delete;
    RecordingDesktopHandler& operator=(const RecordingDesktopHandler&) = delete;

    // Every argument the handler was started with so far, in order.
    std::vector<std::string> received() const;
    // The environment of its latest start (complete once its arguments have been received).
    std::map<std::string, std::string> environment() const;
    // Runs the loop until the handler has received `count` arguments in all.
    bool waitForReceived(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    std::filesystem::path desktopFile_;
    std::filesystem::path mimeapps_;
    std::filesystem::path script_;
    std::filesystem::path log_;
    std::filesystem::path environmentLog_;
};

// Runs the loop until `done()` holds, waking whenever something in `folder` changes (files that
// other processes write). Returns whether `done()` became true before the deadline.
bool runLoopUntilFolderHas(const std::filesystem::path& folder, const std::function<bool()>& done,
                           std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace tavimor::testing
