#include "home/permission_dialog.h"

namespace tavimor::home {

namespace {

// Placeholder until the dialog exists: leaves every request to the engine's default.
class NoPrompt : public browser::PermissionPrompt {
public:
    tk::Pending<browser::PermissionDecision> ask(tk::NavigationRoot&, browser::PermissionKind,
                                                 const std::string&) override
    {
        return tk::Pending<browser::PermissionDecision>::ready(browser::PermissionDecision::none);
    }
};

}  // namespace

std::unique_ptr<browser::PermissionPrompt> createPermissionDialog()
{
    return std::make_unique<NoPrompt>();
}

}  // namespace tavimor::home
