/* Reports when each top-level window on the X display is mapped and when its first frame lands.
 *
 * The first frame is the first drawing into a top-level window after it was mapped: the first
 * XDamage report on that window that follows its MapNotify. The X server reports drawing in the
 * order it executes it, so the pixels are on the screen when the report is sent. This works the
 * same for every toolkit and renderer (GL, cairo, Chromium's software compositor), which is the
 * point: one definition for every subject.
 *
 * Output, one line per event, on CLOCK_MONOTONIC (microseconds) as read when the event arrives:
 *   <us> ready
 *   <us> map <window> <pid> <width>x<height>
 *   <us> frame <window> <pid>
 * <pid> is the window's _NET_WM_PID (0 when it has none).
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#define MAX_WINDOWS 4096

struct tracked {
    Window window;
    Damage damage;
    int mapped;
};

static struct tracked windows[MAX_WINDOWS];
static int window_count;

static long long now_us(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

static int ignore_errors(Display *display, XErrorEvent *event)
{
    /* Windows come and go while we look at them; a window that vanished is simply not reported. */
    (void)display;
    (void)event;
    return 0;
}

static struct tracked *find(Window window)
{
    for (int i = 0; i < window_count; i++)
        if (windows[i].window == window)
            return &windows[i];
    return NULL;
}

static struct tracked *track(Display *display, Window window)
{
    struct tracked *t = find(window);
    if (t)
        return t;
    if (window_count == MAX_WINDOWS)
        return NULL;
    t = &windows[window_count++];
    t->window = window;
    /* Raw rectangles: every drawing is reported, so none before the map can hide the first after it. */
    t->damage = XDamageCreate(display, window, XDamageReportRawRectangles);
    t->mapped = 0;
    return t;
}

static void forget(Display *display, Window window)
{
    for (int i = 0; i < window_count; i++) {
        if (windows[i].window == window) {
            if (windows[i].damage)
                XDamageDestroy(display, windows[i].damage);
            windows[i] = windows[--window_count];
            return;
        }
    }
}

static unsigned long window_pid(Display *display, Window window, Atom pid_atom)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    unsigned long pid = 0;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success
        && data && count == 1 && format == 32)
        pid = *(unsigned long *)data;
    if (data)
        XFree(data);
    return pid;
}

int main(void)
{
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "frame_watch: cannot open the display\n");
        return 1;
    }
    int damage_event, damage_error;
    if (!XDamageQueryExtension(display, &damage_event, &damage_error)) {
        fprintf(stderr, "frame_watch: the X server has no DAMAGE extension\n");
        return 1;
    }
    XSetErrorHandler(ignore_errors);
    Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    printf("%lld ready\n", now_us());
    fflush(stdout);

    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        long long t = now_us();
        if (event.type == CreateNotify) {
            if (event.xcreatewindow.parent == root && !event.xcreatewindow.override_redirect)
                track(display, event.xcreatewindow.window);
        } else if (event.type == MapNotify) {
            if (event.xmap.event != root || event.xmap.override_redirect)
                continue;
            struct tracked *w = track(display, event.xmap.window);
            if (!w || w->mapped)
                continue;
            w->mapped = 1;
            XWindowAttributes attributes;
            int width = 0, height = 0;
            if (XGetWindowAttributes(display, w->window, &attributes)) {
                width = attributes.width;
                height = attributes.height;
            }
            printf("%lld map 0x%lx %lu %dx%d\n", t, w->window, window_pid(display, w->window, pid_atom), width, height);
            fflush(stdout);
        } else if (event.type == DestroyNotify) {
            forget(display, event.xdestroywindow.window);
        } else if (event.type == damage_event + XDamageNotify) {
            XDamageNotifyEvent *notify = (XDamageNotifyEvent *)&event;
            struct tracked *w = find(notify->drawable);
            if (!w || !w->mapped || !w->damage)
                continue;
            printf("%lld frame 0x%lx %lu\n", t, w->window, window_pid(display, w->window, pid_atom));
            fflush(stdout);
            /* One frame per window is all we measure; stop the flood of reports for it. */
            XDamageDestroy(display, w->damage);
            w->damage = 0;
        }
    }
}
