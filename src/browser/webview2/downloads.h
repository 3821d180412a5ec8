#pragma once
// The page's downloads, taken from WebView2's DownloadStarting event so that they follow the same
// rules as on Linux: every file goes to the Downloads folder under a safe name, is written under a
// temporary name of ours that was created for it (so the engine never writes over anything but
// its own placeholder), and gets its final name, the first one free, only once it is complete. An
// existing file is never replaced, and a failed or cancelled download leaves nothing behind. The
// engine's own download flyout is not shown: the window tells the user what became of each file.
//
// Every download is reported running, then exactly once as saved, cancelled or failed.
//
// A download needs the user, as on Linux: one that no recent user action let (DownloadGate) is
// stopped before it starts, silently; when one action starts several downloads, the second is held
// (the engine waits through a deferral) and the user is asked once whether to download them all.

#include "browser/download_status.h"
#include "browser/webview2/com_handler.h"
#include "browser/webview2/question_dialog.h"
#include "toolkit/scoped_timer.h"

#include "WebView2.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavimor::browser::webview2 {

// Which downloads may start, and how the user is asked about several.
struct DownloadGate {
    // The user action a download of `address` counts against; nothing: no action let it.
    std::function<std::optional<std::uint64_t>(const std::string& address)> permit;
    Ask ask;
};

class Downloads {
public:
    // `folder`: where files go (empty: the user's Downloads folder, found anew for each download).
    // `report` is called for every change of every download.
    Downloads(std::filesystem::path folder, std::function<void(const DownloadStatus&)> report, DownloadGate gate);
    // Cancels every download still running and removes what it wrote; none is reported then.
    ~Downloads();
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;

    // From DownloadStarting: decides where the file goes, before the engine writes anything.
    void start(ICoreWebView2DownloadStartingEventArgs* args);
    // Stops download `id`; it is reported cancelled once the engine says it has stopped.
    void cancel(std::uint64_t id);
    // Downloads that have not ended yet.
    std::size_t running() const;
    // The engine's browser process has ended (ProcessFailed): its downloads will never say how
    // they end, and those held for the user's answer cannot start. Each running one is reported
    // failed, once; the question about several is withdrawn.
    void browserGone();

private:
    struct Download;
    struct Held {
        ComRef<ICoreWebView2DownloadStartingEventArgs> args;
        ComRef<ICoreWebView2Deferral> deferral;
    };
    void begin(ICoreWebView2DownloadStartingEventArgs* args);
    void askAboutBurst();
    void onBurstAnswered(bool allowed);
    void onStateChanged(std::uint64_t id);
    void onBytesReceived(std::uint64_t id);
    void finish(Download& entry);
    void end(Download& entry, DownloadStatus status);
    void fail(Download& entry, const std::string& reason);

    std::filesystem::path folder_;
    std::function<void(const DownloadStatus&)> report_;
    std::map<std::uint64_t, std::unique_ptr<Download>> downloads_;
    std::uint64_t nextId_ = 1;
    DownloadGate gate_;
    // The downloads of the latest user action: after the first, the user is asked once.
    struct Burst {
        std::uint64_t action = 0;
        std::size_t downloads = 0;
        std::optional<bool> allowed;
        Withdraw question;  // set while the question is open
        std::vector<Held> held;
    } burst_;
    // An entry goes on a later loop turn: its handlers may be running when it ends.
    tk::ScopedPosts forgets_;
};

}  // namespace tavimor::browser::webview2
