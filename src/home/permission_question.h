#pragma once
// What the permission dialog says and how it guards "Allow", the same on every platform.

#include "browser/browser_types.h"

#include <chrono>
#include <string>

namespace tavimor::home {

inline constexpr const char* kPermissionDialogTitle = "WebView permission requested";
inline constexpr const char* kDenyButton = "Deny";
inline constexpr const char* kAllowButton = "Allow";

// How long "Allow" ignores being pressed once the dialog could be seen, or seen anew. A page can
// ask for a double-click, or for a click where a dialog is about to appear or to be uncovered:
// the dialog must not take the rest of that gesture as a grant. A second is long enough for a
// double-click and for a hand already on its way, and short enough not to hold up a person who
// reads the question.
inline constexpr std::chrono::milliseconds kAllowHold{1000};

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
