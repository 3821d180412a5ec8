#include "browser/permission_handler.h"

#include <stdexcept>

namespace tavimor::browser {

tk::Pending<PermissionDecision> handlePermissionRequest(const tk::NavigatorKey& navigatorKey,
                                                        PermissionPrompt& prompt, const std::string& address,
                                                        PermissionKind kind, bool /*isUserInitiated*/)
{
    tk::NavigationRoot* root = navigatorKey.currentRoot();
    if (!root)
        return tk::Pending<PermissionDecision>::failed(
            std::runtime_error("no navigation root on screen for the permission dialog"));
    return prompt.ask(*root, kind, address);
}

}  // namespace tavimor::browser
