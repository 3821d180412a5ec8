#pragma once
// The step that turns screen descriptions into GTK widgets.
//
// A ScreenHost builds widgets for a root description. Each stateful element's rebuild request
// makes the host build that element again and compare the new description with the one its
// widgets were built from, position by position: where the kind of node (and its key) is the same,
// the existing widget is updated in place; elsewhere the old widgets are taken out and new ones
// made. A widget that was not replaced is never moved to another parent.

#include "toolkit/screen.h"

#include <memory>

namespace Gtk {
class Widget;
}

namespace tavimor::tk {

namespace detail {
class Mount;
class Bin;
}  // namespace detail

class ScreenHost {
public:
    explicit ScreenHost(NodePtr root);
    ~ScreenHost();
    ScreenHost(const ScreenHost&) = delete;
    ScreenHost& operator=(const ScreenHost&) = delete;

    // The widget holding the built screen: put it into a window.
    Gtk::Widget& widget();

    // Builds the root element again, as the toolkit does when the system's settings change.
    void rebuildRoot();

private:
    std::unique_ptr<detail::Bin> bin_;
    std::unique_ptr<detail::Mount> mount_;
};

// CSS classes the GTK step gives its widgets, for the theme's style sheet (and for tests).
namespace css {
inline constexpr const char* appBar = "tk-app-bar";
inline constexpr const char* appBarTitle = "tk-app-bar-title";
inline constexpr const char* card = "tk-card";
inline constexpr const char* linearProgress = "tk-linear-progress";
inline constexpr const char* emptyBox = "tk-empty-box";
}  // namespace css

}  // namespace tavimor::tk
