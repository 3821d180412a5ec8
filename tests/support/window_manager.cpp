#include "support/window_manager.h"

#include "support/loop.h"

#include <gdk/x11/gdkx.h>
#include <glib.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <utility>

namespace tavimor::testing {

namespace {

// The window a running window manager names on the root window (_NET_SUPPORTING_WM_CHECK), or 0.
unsigned long supportingWindowManager()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return 0;
    Display* x = gdk_x11_display_get_xdisplay(display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    unsigned long window = 0;
    if (XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &remaining, &data) == Success &&
        data && type == XA_WINDOW && format == 32 && count == 1)
        window = *reinterpret_cast<unsigned long*>(data);
    if (data)
        XFree(data);
    return window;
}

void forgetStaleAnnouncement()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return;
    Display* x = gdk_x11_display_get_xdisplay(display);
    XDeleteProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False));
    XSync(x, False);
}

// Whether the window manager is handling requests: it puts a probe window into a frame of its own.
// Its announcement alone comes too early: openbox makes it while still starting, and drops a
// window's request to be shown that comes in that moment (the window stays unmapped, and GTK,
// which has asked, waits for a size that never comes). So the probe asks again until framed.
bool framesNewWindows(std::chrono::milliseconds timeout)
{
    Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    const Window root = DefaultRootWindow(x);
    const Window probe = XCreateSimpleWindow(x, root, 0, 0, 10, 10, 0, 0, 0);
    auto framed = [&] {
        Window parentOfProbe = 0, rootOfProbe = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x, probe, &rootOfProbe, &parentOfProbe, &children, &count))
            return false;
        if (children)
            XFree(children);
        return parentOfProbe != root;
    };
    // Each pass asks again: while the probe is unmapped, that is a new request to the manager. The
    // timer also wakes the loop to look.
    std::pair<Display*, Window> request{x, probe};
    const guint ask = g_timeout_add(
        250,
        +[](gpointer data) -> gboolean {
            auto* request = static_cast<std::pair<Display*, Window>*>(data);
            XMapWindow(request->first, request->second);
            XFlush(request->first);
            return G_SOURCE_CONTINUE;
        },
        &request);
    XMapWindow(x, probe);
    XFlush(x);
    const bool done = runLoopUntil(framed, timeout);
    g_source_remove(ask);
    XDestroyWindow(x, probe);
    XFlush(x);
    return done;
}

}  // namespace

WindowManager::WindowManager(std::chrono::milliseconds timeout)
{
    // A window manager that ran before leaves its (now stale) announcement behind, naming a window
    // whose id the X server may give the next one again: it goes, so that only a new one counts.
    forgetStaleAnnouncement();
    gchar* program = g_find_program_in_path("openbox");
    if (!program)
        return;
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{program, "--sm-disable"},
                                              std::map<std::string, std::string>{});
    g_free(program);
    if (!process_->started())
        return;
    // The announcement is a property on the root window, which sends this process no event
    // unless it asks for them: look again on a short timer until the deadline.
    ready_ = runLoopPollingUntil(
                 [&] {
                     const unsigned long now = supportingWindowManager();
                     return process_->exited() || now != 0;
                 },
                 timeout) &&
             !process_->exited() && framesNewWindows(timeout) && !process_->exited();
}

WindowManager::~WindowManager() = default;

bool WindowManager::running() const
{
    return ready_ && process_ && !process_->exited();
}

}  // namespace tavimor::testing
