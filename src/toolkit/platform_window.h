#pragma once
// The platform's top-level window, as code that is not the platform's own names it: declared, not
// defined, so that naming it includes no toolkit header. A GTK window on Linux, a window handle on
// Windows.

#if defined(_WIN32)
struct HWND__;
#else
namespace Gtk {
class Window;
}
#endif

namespace tavimor::tk {

#if defined(_WIN32)
using PlatformWindow = HWND__*;
#else
using PlatformWindow = Gtk::Window&;
#endif

}  // namespace tavimor::tk
