/*
 * Sorts engine permission requests into the kinds the program asks about, and answers a held
 * request exactly once. Each answer is counted, and anything but `allow` ends in a deny.
 */
#include "browser/webkit/held_permission_request.h"

namespace tavimor::browser::webkit {

std::vector<PermissionKind> permissionKindsOf(WebKitPermissionRequest* request)
{
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        // A display-device (screen sharing) request gives `unknown` alone, whatever audio or video
        // it also asks for.
        if (webkit_user_media_permission_is_for_display_device(media))
            return {PermissionKind::unknown};
        // Microphone is pushed before camera, so a request for both gives {microphone, camera};
        // one for neither gives an empty list.
        std::vector<PermissionKind> kinds;
        if (webkit_user_media_permission_is_for_audio_device(media))
            kinds.push_back(PermissionKind::microphone);
        if (webkit_user_media_permission_is_for_video_device(media))
            kinds.push_back(PermissionKind::camera);
        return kinds;
    }
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request))
        return {PermissionKind::geoLocation};
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))
        return {PermissionKind::notifications};
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request))
        return {PermissionKind::clipboardRead};
    return {};
}

namespace {
std::size_t answered = 0;  // the main loop's thread only
}

std::size_t HeldPermissionRequest::answeredInThisProcess()
{
    return answered;
}

HeldPermissionRequest::HeldPermissionRequest(WebKitPermissionRequest* request)
    : request_(tk::GRef<WebKitPermissionRequest>::retain(request))
{
}

HeldPermissionRequest::~HeldPermissionRequest()
{
    answer(PermissionDecision::none);
}

void HeldPermissionRequest::answer(PermissionDecision decision)
{
    if (!request_)
        return;
    // Moving the reference out first makes isAnswered() true, so any later call, the destructor's
    // included, returns early.
    auto request = std::move(request_);
    ++answered;
    // `none` becomes engineDefaultDecision (deny), so only an explicit `allow` grants.
    if (decision == PermissionDecision::none)
        decision = engineDefaultDecision;
    if (decision == PermissionDecision::allow)
        webkit_permission_request_allow(request.get());
    else
        webkit_permission_request_deny(request.get());
}

}  // namespace tavimor::browser::webkit
