#pragma once
// The engine's side of the link rules (browser/link_policy.h): what the engine asks in
// decide-policy, `create` and `context-menu`, classified and answered from the one rule table.

#include "browser/browser_types.h"
#include "browser/link_policy.h"
#include "browser/page_notice.h"
#include "toolkit/gobject_ref.h"
#include "toolkit/pending.h"

#include <webkit/webkit.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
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
class OutwardLinks : public tk::AsyncOwner {
public:
    // `notify` puts a row in the strip under the page.
    OutwardLinks(WebKitWebView* view, std::string frontendOrigin, std::function<void(const PageNotice&)> notify);
    ~OutwardLinks();
    OutwardLinks(const OutwardLinks&) = delete;
    OutwardLinks& operator=(const OutwardLinks&) = delete;

    // An address the rules send to the desktop on the user's behalf (`why` is for the log).
    void handOff(const std::string& address, const char* why);
    // Hands `address` off when the menu item's `action` is activated.
    void handOffOnActivate(GSimpleAction* action, const std::string& address);
    // A window the pop-up policy refused; after the user's action, a front end's address gets a
    // row with "Open here" (many in a row share it). Without one, nothing shows.
    void windowRefused(WebKitNavigationAction* action);
    // The user action a download counts against, or nothing when none lets it: it needs a recent
    // action (and a blob: address the main frame made: a frame of another site's is not the
    // doctor's), or comes from the front end while the main frame shows it. Downloads that count
    // against one action are a burst.
    std::optional<std::uint64_t> downloadPermit(const std::string& address) const;

private:
    void onUserInput();
    void stopped();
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
    unsigned stoppedForAction_ = 0;
    tk::DialogShell* confirmation_ = nullptr;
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
