#pragma once
// The network session's downloads, handled by the backend itself rather than by the engine's
// defaults: every file goes to the Downloads folder under a safe, free name, is written under a
// temporary name and appears under its final name only once it is complete. An existing file is
// never replaced, truncated or removed, and a failed or cancelled download leaves nothing behind.

#include "browser/download_status.h"
#include "toolkit/gobject_ref.h"
#include "toolkit/scoped_timer.h"

#include <webkit/webkit.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavimor::browser::webkit {

class SessionDownloads {
public:
    // `folder`: where files go (empty: the user's Downloads folder, found anew for each download).
    // `report` is called for every change of every download, from the engine's signals.
    SessionDownloads(WebKitNetworkSession* session, std::filesystem::path folder,
                     std::function<void(const DownloadStatus&)> report);
    // Cancels every download still running and removes what it wrote; none is reported then.
    ~SessionDownloads();
    SessionDownloads(const SessionDownloads&) = delete;
    SessionDownloads& operator=(const SessionDownloads&) = delete;

    std::size_t running() const { return downloads_.size(); }

private:
    struct Download;
    void onStarted(WebKitDownload* download);
    bool onDecideDestination(Download& entry, const char* suggested);
    void onReceivedData(Download& entry);
    void onFailed(Download& entry, const GError* error);
    void onFinished(Download& entry);
    void fail(Download& entry, const std::string& reason);
    // Forgets the entry once the engine's signal that ended it has returned.
    void forget(std::uint64_t id);

    std::filesystem::path folder_;
    std::function<void(const DownloadStatus&)> report_;
    tk::ScopedSignal started_;
    std::map<std::uint64_t, std::unique_ptr<Download>> downloads_;
    std::uint64_t nextId_ = 1;
    // Idle priority: after whatever else the engine has queued about the download.
    tk::ScopedPosts forgets_{tk::LoopPriority::idle};
};

}  // namespace tavimor::browser::webkit
