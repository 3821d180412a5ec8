#pragma once
// What the browser reports about each download, for the notice that shows it. Every backend
// builds its reports here, so that each state carries the same fields on every platform.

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

    // The report of each state, with what that state tells.
    static DownloadStatus running(std::uint64_t id, std::string name, double progress);
    // `name` is `file`'s name as the notice shows it (UTF-8).
    static DownloadStatus saved(std::uint64_t id, std::string name, std::filesystem::path file);
    static DownloadStatus cancelled(std::uint64_t id, std::string name);
    static DownloadStatus failed(std::uint64_t id, std::string name, std::string reason);
};

// Whether a running download's `progress` (as in DownloadStatus) is worth a report after the
// last reported whole percent `reportedPercent` (-1: the size was not known), which it then
// updates: one report per whole percent, as the engines tell of every chunk they receive.
bool isNewPercent(int& reportedPercent, double progress);

}  // namespace tavimor::browser
