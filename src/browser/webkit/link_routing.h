#pragma once
// The engine's side of the link rules (browser/link_policy.h): what the engine asks in
// decide-policy, `create` and `context-menu`, classified and answered from the one rule table.

#include "browser/browser_types.h"
#include "browser/link_policy.h"
#include "browser/page_notice.h"
#include "browser/stopped_links.h"
#include "toolkit/gobject_ref.h"
#include "toolkit/pending.h"
#include "toolkit/scoped_timer.h"

#include <webkit/webkit.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavimor::tk {
class DialogShell;
}

namespace tavimor::browser::webkit {

// What leaves one view's window through the link rules, and the user actions that let it.
//
// A hand-off to the desktop follows a user action (a press or key on the view), and each action
// hands off at most one address: a page that turns one click into a hundred launches gets one,
// and a row in the strip says how many were stopped. Mail, phone and https go at once; any other
// scheme only once the user confirms it in a dialog naming the scheme and the program; files and
// desktop launchers never (browser/link_policy.h).
//
// While the main frame shows the front end, an action in a frame of another site (a press on it,
// or a key while it has the focus) hands nothing off: the page's main frame is asked, by a script
// in a world of ours, where each action landed, and a hand-off waits for that answer.
class OutwardLinks : public tk::AsyncOwner {
public:
    // `notify` puts a row in the strip under the page.
    OutwardLinks(WebKitWebView* view, std::string frontendOrigin, std::function<void(const PageNotice&)> notify);
    ~OutwardLinks();
    OutwardLinks(const OutwardLinks&) = delete;
    OutwardLinks& operator=(const OutwardLinks&) = delete;

    // An address the rules send to the desktop on the user's behalf (`why` is for the log).
    // `chosenInMenu`: the doctor chose it in our context menu, which no page can do.
    void handOff(const std::string& address, const char* why, bool chosenInMenu = false);
    // Hands `address` off when the menu item's `action` is activated.
    void handOffOnActivate(GSimpleAction* action, const std::string& address);
    // A window the pop-up policy refused; after the user's action, a front end's address gets a
    // row with "Open here" (many in a row share it). Without one, nothing shows.
    void windowRefused(WebKitNavigationAction* action);
    // The user action a download counts against, or nothing when none lets it: it needs a recent
    // action in the document that starts it, or comes from the front end while the main frame
    // shows it. Which document started it is told by its `referrer` (the Referer its request
    // carries) or, for a blob: address, the origin that made it; one that names none is the main
    // frame's. Downloads that count against one action are a burst.
    std::optional<std::uint64_t> downloadPermit(const std::string& address, const std::string& referrer) const;

private:
    // Where an action landed, while the page has not said yet or hand-offs may still ask.
    struct ActionPlace {
        std::optional<bool> inOtherSite;
        std::vector<std::pair<std::string, const char*>> waiting;  // hand-offs: address, why
    };

    // `press`: where on the view; none for a key.
    void onUserInput(std::optional<std::pair<double, double>> press);
    tk::Pending<void> askPlace(std::uint64_t action, std::optional<std::pair<double, double>> press);
    void placeTold(std::uint64_t action, bool inOtherSite);
    void decideHandOff(const std::string& address, const char* why, std::uint64_t action, bool inOtherSite);
    tk::Pending<void> launch(std::string address);
    GtkWindow* window() const;

    WebKitWebView* view_;
    std::string frontendOrigin_;
    std::function<void(const PageNotice&)> notify_;
    std::vector<tk::ScopedSignal> signals_;
    // User actions seen on the view, counted; the latest one's time.
    std::uint64_t action_ = 0;
    std::int64_t actionAtUs_ = 0;
    // The action that had its hand-off, and how many more it tried.
    std::optional<std::uint64_t> handedOffFor_;
    StoppedLinks stoppedLinks_;
    tk::DialogShell* confirmation_ = nullptr;
    // By action; an action that is not here counts as the page's own.
    std::map<std::uint64_t, ActionPlace> places_;
    tk::ScopedTimer placeDeadline_;
};

// The rule for a navigation or new window the engine reports; what it hands off goes through
// `outward`.
LinkOutcome linkOutcomeFor(WebKitNavigationAction* action, Opening opening, const std::string& frontendOrigin,
                           OutwardLinks& outward);

// decide-policy for navigations and new windows: answers `decision` and returns true when the
// rules keep it from the engine (refused, or handed to the desktop); returns false to let the
// engine go on (a load, or a new window for the pop-up policy to decide in `create`).
bool decideNavigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, const std::string& frontendOrigin,
                      PopupWindowPolicy popupPolicy, OutwardLinks& outward);

// decide-policy for responses: a main-frame response the server sends as an attachment, or that
// the view cannot display, is downloaded rather than shown or dropped. Returns whether it decided.
bool decideResponse(WebKitResponsePolicyDecision* decision);

// The context menu without items that would do nothing: "open in a new window" items whose
// window the pop-up policy refuses go, and links the rules send to the desktop get an item that
// opens them there.
void pruneContextMenu(WebKitContextMenu* menu, WebKitHitTestResult* hit, const std::string& frontendOrigin,
                      PopupWindowPolicy popupPolicy, OutwardLinks& outward);

}  // namespace tavimor::browser::webkit
