/* Reports when each top-level window on the X display is mapped and when its first frame lands.
 *
 * The first frame is the first drawing by the subject after its window was mapped: the first
 * XDamage report on the window, following its MapNotify, after which the window shows something
 * other than
 *   - what it showed right after the map (the X server's fill with the window's background), and
 *   - one flat black (the first present of a GTK 4 window on X11, before any widget is drawn).
 * A toolkit's first real frame counts even when it is one flat colour (an empty web view), so the
 * figure is the time until the subject has drawn its window, not until the page shows. The X server
 * reports drawing in the order it executes it, so the pixels are on the screen when the report is
 * sent. This works the same for every toolkit and renderer (GL, cairo, Chromium's software
 * compositor), which is the point: one definition for every subject.
 *
 * Output, one line per event, on CLOCK_MONOTONIC (microseconds) as read when the event arrives:
 *   <us> ready
 *   <us> map <window> <pid> <width>x<height>
 *   <us> frame <window> <pid>
 * <pid> is the window's _NET_WM_PID (0 when it has none).
 *
 * With TAVIMOR_FRAME_DUMP_DIR set, the window's content at its first frame is also written there
 * as <pid>-<window>.ppm, to see what a subject's first frame shows.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#define MAX_WINDOWS 4096

struct tracked {
    Window window;
    Damage damage;
    int mapped;
    uint64_t mapped_look; /* digest of the content right after the map */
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
    t->mapped_look = 0;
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

static XImage *grab(Display *display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return NULL;
    return XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
}

enum { LOOK_BLACK = 1 };

/* A digest of the window's pixels (FNV-1a), or LOOK_BLACK when every pixel is black. */
static uint64_t look(XImage *image)
{
    uint64_t hash = 1469598103934665603ull;
    int black = 1;
    for (int y = 0; y < image->height; y++) {
        for (int x = 0; x < image->width; x++) {
            unsigned long pixel = XGetPixel(image, x, y) & 0xffffff;
            black &= pixel == 0;
            hash = (hash ^ pixel) * 1099511628211ull;
        }
    }
    return black ? LOOK_BLACK : (hash == LOOK_BLACK ? hash + 1 : hash);
}

static void dump(XImage *image, unsigned long pid, Window window, const char *dir)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/%lu-0x%lx.ppm", dir, pid, window);
    FILE *out = fopen(path, "wb");
    if (!out)
        return;
    fprintf(out, "P6\n%d %d\n255\n", image->width, image->height);
    for (int y = 0; y < image->height; y++) {
        for (int x = 0; x < image->width; x++) {
            unsigned long pixel = XGetPixel(image, x, y);
            unsigned char rgb[3] = {(pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff};
            fwrite(rgb, 1, 3, out);
        }
    }
    fclose(out);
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
    const char *dump_dir = getenv("TAVIMOR_FRAME_DUMP_DIR");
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
            /* The server has filled the window with its background while mapping it, before it
             * answers this request: this is the look that no drawing of the subject's has made. */
            XImage *image = grab(display, w->window);
            if (image) {
                w->mapped_look = look(image);
                printf("%lld map 0x%lx %lu %dx%d\n", t, w->window, window_pid(display, w->window, pid_atom),
                       image->width, image->height);
                XDestroyImage(image);
            }
            fflush(stdout);
        } else if (event.type == DestroyNotify) {
            forget(display, event.xdestroywindow.window);
        } else if (event.type == damage_event + XDamageNotify) {
            XDamageNotifyEvent *notify = (XDamageNotifyEvent *)&event;
            struct tracked *w = find(notify->drawable);
            if (!w || !w->mapped || !w->damage || notify->damage != w->damage)
                continue;
            /* One look per burst of reports: the ones already queued for this window say nothing new. */
            XEvent queued;
            while (XCheckTypedEvent(display, damage_event + XDamageNotify, &queued)) {
                if (((XDamageNotifyEvent *)&queued)->damage != w->damage) {
                    XPutBackEvent(display, &queued);
                    break;
                }
            }
            XImage *image = grab(display, w->window);
            if (!image)
                continue;
            uint64_t now = look(image);
            if (now == LOOK_BLACK || now == w->mapped_look) {
                XDestroyImage(image);
                continue;
            }
            unsigned long pid = window_pid(display, w->window, pid_atom);
            printf("%lld frame 0x%lx %lu\n", t, w->window, pid);
            fflush(stdout);
            if (dump_dir)
                dump(image, pid, w->window, dump_dir);
            XDestroyImage(image);
            /* One frame per window is all we measure; stop the flood of reports for it. */
            XDamageDestroy(display, w->damage);
            w->damage = 0;
        }
    }
}
