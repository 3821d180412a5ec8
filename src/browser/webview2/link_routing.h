#pragma once
// Where an address the page opens goes, decided by the link rules as on Linux: a main-frame
// navigation (WebView2's NavigationStarting) loads, is refused, or goes to the desktop; a window the
// page asks for (NewWindowRequested) never opens in the engine: this program has exactly one.
//
// What goes to the desktop goes by the hand-off rules: mail, phone, calls and the user's browser at
// once; any other scheme only once the user has confirmed a question naming the scheme and the
// program; the computer's and the network's files never. One user action hands off at most once.
// Downloads are let through by the same user actions (downloadPermit).

#include "browser/page_notice.h"
#include "browser/stopped_links.h"
#include "browser/webview2/question_dialog.h"

#include "WebView2.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tavimor::browser::webview2 {

// The user's latest input on the window: a number that changes with each input (0: none seen),
// and how long ago it was.
struct UserAction {
    std::uint64_t id = 0;
    std::chrono::milliseconds age{};
};
using LatestUserAction = std::function<UserAction()>;

// A download counts against a user action this recent; later, only the front end's own do.
inline constexpr std::chrono::milliseconds kDownloadActionWindow = std::chrono::seconds(10);

// The user action a download of `address` counts against, or nothing when no action let it: it
// follows a recent action of the user on the main frame, or it is the front end's own while the
// main frame (at `mainAddress`) shows the front end.
std::optional<std::uint64_t> downloadPermit(const std::string& address, const std::string& mainAddress,
                                            const std::string& frontendOrigin, const UserAction& action);

// What handing over needs of the desktop and of the user; the controller gives the system's.
struct Desktop {
    // Hands `address` to its program; false when none took it.
    std::function<bool(const std::string& address)> open;
    // The name of the program that would open `address` ("Zoom Meetings"); empty: none would.
    std::function<std::string(const std::string& address)> programFor;
    Ask ask;
};

class OutwardLinks {
public:
    OutwardLinks(std::string frontendOrigin, Desktop desktop, LatestUserAction latestAction,
                 std::function<void(const PageNotice&)> notify);
    // A question still open is withdrawn: nothing is handed over after this.
    ~OutwardLinks();
    OutwardLinks(const OutwardLinks&) = delete;
    OutwardLinks& operator=(const OutwardLinks&) = delete;

    // Cancels the navigation unless the rules load it. Returns whether it goes ahead.
    bool routeNavigation(ICoreWebView2NavigationStartingEventArgs* args);
    void routeNewWindow(ICoreWebView2NewWindowRequestedEventArgs* args);

private:
    void handOff(const std::string& address);
    void launch(const std::string& address);

    std::string frontendOrigin_;
    Desktop desktop_;
    LatestUserAction latestAction_;
    std::function<void(const PageNotice&)> notify_;
    std::optional<std::uint64_t> handedOffFor_;  // the action that has had its hand-off
    StoppedLinks stoppedLinks_;
    Withdraw confirmation_;  // set while a question is open
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tavimor::browser::webview2
