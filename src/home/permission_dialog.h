#pragma once
// The real permission prompt: a modal dialog over the page's window.
//
// Each request gets its own dialog at once, transient for the root's window and stacked above any
// dialog already open. A dialog answers only its own request: "Deny" or "Allow", or `none` when it
// goes away any other way (Escape, the window manager's close button, its parent window going
// away, the prompt being destroyed, the engine withdrawing the request).
//
// "Allow" ignores being pressed (by pointer, key or assistive technology) for about a second each
// time the dialog appears, is uncovered by the one above it closing, or its window becomes active
// again, so that no click meant for something else grants a permission. "Deny" and Escape work
// as soon as the dialog is drawn.

#include "browser/permission_prompt.h"

#include <memory>

namespace tavimor::home {

std::unique_ptr<browser::PermissionPrompt> createPermissionDialog();

}  // namespace tavimor::home
