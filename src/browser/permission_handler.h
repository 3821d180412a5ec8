#pragma once
// Deciding one permission request: ask the user on the page's navigation root.

#include "browser/browser_types.h"
#include "browser/permission_prompt.h"
#include "toolkit/navigator.h"
#include "toolkit/pending.h"

#include <string>

namespace tavimor::browser {

// Fails at once, showing nothing, when the key's navigation root is not on screen.
tk::Pending<PermissionDecision> handlePermissionRequest(const tk::NavigatorKey& navigatorKey,
                                                        PermissionPrompt& prompt, const std::string& address,
                                                        PermissionKind kind, bool isUserInitiated);

}  // namespace tavimor::browser
