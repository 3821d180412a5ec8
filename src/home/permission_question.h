#pragma once
// What the permission dialog says and how it guards "Allow", the same on every platform.

#include "browser/browser_types.h"
#include "toolkit/button_hold.h"

#include <chrono>
#include <string>

namespace tavimor::home {

inline constexpr const char* kPermissionDialogTitle = "WebView permission requested";
inline constexpr const char* kDenyButton = "Deny";
inline constexpr const char* kAllowButton = "Allow";

// How long "Allow" ignores being pressed once the dialog could be seen, or seen anew, and after any
// press on the dialog: the same hold as every confirming button's. A page can ask for a
// double-click, or for a click where a dialog is about to appear or to be uncovered: the dialog
// must not take the rest of that gesture as a grant.
inline constexpr std::chrono::milliseconds kAllowHold = tk::kButtonHold;

// "WebView has requested permission 'PermissionKind.camera'".
inline std::string permissionQuestion(browser::PermissionKind kind)
{
    return std::string("WebView has requested permission '") + std::string(browser::qualifiedName(kind)) + "'";
}

// The engine does not say which frame asks, and a page can embed content from elsewhere at any
// moment, so the line always says that the embedded content may be the one asking.
inline std::string permissionOriginLine(const std::string& origin)
{
    return (origin.empty() ? "Requested by a page whose origin is unknown" : "Requested by " + origin) +
           " or by content embedded in that page";
}

}  // namespace tavimor::home
