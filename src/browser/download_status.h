#pragma once
// What the browser reports about each download, for the notice that shows it.

#include <cstdint>
#include <filesystem>
#include <string>

namespace tavimor::browser {

struct DownloadStatus {
    enum class State { running, saved, cancelled, failed };

    std::uint64_t id = 0;  // the same for every report about one download
    State state = State::running;
    // The name the file gets (while running: the name it is meant to get; once saved: the name it
    // got, which may carry a number).
    std::string name;
    std::filesystem::path file;  // the saved file
    double progress = -1.0;      // 0 to 1 while running; below 0 when the size is not known
    std::string reason;          // why it failed
};

}  // namespace tavimor::browser
