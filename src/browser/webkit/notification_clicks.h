#pragma once
// The page's notifications that the engine has shown on the desktop, watched for a click. A click
// on one leads back to the window that shows the page, as in other browsers; the engine itself
// only tells the page (its onclick), and the window would stay behind whatever covers it.

#include "toolkit/gobject_ref.h"

#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <utility>

namespace tavimor::browser::webkit {

class NotificationClicks {
public:
    explicit NotificationClicks(std::function<void()> onClick) : onClick_(std::move(onClick)) {}
    NotificationClicks(const NotificationClicks&) = delete;
    NotificationClicks& operator=(const NotificationClicks&) = delete;

    // From the view's show-notification: calls onClick when the user clicks `notification`, until
    // it is closed or this object goes.
    void watch(WebKitNotification* notification);

private:
    struct Watched {
        tk::ScopedSignal clicked;
        tk::ScopedSignal closed;
    };
    std::function<void()> onClick_;
    std::map<WebKitNotification*, Watched> watched_;
};

}  // namespace tavimor::browser::webkit
