#pragma once
// Workarounds for the engine's behaviour, each with why it is here and when it can go.

#include "browser/page_notice.h"
#include "toolkit/gobject_ref.h"
#include "toolkit/pending.h"
#include "toolkit/scoped_timer.h"

#include <webkit/webkit.h>

#include <chrono>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavimor::browser::webkit {
class ForeignFileDrops;
}

namespace tavimor::browser::webkit::quirks {

// Without a GPU render node, keeps the engine's UI side from opening GL. WebKitGTK 2.50 opens an
// EGL display in the UI process whatever the hardware-acceleration policy: once when its web
// context is made (to see whether its DMA-BUF renderer can run) and once when it starts a web
// process (to find the render node to hand it). With Mesa's software driver each loads the driver
// and LLVM: the time GTK saves by drawing without GL (MyApp) was paid there instead, before the
// page was asked for. With the policy NEVER (set without a GPU) the UI process composites nothing
// and needs neither: the DMA-BUF renderer is switched off and the web process is named a render
// node that does not exist, the engine's switches for these (WEBKIT_DISABLE_DMABUF_RENDERER,
// WEBKIT_WEB_RENDER_DEVICE_FILE), which the engine also reads in the processes it starts. A value
// already in the environment is kept. Call before any other thread runs (the environment is not
// safe to change then) and before the engine starts. Remove when the engine leaves GL alone in the
// UI process under the policy NEVER: with gdb, a breakpoint on eglInitialize in the program without
// this, started on a machine without /dev/dri/renderD*, shows whether it is still reached.
void keepUiProcessFromGlWithoutGpu();

// Applied to every web view this backend creates, before it loads anything.
void applyToSettings(WebKitSettings* settings);

// Applied to every web view this backend creates, once it is created.
//
// WebKitGTK (2.50 and 2.54) keeps a hidden GtkTextView inside its web view, through which it
// translates keys into editing commands. The text view can take the focus: when Tab leaves the
// last element of a page, the engine hands the focus on to the toolkit, which gives it to that
// text view, and the text view keeps every later Tab for itself. The keyboard was stuck there,
// and none of the window's other controls could be reached with Tab. It only ever receives keys
// that the engine forwards to it, so it need not take the focus. Remove when Tab from a page's
// last element reaches the next control of the window (the window test KeyboardAccess,
// TabAndShiftTabGoRoundTheWindowAndThePage, shows it).
void applyToWebView(GtkWidget* webView);

// WebKitGTK hands the focus on to the window itself when Tab leaves a page's last element
// (Shift+Tab its first), from the engine's own process, after the key has been let go. Two things
// went wrong with that:
// - 2.50 (not 2.54) then reports that same key press as one the page did not use, so the view
//   passes it on to the window too, where it moved the focus once more: Tab from the page's last
//   field skipped the first control after the page, Shift+Tab from its first field the control
//   before the page. That second delivery is taken away: a Tab press the view has had, arriving
//   at the window again once the focus has left the view. A Tab the page does not use while the
//   focus stays in the view still goes on to the window, which moves the focus as for any widget.
// - GTK shows where the focus is (the window's focus-visible) when a key press has moved the
//   focus by the time the key is let go, and hides it otherwise: the control Tab left the page
//   for took the focus without showing it (2.50 and 2.54). When the focus leaves the view after a
//   Tab in the page, with no click or other key in between, it is shown.
// Remove when Tab from a page's last field reaches the next control of the window, once and
// showing its focus, without it (the window test KeyboardAccess,
// TabAndShiftTabGoRoundTheWindowAndThePage, shows it).
class TabOutOfThePage {
public:
    // The view must outlive this.
    explicit TabOutOfThePage(GtkWidget* webView);
    ~TabOutOfThePage();
    TabOutOfThePage(const TabOutOfThePage&) = delete;
    TabOutOfThePage& operator=(const TabOutOfThePage&) = delete;

private:
    // Looks at the input and focus of `window` (the one the view is mapped in; none while unmapped).
    void watchWindow(GtkWidget* window);
    void viewPressed(guint keyval, GdkEvent* event);
    // Any input of the window, before its widgets see it; true takes it away.
    bool windowInput(GdkEvent* event);
    void focusMoved();
    bool focusInView() const;

    GtkWidget* view_;
    tk::GRef<GtkEventController> viewKeys_;
    tk::ScopedSignal viewKeyPressed_;
    tk::ScopedSignal viewMapped_;
    tk::ScopedSignal viewUnmapped_;
    tk::GRef<GtkWidget> window_;
    tk::GRef<GtkEventController> windowInput_;
    tk::ScopedSignal windowEvent_;
    tk::ScopedSignal windowFocus_;
    // The latest Tab press the view had: its key and the time the display gave it.
    guint tabKey_ = 0;
    guint32 tabTime_ = 0;
    // Whether that Tab is the latest input of the window: no click or other key since.
    bool tabIsLatestInput_ = false;
};

// WebKitGTK 2.50 reports a failed main-frame load (load-failed, then FINISHED) before it shows
// its error page for it: the error page commits later, with a COMMITTED and a FINISHED of its own
// and no STARTED. A load asked for in between is dropped when the error page commits: it starts,
// never reaches the server, and the error page's FINISHED ends it. So loads the program asks for
// in that window are held until the error page has finished, or until kErrorPageWait passed in
// case it never comes. Remove when a load started right after a failed one is no longer lost
// (the window test BrowserFrontEndFaultTest, "unreachable", loads the front end right after).
class LoadsAfterFailure {
public:
    LoadsAfterFailure() = default;
    LoadsAfterFailure(const LoadsAfterFailure&) = delete;
    LoadsAfterFailure& operator=(const LoadsAfterFailure&) = delete;

    // load-failed of the main frame, for any error other than a cancellation.
    void failed();
    // COMMITTED: whether this commit is the engine's error page for the failure.
    bool committed();
    // FINISHED: after the error page's, held loads run (from the loop, not inside the signal).
    void finished();
    // Runs `load` now, or holds it while the error page is due.
    void run(std::function<void()> load);

private:
    void release();

    enum class Phase { idle, failedLoadFinishing, errorPageDue, errorPageLoading } phase_ = Phase::idle;
    std::vector<std::function<void()>> held_;
    tk::ScopedTimer errorPageWait_;
    tk::ScopedPosts released_;
};

inline constexpr std::chrono::milliseconds kErrorPageWait{2000};

// The load loadAddress() asked for (below), as the main-frame navigation it started begins
// (STARTED): its address, which the view names for a navigation the page starts only once it
// commits, and whether it went through the API. Empty for any other navigation (a link, the
// history, our own pages).
struct AskedLoad {
    std::string address;
    bool throughApi = false;
};

// WebKitGTK 2.50 refuses an address on a port reserved for other protocols (25, 6000 and the like)
// without load-failed: a load through the API commits an empty about:blank instead, and the view
// stays blank (a navigation the page starts to such a port does nothing at all). Whether a commit
// is that: a load through the API (`started`, as takeAskedLoad() gave it) to an http(s) address that
// names a port other than the scheme's own, committed as about:blank. A page that moves itself to
// about:blank commits the same, from wherever it was, so only the API's loads count. Remove when
// the engine reports load-failed with WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT (the window
// test BrowserErrorPageKindTest, "blockedPort", shows which).
bool isRefusedPortCommit(const AskedLoad& started, const std::string& committedAddress);

// WebKitGTK 2.50 and 2.54 open a connection to the server ahead of every load started through the
// API (webkit_web_view_load_uri), and the network process gives that connection 10 s. A server
// that asks for a client certificate keeps its TLS handshake waiting for the card's PIN, and at
// 10 s from the load's start the engine cancels it: a PIN typed later is lost and the load fails
// as a broken connection. A navigation the page starts itself gets no such connection and waits
// as long as the user takes. So the front end (the server that asks for the card) is loaded as the
// page's own navigation: `location.assign()` from a script world of ours in the current document
// (the empty one before the first load). That adds to the history what the API load adds. Any
// other address, one on a port the engine may refuse, or a page that does not answer, is loaded
// through the API. Remove when the 6.0
// API can turn the preconnect off or the engine no longer times out a handshake that waits for
// the user (the window test BrowserClientCertificateTest, "APinTypedAfterTwentySeconds", shows it).
void loadAddress(WebKitWebView* view, const std::string& address, const std::string& frontendOrigin);
// For a main-frame navigation that has just started (STARTED): what loadAddress() asked for, when
// this is that navigation. Each is taken once.
AskedLoad takeAskedLoad(WebKitWebView* view);

// WebKitGTK 2.50 shows its own dialogs (the HTTP sign-in; a page's alert, confirm and prompt when
// the view has no window for ours) inside the view, as children of a private type, and tells nobody
// when they close; the page waits on them meanwhile. Whether the view shows one now. Remove when the engine says when a script
// dialog it shows itself is closed (the window test BrowserStuckPageTest, "alert", shows whether
// a page behind one is left alone).
bool showsEngineDialog(WebKitWebView* view);

// WebKitGTK 2.50's built-in PDF viewer saves the document by following a link, with the user's
// click, to a blob: address of its own scheme (blob:webkit-pdfjs-viewer://pdfjs/<id>), meant to
// be downloaded; the link rules would refuse it as a local address, and the Save button did
// nothing. Whether an address is that: the backend downloads it, the doctor's click being the
// action that lets it. Remove when the engine starts the viewer's save as a download itself (the
// window test BrowserDownloadsTest, "ThePdfViewersSave", shows whether Save still saves).
bool isPdfViewerSave(const std::string& address);

// WebKitGTK 2.50 and 2.54 give a page no files from a drop: its fix for CVE-2025-13947 (a page
// could put file:///etc/passwd in the URI list of its own drag, drop it on itself and read the
// file) makes DataTransfer::allowsFileAccess() false on every port but Apple's. A file dragged
// from a file manager onto an upload zone reached the page as a URI list and an anchor, with
// dataTransfer.files empty, and the doctor's drop did nothing. So the program takes drops that
// another program started and that carry files, reads the files itself and hands them to the
// page's drag events (file_drops.h says what exactly the page gets, and when); every other drag
// stays the engine's. The engine's drop target is kept from the drops taken here. Remove when the
// engine's trusted file drops (WebKit's "Restore dataTransfer.files for trusted file drops") are
// in the WebKitGTK of both Debian releases (the window test BrowserFileDropTest,
// "AFileFromAnotherProgramReachesThePagesDropAsAFile", shows whether the page gets the file without
// this; with 2.50 it does not). Returns nullptr when the engine's own drop target is not where this
// expects it.
std::unique_ptr<ForeignFileDrops> deliverForeignFileDrops(WebKitWebView* view,
                                                          std::function<void(const PageNotice&)> notify);

// WebKitGTK 2.50 and 2.54 move a main-frame navigation to another site (another registrable
// domain, or another IP address or single-label host) into a new web process, and the page being
// left is then never asked: its beforeunload handlers do not run, and unsaved work in it is lost
// without the question F5, closing or a link within the site asks. Whether the engine skips the
// handlers for a navigation from `fromAddress` to `toAddress` (both http(s)); the backend then asks
// the page itself before the navigation goes on. Remove when a link to another site asks the page
// with the engine alone (the window test BrowserLeavingTest, "ALinkToAnotherSite...", shows
// whether the page is asked twice).
bool skipsBeforeUnload(const std::string& fromAddress, const std::string& toAddress);

// WebKitGTK 2.50 and 2.54 give a page 50 ms to answer webkit_web_view_try_close()
// (tryCloseTimeoutDelay in its WebPageProxy.cpp): when the page's process has not started the
// page's beforeunload question by then, the view emits "close" as if the page had agreed, and the
// page's question, which still comes, is the engine's no longer. On a loaded machine a web process
// misses that often (measured: 10 of 25 closes beside a build on two cores), and the window closed
// over the doctor's unsaved note. Completes once the page's process has handled everything sent to
// it before this call: a "close" that was the engine's timeout is then followed by the page's
// beforeunload question first, a page that agreed by nothing. Does not complete while the page
// does not respond (the caller's close deadline covers that). Remove when the engine waits for the
// page's answer (the window test AppClosing, "AnOpenPermissionDialog...", run 20 times beside a
// build, shows whether the page still asks every time without this).
tk::Pending<void> pageProcessCaughtUp(WebKitWebView* view);

}  // namespace tavimor::browser::webkit::quirks
