/*
 * Carries a page's permission request from the engine to the program's handler and back.
 * answerPermissionRequest reads the address, kind and user-initiated flag, takes a deferral, and
 * wraps the arguments and deferral in a shared HeldRequest that the handler's onSettled callback
 * captures. The request is answered when that callback runs. If the callback is dropped without
 * running, the request is answered when the last shared owner destroys HeldRequest. The answered_
 * flag keeps a second answer from reaching the engine.
 */
#include "browser/webview2/permission_requests.h"

#include "browser/webview2/com_handler.h"
#include "platform/windows/text.h"

#include <memory>
#include <string>

namespace tavimor::browser::webview2 {

namespace {

// Holds the request and its deferral until answered; one that goes unanswered is answered with the
// engine's default as it goes.
class HeldRequest {
public:
    HeldRequest(ComRef<ICoreWebView2PermissionRequestedEventArgs> args, ComRef<ICoreWebView2Deferral> deferral)
        : args_(std::move(args)), deferral_(std::move(deferral))
    {
    }
    // After answer() has run, answered_ turns this into a no-op, so destroying an answered request
    // sends nothing more to the engine.
    ~HeldRequest() { answer(COREWEBVIEW2_PERMISSION_STATE_DEFAULT); }
    // Copying is deleted because two copies would each answer once, giving the engine two states
    // and two Complete calls for one request.
    HeldRequest(const HeldRequest&) = delete;
    HeldRequest& operator=(const HeldRequest&) = delete;

    void answer(COREWEBVIEW2_PERMISSION_STATE state)
    {
        // This makes answering idempotent: the settle callback and the destructor can both call
        // answer(), and only the first call counts.
        if (answered_)
            return;
        answered_ = true;
        args_->put_State(state);
        // The null check lets a HeldRequest without a deferral still set its state;
        // answerPermissionRequest only builds one with a deferral.
        if (deferral_)
            deferral_->Complete();
    }

private:
    ComRef<ICoreWebView2PermissionRequestedEventArgs> args_;
    ComRef<ICoreWebView2Deferral> deferral_;
    bool answered_ = false;
};

}  // namespace

// Any kind not listed here becomes unknown, including the engine's UNKNOWN_PERMISSION and kinds
// added to the enum later.
PermissionKind permissionKindOf(COREWEBVIEW2_PERMISSION_KIND kind)
{
    switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE: return PermissionKind::microphone;
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA: return PermissionKind::camera;
    case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION: return PermissionKind::geoLocation;
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS: return PermissionKind::notifications;
    case COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS: return PermissionKind::otherSensors;
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ: return PermissionKind::clipboardRead;
    default: return PermissionKind::unknown;
    }
}

COREWEBVIEW2_PERMISSION_STATE permissionStateOf(PermissionDecision decision)
{
    switch (decision) {
    case PermissionDecision::allow: return COREWEBVIEW2_PERMISSION_STATE_ALLOW;
    case PermissionDecision::deny: return COREWEBVIEW2_PERMISSION_STATE_DENY;
    // For none, and for any value outside the enum, control falls to the default state, which
    // leaves the decision to the engine.
    case PermissionDecision::none: break;
    }
    return COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
}

void answerPermissionRequest(ICoreWebView2PermissionRequestedEventArgs* args, const PermissionHandler& handler)
{
    if (!args)
        return;
    // With no handler nobody can decide, so the engine's default is set before this event returns
    // and no deferral is taken.
    if (!handler) {
        args->put_State(COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
        return;
    }
    LPWSTR uri = nullptr;
    std::string address;
    if (SUCCEEDED(args->get_Uri(&uri)) && uri)
        address = platform::toUtf8(uri);
    // This frees the string the engine allocated. When get_Uri failed, uri is still nullptr, and
    // CoTaskMemFree does nothing with it.
    CoTaskMemFree(uri);
    // Starting from the unknown kind means a failing getter maps to PermissionKind::unknown rather
    // than to some arbitrary kind.
    COREWEBVIEW2_PERMISSION_KIND engineKind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    args->get_PermissionKind(&engineKind);
    BOOL userInitiated = FALSE;
    args->get_IsUserInitiated(&userInitiated);

    ComRef<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.out())) || !deferral) {
        // The engine takes the answer as this event returns, so the user's would reach nobody:
        // nobody is asked, and the engine's default is the answer.
        args->put_State(COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
        return;
    }
    // The callback shares ownership, so the request and deferral live as long as the handler's
    // pending result keeps that callback.
    auto held = std::make_shared<HeldRequest>(ComRef<ICoreWebView2PermissionRequestedEventArgs>::share(args),
                                              std::move(deferral));
    // When the handler's pending result fails, done.take() throws and the catch below leaves the
    // state at the default. For example, allow gives ALLOW, deny gives DENY, and a failure gives
    // DEFAULT.
    std::move(handler(address, permissionKindOf(engineKind), userInitiated != FALSE))
        .onSettled([held](tk::Pending<PermissionDecision>& done) {
            COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
            try {
                state = permissionStateOf(done.take());
            } catch (...) {
                // No answer from the user: the engine's default.
            }
            // This runs on the loop turn that settles the handler's answer, not inside the
            // engine's event.
            held->answer(state);
        });
}

}  // namespace tavimor::browser::webview2
