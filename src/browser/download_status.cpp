/*
 * Builds each state's DownloadStatus with only the fields that state tells, the rest left at their
 * defaults, and limits running reports to one for each whole percent.
 */
#include "browser/download_status.h"

#include <cmath>
#include <utility>

namespace tavimor::browser {

DownloadStatus DownloadStatus::running(std::uint64_t id, std::string name, double progress)
{
    DownloadStatus status;
    status.id = id;
    status.state = State::running;
    status.name = std::move(name);
    status.progress = progress;
    return status;
}

DownloadStatus DownloadStatus::saved(std::uint64_t id, std::string name, std::filesystem::path file)
{
    DownloadStatus status;
    status.id = id;
    status.state = State::saved;
    status.name = std::move(name);
    status.file = std::move(file);
    // A saved report reads as complete; cancelled and failed reports keep the default progress of
    // -1.
    status.progress = 1.0;
    return status;
}

DownloadStatus DownloadStatus::cancelled(std::uint64_t id, std::string name)
{
    DownloadStatus status;
    status.id = id;
    status.state = State::cancelled;
    status.name = std::move(name);
    return status;
}

DownloadStatus DownloadStatus::failed(std::uint64_t id, std::string name, std::string reason)
{
    DownloadStatus status;
    status.id = id;
    status.state = State::failed;
    status.name = std::move(name);
    status.reason = std::move(reason);
    return status;
}

bool isNewPercent(int& reportedPercent, double progress)
{
    // Negative progress maps to -1, so an unknown size is reported once. Example: after 42 was
    // reported, 0.428 floors to 42 and gives no report, while 0.435 gives 43, which is reported
    // and stored.
    const int percent = progress < 0 ? -1 : static_cast<int>(std::floor(progress * 100));
    if (percent == reportedPercent)
        return false;
    reportedPercent = percent;
    return true;
}

}  // namespace tavimor::browser
