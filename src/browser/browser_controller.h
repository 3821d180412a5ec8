#pragma once
// The program's handle to one embedded browser. This interface is all that code outside the
// engine backend (browser/webkit/) may use; nothing outside the backend includes an engine header.

#include "browser/browser_types.h"
#include "toolkit/event_stream.h"
#include "toolkit/pending.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Gtk {
class Widget;
}

namespace tavimor::browser {

// Asked for each permission request a page makes: the requesting page's address, the kind, and
// whether the user initiated the request. `allow`/`deny` decide it; `none` or a failed result
// leave the request to the engine's default answer.
using PermissionHandler = std::function<tk::Pending<PermissionDecision>(
    const std::string& address, PermissionKind kind, bool isUserInitiated)>;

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
    // A PopupWindowPolicy code; an unknown code fails.
    virtual tk::Pending<void> setPopupWindowPolicy(int code) = 0;
    // An absolute https or http address; anything else fails and loads nothing.
    virtual tk::Pending<void> loadUrl(const std::string& address) = 0;

    // Loading states of the main frame: `loading` when a navigation starts, `navigationCompleted`
    // when it finishes, fails or is replaced. A single-listener stream that keeps early events.
    virtual tk::EventStream<PageLoadState>& loadingState() = 0;

    // For BrowserView: the engine's widget (valid once initialised) and the permission handler.
    // An empty handler leaves every request to the engine's default answer.
    virtual Gtk::Widget& surface() = 0;
    virtual void setPermissionHandler(PermissionHandler handler) = 0;
};

// Where an engine keeps what pages store, and what it trusts beyond the system's store.
struct BrowserOptions {
    // Empty: this program's own XDG data and cache folders.
    std::string dataDirectory;
    std::string cacheDirectory;
    // A PEM certificate trusted for `trustedHost` only (private deployments, the demo, tests).
    std::string trustedCertificatePem;
    std::string trustedHost;
    // Fake camera and microphone devices: for tests only.
    bool mockCaptureDevices = false;
};

// The one engine backend of this build.
std::unique_ptr<BrowserController> createBrowserController(BrowserOptions options = {});

}  // namespace tavimor::browser
