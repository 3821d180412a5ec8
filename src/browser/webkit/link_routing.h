#pragma once
// The engine's side of the link rules (browser/link_policy.h): what the engine asks in
// decide-policy, `create` and `context-menu`, classified and answered from the one rule table.

#include "browser/browser_types.h"
#include "browser/link_policy.h"

#include <webkit/webkit.h>

#include <string>

namespace tavimor::browser::webkit {

// The rule for a navigation or new window the engine reports.
LinkOutcome linkOutcomeFor(WebKitNavigationAction* action, Opening opening, const std::string& frontendOrigin);

// decide-policy for navigations and new windows: answers `decision` and returns true when the
// rules keep it from the engine (refused, or handed to the desktop); returns false to let the
// engine go on (a load, or a new window for the pop-up policy to decide in `create`).
bool decideNavigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, const std::string& frontendOrigin,
                      PopupWindowPolicy popupPolicy);

// decide-policy for responses: a main-frame response the server sends as an attachment, or that
// the view cannot display, is downloaded rather than shown or dropped. Returns whether it decided.
bool decideResponse(WebKitResponsePolicyDecision* decision);

// The context menu without items that would do nothing: "open in a new window" items whose
// window the pop-up policy refuses go, and links the rules send to the desktop get an item that
// opens them there.
void pruneContextMenu(WebKitContextMenu* menu, WebKitHitTestResult* hit, const std::string& frontendOrigin,
                      PopupWindowPolicy popupPolicy);

}  // namespace tavimor::browser::webkit
