#pragma once
// What the page captures from the microphone and the camera, as the engine's web view reports it
// (its capture-state properties), and stopping it.

#include "browser/browser_types.h"
#include "toolkit/event_stream.h"
#include "toolkit/gobject_ref.h"

#include <webkit/webkit.h>

namespace tavimor::browser::webkit {

class MediaCaptureWatch {
public:
    // Tells `changes` each time what `view` captures changes.
    MediaCaptureWatch(WebKitWebView* view, tk::EventStream<MediaCapture>& changes);
    MediaCaptureWatch(const MediaCaptureWatch&) = delete;
    MediaCaptureWatch& operator=(const MediaCaptureWatch&) = delete;

    // Ends the capture of both devices: the page's tracks end, and the engine reports the change.
    void stop();

private:
    void update();

    WebKitWebView* view_;
    tk::EventStream<MediaCapture>& changes_;
    MediaCapture shown_;
    tk::ScopedSignal microphone_;
    tk::ScopedSignal camera_;
};

}  // namespace tavimor::browser::webkit
