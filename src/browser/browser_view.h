#pragma once
// The widget that shows a controller's browser surface and fills the space it is given. It hands
// its permission handler to the controller when it is first shown.

#include "browser/browser_controller.h"

#include <gtkmm/box.h>

namespace tavimor::browser {

class BrowserView : public Gtk::Box {
public:
    // The controller must be initialised and must outlive the view.
    BrowserView(BrowserController& controller, PermissionHandler onPermissionRequested = {});
    ~BrowserView() override;

    BrowserController& controller() const { return controller_; }

private:
    BrowserController& controller_;
};

}  // namespace tavimor::browser
