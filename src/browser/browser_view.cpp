#include "browser/browser_view.h"

namespace tavimor::browser {

BrowserView::BrowserView(BrowserController& controller, PermissionHandler onPermissionRequested)
    : controller_(controller)
{
    set_hexpand(true);
    set_vexpand(true);
    auto& surface = controller_.surface();
    surface.set_hexpand(true);
    surface.set_vexpand(true);
    append(surface);
    controller_.setPermissionHandler(std::move(onPermissionRequested));
}

BrowserView::~BrowserView()
{
    controller_.setPermissionHandler({});
    if (auto& surface = controller_.surface(); surface.get_parent() == this)
        remove(surface);
}

}  // namespace tavimor::browser
