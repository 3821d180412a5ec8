#pragma once
// A page's permission request, from WebView2's PermissionRequested event to the program's
// permission handler and back: the engine's kinds 0 to 6 map one to one onto PermissionKind (later
// kinds are asked as `unknown`), the request is held with a deferral while the user decides, and
// it is answered exactly once on every path: the handler's answer, or its failure or absence, or
// the engine's refusal of a deferral (the engine's default).

#include "browser/browser_controller.h"

#include "WebView2.h"

#include <optional>

namespace tavimor::browser::webview2 {

PermissionKind permissionKindOf(COREWEBVIEW2_PERMISSION_KIND kind);
COREWEBVIEW2_PERMISSION_STATE permissionStateOf(PermissionDecision decision);

// Answers `args` through `handler`. Returns at once; the answer follows on a later loop turn.
void answerPermissionRequest(ICoreWebView2PermissionRequestedEventArgs* args, const PermissionHandler& handler);

}  // namespace tavimor::browser::webview2
