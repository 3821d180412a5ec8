#include "browser/webkit/notification_clicks.h"

namespace tavimor::browser::webkit {

void NotificationClicks::watch(WebKitNotification* notification)
{
    auto clicked = +[](WebKitNotification*, gpointer self) { static_cast<NotificationClicks*>(self)->onClick_(); };
    // A closed notification can no longer be clicked; forgetting it keeps the list to those shown.
    auto closed = +[](WebKitNotification* notification, gpointer self) {
        static_cast<NotificationClicks*>(self)->watched_.erase(notification);
    };
    // A pointer can come back for a new notification once the old one is gone: assignment
    // replaces what was kept for the old one.
    watched_[notification] = Watched{
        tk::ScopedSignal(notification, g_signal_connect(notification, "clicked", G_CALLBACK(clicked), this)),
        tk::ScopedSignal(notification, g_signal_connect(notification, "closed", G_CALLBACK(closed), this)),
    };
}

}  // namespace tavimor::browser::webkit
