#pragma once
// Asking the user about one permission request. The real prompt is a modal dialog; tests use a
// double. The prompt only asks: deciding what the answer means is the permission handler's job.

#include "browser/browser_types.h"
#include "toolkit/navigator.h"
#include "toolkit/pending.h"

#include <string>

namespace tavimor::browser {

class PermissionPrompt {
public:
    virtual ~PermissionPrompt() = default;
    // Shows the question on `root` and completes with `allow` or `deny` for the buttons, `none` when
    // the user closed it any other way (or the root went away).
    virtual tk::Pending<PermissionDecision> ask(tk::NavigationRoot& root, PermissionKind kind,
                                                const std::string& origin) = 0;
    // Closes every question still open, each completing with `none`: the engine has taken them
    // back, as the document that asked is gone.
    virtual void withdrawAll() = 0;
};

}  // namespace tavimor::browser
