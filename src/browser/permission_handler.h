#pragma once
// Deciding one permission request: ask the user on the page's navigation root.

#include "browser/browser_types.h"
#include "browser/permission_prompt.h"
#include "toolkit/navigator.h"
#include "toolkit/pending.h"

#include <stdexcept>
#include <string>

namespace tavimor::browser {

// The failure of a request that found no place to ask the user.
class NoNavigationRoot : public std::runtime_error {
public:
    NoNavigationRoot() : std::runtime_error("no navigation root on screen to ask for a permission") {}
};

// Asks `prompt` on the key's navigation root and completes with the user's answer. Every request
// asks anew: nothing is remembered, and the user-initiated flag does not change the question.
// Fails at once, showing nothing, when the key's navigation root is not on screen.
tk::Pending<PermissionDecision> handlePermissionRequest(const tk::NavigatorKey& navigatorKey,
                                                        PermissionPrompt& prompt, const std::string& address,
                                                        PermissionKind kind, bool isUserInitiated);

// The origin of an address as a person should read it: scheme, host and (when it is not the
// scheme's default) port, e.g. "https://localhost:8443". Empty when the address names no host
// (it does not parse, or it is a data:, about: or file: address): the prompt must then say that
// it does not know who asks rather than show something the page chose.
std::string originOf(const std::string& address);

}  // namespace tavimor::browser
