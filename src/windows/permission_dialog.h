#pragma once
// The permission prompt on Windows: a modal dialog over the page's window, with the same texts and
// rules as on GTK (home/permission_question.h).
//
// Each request gets its own dialog at once, owned by the root's window and stacked above any
// dialog already open; the window takes no input while any is open. A dialog answers only its own
// request: "Deny" or "Allow", or `none` when it goes away any other way (Escape, its close button,
// its window going away, the prompt being destroyed, the engine withdrawing the request). No
// nested loop runs: the program's one loop serves the dialogs.
//
// "Allow" ignores being pressed for kAllowHold each time the dialog is first drawn, is uncovered by
// the one above it closing, or becomes active again; it is disabled meanwhile. "Deny" is the
// default and has the focus: Enter never grants.

#include "browser/permission_prompt.h"

#include <memory>

namespace tavimor::windows {

inline constexpr wchar_t kPermissionDialogClass[] = L"TavimorPermissionDialog";
// The buttons' control ids, for tests.
inline constexpr int kDenyButtonId = 101;
inline constexpr int kAllowButtonId = 102;

std::unique_ptr<browser::PermissionPrompt> createPermissionDialog();

}  // namespace tavimor::windows
