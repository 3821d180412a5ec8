#pragma once
// One permission request of the engine, held while the program decides it. It is answered
// exactly once: by answer(), or with the engine's default when destroyed unanswered.

#include "browser/browser_types.h"
#include "toolkit/gobject_ref.h"

#include <webkit/webkit.h>

#include <cstddef>
#include <vector>

namespace tavimor::browser::webkit {

// The engine's own answer to a request nobody decided. WebKitWebView's default handler, and a
// WebKitPermissionRequest released unanswered, deny every request of the kinds that reach the
// program (user media, geolocation, notifications, clipboard). Kept in this one place so that
// `none`, a failed handler, no handler and a destroyed controller all give the same answer.
inline constexpr PermissionDecision engineDefaultDecision = PermissionDecision::deny;

// The kinds the program is asked about for `request`, in the order it is asked; empty when the
// request is of no kind of ours (device info, pointer lock, media key system, website data
// access, missing media plug-ins): those keep the engine's own answer and never reach the program.
// A request for a microphone and a camera together asks for the microphone first, then the camera.
std::vector<PermissionKind> permissionKindsOf(WebKitPermissionRequest* request);

class HeldPermissionRequest {
public:
    explicit HeldPermissionRequest(WebKitPermissionRequest* request);
    ~HeldPermissionRequest();
    HeldPermissionRequest(const HeldPermissionRequest&) = delete;
    HeldPermissionRequest& operator=(const HeldPermissionRequest&) = delete;

    // `allow` grants, `deny` refuses, `none` applies engineDefaultDecision. Only the first call counts.
    void answer(PermissionDecision decision);
    bool isAnswered() const { return !request_; }
    // How many requests have been answered so far, by any controller: lets tests see that
    // requests still held when a controller goes are answered then.
    static std::size_t answeredInThisProcess();

private:
    tk::GRef<WebKitPermissionRequest> request_;
};

}  // namespace tavimor::browser::webkit
