#include "browser/webkit/media_capture.h"

namespace tavimor::browser::webkit {

MediaCaptureWatch::MediaCaptureWatch(WebKitWebView* view, tk::EventStream<MediaCapture>& changes)
    : view_(view), changes_(changes)
{
    auto changed = G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) { static_cast<MediaCaptureWatch*>(self)->update(); });
    microphone_ = tk::ScopedSignal(view, g_signal_connect(view, "notify::microphone-capture-state", changed, this));
    camera_ = tk::ScopedSignal(view, g_signal_connect(view, "notify::camera-capture-state", changed, this));
}

void MediaCaptureWatch::update()
{
    // Muted is still held by the page: only `none` is free.
    const MediaCapture now{
        .microphone = webkit_web_view_get_microphone_capture_state(view_) != WEBKIT_MEDIA_CAPTURE_STATE_NONE,
        .camera = webkit_web_view_get_camera_capture_state(view_) != WEBKIT_MEDIA_CAPTURE_STATE_NONE,
    };
    if (now == shown_)
        return;
    shown_ = now;
    changes_.emit(now);
}

void MediaCaptureWatch::stop()
{
    // Once `none`, a device's capture cannot be resumed by the program: the page has to ask anew.
    if (webkit_web_view_get_microphone_capture_state(view_) != WEBKIT_MEDIA_CAPTURE_STATE_NONE)
        webkit_web_view_set_microphone_capture_state(view_, WEBKIT_MEDIA_CAPTURE_STATE_NONE);
    if (webkit_web_view_get_camera_capture_state(view_) != WEBKIT_MEDIA_CAPTURE_STATE_NONE)
        webkit_web_view_set_camera_capture_state(view_, WEBKIT_MEDIA_CAPTURE_STATE_NONE);
}

}  // namespace tavimor::browser::webkit
