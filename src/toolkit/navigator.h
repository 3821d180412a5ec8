#pragma once
// A navigation root: the place where a page shows itself and the dialogs it opens. A page finds
// its root through a NavigatorKey; the key yields nothing while the root is not on screen.

#include "toolkit/platform_window.h"

namespace tavimor::tk {

class NavigationRoot {
public:
    virtual ~NavigationRoot() = default;
    // The top-level window the root is shown in: dialogs are modal and transient for it.
    virtual PlatformWindow window() = 0;
};

class NavigatorKey {
public:
    NavigatorKey() = default;
    NavigatorKey(const NavigatorKey&) = delete;
    NavigatorKey& operator=(const NavigatorKey&) = delete;

    // The root built with this key, or nullptr when it is not on screen.
    NavigationRoot* currentRoot() const { return root_; }

    // For the root itself: it attaches while it is on screen in a window, and detaches after.
    void attach(NavigationRoot* root) { root_ = root; }

private:
    NavigationRoot* root_ = nullptr;
};

}  // namespace tavimor::tk
