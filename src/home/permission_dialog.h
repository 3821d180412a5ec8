#pragma once
// The real permission prompt: a modal dialog over the page's window.

#include "browser/permission_prompt.h"

#include <memory>

namespace tavimor::home {

std::unique_ptr<browser::PermissionPrompt> createPermissionDialog();

}  // namespace tavimor::home
