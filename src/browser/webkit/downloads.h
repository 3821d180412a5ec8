#pragma once
// The network session's downloads, handled by the backend itself rather than by the engine's
// defaults: every file goes to the Downloads folder under a safe, free name, is written under a
// temporary name and appears under its final name only once it is complete. An existing file is
// never replaced, truncated or removed, and a failed or cancelled download leaves nothing behind.
//
// A download needs a user action that lets it (the permit); one that no action lets is cancelled
// before it writes anything. The first download of each action goes; further ones of the same
// action (a burst) wait for one question to the user, whose answer holds for the rest of the burst.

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
#include <optional>
#include <vector>

namespace tavimor::tk {
class DialogShell;
}

namespace tavimor::browser::webkit {

class SessionDownloads {
public:
    // `folder`: where files go (empty: the user's Downloads folder, found anew for each download).
    // `report` is called for every change of every download, from the engine's signals.
    // `permit` tells which user action a download (by its address, and the address of the
    // document that asked for it as its request's Referer names it, empty when it names none)
    // counts against, or none; `window` is the window the burst question is asked over.
    using Permit = std::function<std::optional<std::uint64_t>(const std::string& address, const std::string& referrer)>;
    SessionDownloads(WebKitNetworkSession* session, std::filesystem::path folder,
                     std::function<void(const DownloadStatus&)> report, Permit permit,
                     std::function<GtkWindow*()> window);
    // Cancels every download still running and removes what it wrote; none is reported then.
    ~SessionDownloads();
    SessionDownloads(const SessionDownloads&) = delete;
    SessionDownloads& operator=(const SessionDownloads&) = delete;

    std::size_t running() const { return downloads_.size(); }
    // Stops download `id`; it is reported cancelled once the engine has stopped it and what it
    // wrote is gone.
    void cancel(std::uint64_t id);

private:
    struct Download;
    void onStarted(WebKitDownload* download);
    bool onDecideDestination(Download& entry, const char* suggested);
    void chooseDestination(Download& entry);
    void askAboutBurst();
    void onBurstAnswered(bool allowed);
    // Cancelled without a word: no action let it.
    void drop(Download& entry);
    void onReceivedData(Download& entry);
    void onFailed(Download& entry, const GError* error);
    void onFinished(Download& entry);
    void fail(Download& entry, const std::string& reason);
    // Forgets the entry once the engine's signal that ended it has returned.
    void forget(std::uint64_t id);

    std::filesystem::path folder_;
    std::function<void(const DownloadStatus&)> report_;
    Permit permit_;
    std::function<GtkWindow*()> window_;
    // The current burst: the action, how many downloads counted against it, and the user's answer.
    struct Burst {
        std::uint64_t action = 0;
        std::size_t downloads = 0;
        std::optional<bool> allowed;
        tk::DialogShell* question = nullptr;
    };
    Burst burst_;
    tk::ScopedSignal started_;
    std::map<std::uint64_t, std::unique_ptr<Download>> downloads_;
    std::uint64_t nextId_ = 1;
    // Idle priority: after whatever else the engine has queued about the download.
    tk::ScopedPosts forgets_{tk::LoopPriority::idle};
};

}  // namespace tavimor::browser::webkit
