#pragma once
// The program's handle to one embedded browser. This interface is all that code outside the
// engine backends (browser/webkit/, browser/webview2/) may use; nothing outside a backend includes
// an engine header.

#include "browser/browser_types.h"
#include "browser/download_status.h"
#include "browser/page_notice.h"
#include "toolkit/event_stream.h"
#include "toolkit/pending.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#if defined(_WIN32)
namespace tavimor::browser {
class WindowsSurface;
}
#else
namespace Gtk {
class Widget;
}
#endif

namespace tavimor::browser {

// What the engine draws the page in, as the platform's view takes it: a GTK widget on Linux; on
// Windows the engine's controller, which the view places in a window of its own
// (browser/windows_surface.h). Declared, not defined, here: the interface includes no toolkit.
#if defined(_WIN32)
using BrowserSurface = WindowsSurface;
#else
using BrowserSurface = Gtk::Widget;
#endif

// Asked for each permission request a page makes: the requesting page's address, the kind, and
// whether the user initiated the request. `allow`/`deny` decide it; `none` or a failed result
// leave the request to the engine's default answer.
using PermissionHandler = std::function<tk::Pending<PermissionDecision>(
    const std::string& address, PermissionKind kind, bool isUserInitiated)>;

// Told that the engine has taken back every question the permission handler is still deciding:
// the document that asked them was replaced by a new one, so no answer could reach it. The engine
// has already given each of those requests its default answer and ignores whatever the handler
// answers later; the handler stops asking (closes its dialogs).
using PermissionWithdrawalHandler = std::function<void()>;

// Asked whether the user wants to leave a page that asked to be confirmed before it goes: true
// leaves it, false (or a failed result) stays.
using LeaveConfirmationHandler = std::function<tk::Pending<bool>()>;

// Asked when the page has stopped responding for a while, never while it waits on a dialog (that
// time is the user's): true ends the page and loads its address again ("Reload page"); false (or a
// failed result) waits, and the user is asked again only after a further quiet period.
using UnresponsivePageHandler = std::function<tk::Pending<bool>()>;
// Told that the page answers again (or is gone) while the handler is still asking: the question is
// moot, and the handler closes it. Its answer is ignored from then on.
using UnresponsivePageWithdrawal = std::function<void()>;

// Raised by the controller's operations (as the error of their pending results).
class BrowserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class BrowserController {
public:
    virtual ~BrowserController() = default;

    // Creates the engine's web view. On success isInitialized() is true; when the engine cannot
    // create it, the result fails.
    virtual tk::Pending<void> initialize() = 0;
    virtual bool isInitialized() const = 0;

    // A 32-bit ARGB colour; 0 is fully transparent.
    virtual tk::Pending<void> setBackgroundColor(std::uint32_t argb) = 0;
    // A value outside the enumeration fails.
    virtual tk::Pending<void> setPopupWindowPolicy(PopupWindowPolicy policy) = 0;
    // An absolute https or http address; anything else fails and loads nothing.
    virtual tk::Pending<void> loadUrl(const std::string& address) = 0;

    // Loading states of the main frame: `loading` when a navigation starts, `navigationCompleted`
    // when it finishes, fails or is replaced. A single-listener stream that keeps early events.
    virtual tk::EventStream<PageLoadState>& loadingState() = 0;

    // For BrowserView: the engine's surface (valid once initialised) and the permission handler.
    // An empty handler leaves every request to the engine's default answer. The address the
    // handler is given is the one of the document that asked: the main frame's committed
    // address, even while a navigation to another is pending.
    virtual BrowserSurface& surface() = 0;
    virtual void setPermissionHandler(PermissionHandler handler) = 0;
    virtual void setPermissionWithdrawalHandler(PermissionWithdrawalHandler handler) = 0;

    // Every change of every download (see DownloadStatus), for the view's notice. A
    // single-listener stream that keeps early events.
    virtual tk::EventStream<DownloadStatus>& downloads() = 0;
    // Stops the running download `id` (a DownloadStatus id): what it wrote goes, and it is
    // reported cancelled. Does nothing for a download that has ended.
    virtual void cancelDownload(std::uint64_t id) = 0;
    // What the page tried that was stopped, and hand-offs no program took, for the strip under the
    // page. A single-listener stream that keeps early events.
    virtual tk::EventStream<PageNotice>& notices() = 0;

    // The origin the main frame shows ("https://sign-in.example.org") each time it changes
    // between the front end's and another one; an empty text when it is back on the front end's.
    // A single-listener stream that keeps early events.
    virtual tk::EventStream<std::string>& foreignOrigin() = 0;
    // Loads the front end's address (BrowserOptions::frontendAddress) again, from wherever the
    // main frame is; fails when the browser is not initialised or has no front-end address.
    virtual tk::Pending<void> loadFrontEnd() = 0;

    // What the user does to the page through the view's keys, as in other browser windows. Each
    // acts on the current page at once and does nothing when there is nothing to act on (no page,
    // no history in that direction).
    virtual void reload() = 0;
    // Fetches the page and everything it uses again, without the cache.
    virtual void reloadBypassingCache() = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void zoomIn() = 0;
    virtual void zoomOut() = 0;
    virtual void resetZoom() = 0;
    // 1.0 is the page's own size.
    virtual double zoomLevel() const = 0;
    // Opens the print dialog for the page; printing happens if the user confirms it there.
    virtual void print() = 0;
    // Highlights the matches of `text` in the page (case-insensitive, wrapping around) and selects
    // the first; findNext()/findPrevious() move the selection; finishFind() removes the highlights.
    // `onResult`, when given, is told the number of matches of the latest find (0: none).
    virtual void find(const std::string& text, std::function<void(unsigned matches)> onResult) = 0;
    virtual void findNext() = 0;
    virtual void findPrevious() = 0;
    virtual void finishFind() = 0;

    // ---- Closing the page, and full screen ----

    // Asks the page whether it may go, as closing a browser window does: its beforeunload handlers
    // run, and one of them may have the user asked (setLeaveConfirmationHandler). True once the
    // page agreed to go, false when the user chose to stay on it. A page stuck in a script never
    // answers, so a caller that closes a window on this waits for it with a deadline of its own.
    // Fails when the browser is not initialised.
    virtual tk::Pending<bool> requestClose() = 0;
    // Asked when a page wants the user to confirm leaving it (its beforeunload handler): on
    // requestClose(), a reload or a navigation away. True leaves the page. Without a handler the
    // engine asks in its own way.
    virtual void setLeaveConfirmationHandler(LeaveConfirmationHandler handler) = 0;
    // Asks the user about a page that stopped responding. Nothing but the user's answer (or the
    // engine, at its memory limit) ends a page; without a handler a stuck page is waited for.
    virtual void setUnresponsivePageHandler(UnresponsivePageHandler ask, UnresponsivePageWithdrawal withdraw) = 0;
    // Whether the page shows one of its elements full screen (a video's requestFullscreen()), each
    // time that changes; the engine makes the view's window full screen meanwhile. Escape ends it.
    // A single-listener stream that keeps early events.
    virtual tk::EventStream<bool>& pageFullScreen() = 0;

    // ---- The microphone and the camera ----

    // What the page captures, each time that changes. A single-listener stream that keeps early
    // events.
    virtual tk::EventStream<MediaCapture>& mediaCapture() = 0;
    // Stops the page's capture of the microphone and the camera: the page's tracks end. The page
    // may ask again, and is asked about again.
    virtual void stopMediaCapture() = 0;
};

// How long a page may take before its navigation has an answer from the server. After that the
// load is stopped and the view says the service did not answer, with a way to reload.
inline constexpr std::chrono::milliseconds kDefaultNavigationTimeout = std::chrono::seconds(30);

// While the browser's own page for a failure that may pass shows (the service or the network was
// unreachable), the browser loads the address again by itself: first after this pause, then after
// twice the pause before, up to kLongestRetryPause, and at once when the network changes.
inline constexpr std::chrono::milliseconds kDefaultFirstRetryPause = std::chrono::seconds(5);
inline constexpr std::chrono::milliseconds kLongestRetryPause = std::chrono::minutes(5);

// Where an engine keeps what pages store, and what it trusts beyond the system's store.
struct BrowserOptions {
    // Empty: this program's own XDG data and cache folders.
    std::string dataDirectory;
    std::string cacheDirectory;
    // A PEM certificate trusted for `trustedHost` only (private deployments, the demo, tests).
    std::string trustedCertificatePem;
    std::string trustedHost;
    // The front end's address: the main frame's "home". Its origin decides which links stay in
    // the window and which go to the desktop (browser/link_policy.h).
    std::string frontendAddress;
    // Where downloads are saved. Empty: the user's Downloads folder (XDG), or their home folder.
    std::string downloadDirectory;
    // Fake camera and microphone devices: for tests only.
    bool mockCaptureDevices = false;
    // See kDefaultNavigationTimeout; tests shorten it.
    std::chrono::milliseconds navigationTimeout = kDefaultNavigationTimeout;

    // ---- Error pages ----
    // See kDefaultFirstRetryPause; tests shorten it.
    std::chrono::milliseconds firstRetryPause = kDefaultFirstRetryPause;
};

// The one engine backend of this build.
std::unique_ptr<BrowserController> createBrowserController(BrowserOptions options = {});

}  // namespace tavimor::browser
