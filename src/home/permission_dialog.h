#pragma once
// The real permission prompt: a modal dialog over the page's window.
//
// Each request gets its own dialog at once, transient for the root's window and stacked above any
// dialog already open. A dialog answers only its own request: "Deny" or "Allow", or `none` when it
// goes away any other way (Escape, the window manager's close button, its parent window going
// away, the prompt being destroyed, the engine withdrawing the request).
//
// Under the exact question, a line in plain words says what is asked, and a line who asks.
//
// "Allow" ignores being pressed (by pointer, key or assistive technology) for about a second each
// time the dialog appears, is uncovered by the one above it closing, or its window becomes active
// again, and after every pointer press anywhere on the dialog, so that no click meant for
// something else, nor any of a stream of clicks, grants a permission: a click on "Allow" counts
// only when its press began on the dialog a second or more after the press before it. "Deny" and
// Escape work as soon as the dialog is drawn.

#include "browser/browser_types.h"
#include "browser/permission_prompt.h"

#include <memory>
#include <string_view>

namespace tavimor::home {

std::unique_ptr<browser::PermissionPrompt> createPermissionDialog();

// What a request of `kind` asks for, in one sentence a person understands.
std::string_view whatIsAsked(browser::PermissionKind kind);

}  // namespace tavimor::home
