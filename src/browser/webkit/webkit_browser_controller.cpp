#include "browser/webkit/webkit_browser_controller.h"

#include "browser/webkit/cookie_database.h"
#include "browser/webkit/engine_quirks.h"
#include "browser/webkit/link_routing.h"
#include "browser/webkit/page_scripts.h"
#include "browser/webkit/storage_claim.h"
#include "browser/webkit/user_languages.h"
#include "toolkit/gpu.h"

#include <gtkmm/widget.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace tavimor::browser::webkit {

namespace {

constexpr const char* kProgramFolder = "tavimor-doctor";
// The channel our error pages' Reload button posts to (error_page.html).
constexpr const char* kErrorPageChannel = "errorPage";

// Runs the page's beforeunload handlers as the engine would before the page is left, in a script
// world of ours (the page cannot change what this script calls), and says whether one of them
// asks to stay: it cancelled the event, or set or returned a text.
constexpr const char* kLeavingWorld = "tavimor-leaving";
constexpr const char* kRunBeforeUnloadHandlers = R"((() => {
    const event = document.createEvent('BeforeUnloadEvent');
    event.initEvent('beforeunload', false, true);
    window.dispatchEvent(event);
    return event.defaultPrevented || (typeof event.returnValue === 'string' && event.returnValue !== '');
})())";

// Whether the page's beforeunload handlers ask to stay. A page that cannot say (the script failed)
// counts as asking: the user decides. Not answered while the page does not answer.
tk::Pending<bool> pageAsksToStay(WebKitWebView* view)
{
    const std::optional<bool> asks = co_await scriptAnswer(view, {.source = kRunBeforeUnloadHandlers, .world = kLeavingWorld});
    co_return asks.value_or(true);
}

// How long after a press or key on the view a permission request counts as user-initiated. The
// engine does not say whether a request came with a user gesture, so the backend watches the
// input it forwards to the view; five seconds is the engine's own window for a gesture to stay
// usable by the page (its transient activation).
constexpr std::int64_t kUserGestureWindowUs = 5 * G_USEC_PER_SEC;

template <class E>
tk::Pending<void> fail(const std::string& message)
{
    return tk::Pending<void>::failed(E(message));
}

// The zoom steps of other browser windows; Ctrl+plus and Ctrl+minus move one step.
constexpr double kZoomSteps[] = {0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.2, 1.33, 1.5, 1.7, 2.0, 2.4, 3.0};

// Absolute http(s) addresses only; the normalised form to load, or empty.
std::string normalisedWebAddress(const std::string& address)
{
    GError* error = nullptr;
    // Encoded: the address is passed on as written. Decoding would turn "%26" in a query into a
    // field separator, and the page would get another address than the one asked for.
    GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_ENCODED, &error);
    if (!uri) {
        g_clear_error(&error);
        return {};
    }
    std::string result;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    if (scheme && (g_str_equal(scheme, "https") || g_str_equal(scheme, "http")) && host && *host) {
        gchar* text = g_uri_to_string(uri);
        result = text;
        g_free(text);
    }
    g_uri_unref(uri);
    return result;
}

std::vector<const char*> nullTerminated(const std::vector<std::string>& list)
{
    std::vector<const char*> result;
    for (const auto& item : list)
        result.push_back(item.c_str());
    result.push_back(nullptr);
    return result;
}

// What a browser tells sites follows the user's locale (spell-checking does too, set up after the
// first page: spell_checking.h). The engine's context is shared by every view of the process, and
// so is this setting.
void applyUserLanguages(WebKitWebContext* context)
{
    webkit_web_context_set_preferred_languages(context, nullTerminated(siteLanguagesFrom(userLocaleNames())).data());
}

// The web process's memory. The engine starts freeing caches at a third and half of the limit and,
// with a kill threshold, ends the process past the limit: a page that allocates without end then
// ends in the "page stopped working" page, before it presses on the whole desktop. A quarter of
// the computer's memory, but at least 2 GiB (a large front end's working set with room to spare)
// and at most 4 GiB (more than any page of the service needs).
guint webProcessMemoryLimitMiB()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    const std::uint64_t totalMiB =
        pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) >> 20 : 0;
    return static_cast<guint>(std::clamp<std::uint64_t>(totalMiB / 4, 2048, 4096));
}
constexpr double kWebProcessKillThreshold = 1.0;

tk::GRef<WebKitWebContext> createWebContext()
{
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(memory, webProcessMemoryLimitMiB());
    webkit_memory_pressure_settings_set_kill_threshold(memory, kWebProcessKillThreshold);
    auto context = tk::GRef<WebKitWebContext>::adopt(
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr)));
    webkit_memory_pressure_settings_free(memory);
    return context;
}

// Which of our pages a failed main-frame load gets.
ErrorPageKind errorPageFor(const GError* error, bool certificateRefused)
{
    // The server ended the handshake for want of the user's certificate (none chosen).
    if (g_error_matches(error, G_TLS_ERROR, G_TLS_ERROR_CERTIFICATE_REQUIRED))
        return ErrorPageKind::noCertificate;
    if (certificateRefused || error->domain == G_TLS_ERROR)
        return ErrorPageKind::untrustedCertificate;
    if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT))
        return ErrorPageKind::blockedPort;
    if (error->domain == G_RESOLVER_ERROR || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND))
        return ErrorPageKind::unknownHost;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE) ||
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE))
        return ErrorPageKind::unreachable;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
        return ErrorPageKind::noAnswer;
    // Any other failure on the way to the server (a connection cut, the network gone).
    if (error->domain == G_IO_ERROR || error->domain == WEBKIT_NETWORK_ERROR)
        return ErrorPageKind::networkFailed;
    return ErrorPageKind::loadFailed;
}

ShownPage shownFor(ErrorPageKind kind)
{
    switch (kind) {
    case ErrorPageKind::unreachable: return ShownPage::unreachablePage;
    case ErrorPageKind::unknownHost: return ShownPage::unknownHostPage;
    case ErrorPageKind::blockedPort: return ShownPage::blockedPortPage;
    case ErrorPageKind::untrustedCertificate: return ShownPage::untrustedCertificatePage;
    case ErrorPageKind::noAnswer: return ShownPage::noAnswerPage;
    case ErrorPageKind::networkFailed: return ShownPage::networkFailedPage;
    case ErrorPageKind::loadFailed: return ShownPage::loadFailedPage;
    case ErrorPageKind::webProcessEnded: return ShownPage::webProcessEndedPage;
    case ErrorPageKind::noCertificate: return ShownPage::noCertificatePage;
    case ErrorPageKind::cardLocked: return ShownPage::cardLockedPage;
    case ErrorPageKind::openElsewhere: return ShownPage::openElsewherePage;
    case ErrorPageKind::diskFull: return ShownPage::diskFullPage;
    case ErrorPageKind::folderNotWritable: return ShownPage::folderNotWritablePage;
    }
    return ShownPage::loadFailedPage;
}

}  // namespace

WebKitBrowserController::WebKitBrowserController(BrowserOptions options) : options_(std::move(options))
{
    if (options_.dataDirectory.empty())
        options_.dataDirectory = std::string(g_get_user_data_dir()) + "/" + kProgramFolder;
    if (options_.cacheDirectory.empty())
        options_.cacheDirectory = std::string(g_get_user_cache_dir()) + "/" + kProgramFolder;
    frontendOrigin_ = webOrigin(options_.frontendAddress);
    nextRetryPause_ = options_.firstRetryPause;
}

WebKitBrowserController::~WebKitBrowserController()
{
    // Every request still waiting for the handler gets the engine's default now, while the view
    // that asked still exists.
    outstanding_.clear();
    // A page waiting for its "leave this page?" answer stays; whoever asked to close it hears no.
    leaveQuestions_.clear();
    closeRequests_.drop();
    // A navigation held for the page's answer goes nowhere.
    navigationAway_.drop();
    // Running downloads are cancelled and what they wrote is removed.
    sessionDownloads_.reset();
    stopWatchdog();
    cancelRetry();
    // An open question about a stuck page goes with the page's window; its answer is not heard.
    unresponsiveWithdrawal_ = nullptr;
    withdrawStuckPageQuestion();
    signals_.clear();
    closePopups();
    if (printDialog_)
        gtk_window_destroy(GTK_WINDOW(printDialog_));
    if (view_) {
        if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view_.get())))
            g_warning("the browser controller is destroyed while its view is still shown in a %s",
                      G_OBJECT_TYPE_NAME(parent));
    }
}

tk::Pending<void> WebKitBrowserController::initialize()
{
    if (view_)
        throw BrowserError("the browser is already initialised");
    createView();
    // Completed on a later loop turn, as an engine that starts asynchronously would.
    co_await tk::Pending<void>::ready();
    initialized_ = true;
}

void WebKitBrowserController::createView()
{
    storage_ = std::make_unique<StorageClaim>(options_.dataDirectory, options_.cacheDirectory);
    // Where the folders cannot keep anything, the engine keeps nothing either (it gets a session in
    // memory, and no folder is touched) and shows only the page that says why (loadUrl).
    const bool storageRefused = storage_->refusal() != StorageRefusal::none;
    if (storageRefused)
        std::fprintf(stderr, "tavimor-doctor: the service is not opened: %s\n", storage_->reason().c_str());
    auto session = tk::GRef<WebKitNetworkSession>::adopt(
        storageRefused ? webkit_network_session_new_ephemeral()
                       : webkit_network_session_new(options_.dataDirectory.c_str(), options_.cacheDirectory.c_str()));
    if (!session)
        throw BrowserError("the engine could not create its network session");

    if (!storageRefused) {
        const std::string cookies = options_.dataDirectory + "/cookies.sqlite";
        setAsideDamagedCookieDatabase(cookies);
        webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session.get()),
                                                     cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }

    if (!options_.trustedCertificatePem.empty()) {
        if (options_.trustedHost.empty())
            throw BrowserError("a trusted certificate needs the one host it is trusted for");
        pin_ = std::make_unique<PinnedCertificate>(options_.trustedCertificatePem, options_.trustedHost);
        // The front end's own certificate, while it is valid, is let through from the start; an
        // authority's certificates are checked as the host presents them (onLoadFailedWithTlsErrors).
        if (pin_->withinDates())
            webkit_network_session_allow_tls_certificate_for_host(session.get(), pin_->certificate(),
                                                                  pin_->host().c_str());
    }

    auto settings = tk::GRef<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_enable_media_stream(settings.get(), TRUE);
    webkit_settings_set_enable_webrtc(settings.get(), TRUE);
    webkit_settings_set_enable_mock_capture_devices(settings.get(), options_.mockCaptureDevices);
    // Pages may only open windows the pop-up policy lets through, not on their own.
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    quirks::applyToSettings(settings.get());
    // Without a GPU the engine's compositing runs GL in Mesa's software rasteriser: the program's
    // processes then hold about 75 MiB more of their own and the page comes later, and an
    // animation costs the web process a quarter of a core rather than a few %. Without compositing
    // it paints with the CPU directly, as the window does (MyApp makes the same choice for GTK);
    // pages lose only 3D perspective (drawn flat). With a GPU the engine keeps its default.
    if (!tk::hasGpuRenderNode())
        webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    auto context = createWebContext();
    auto* widget = static_cast<WebKitWebView*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                                            "network-session", session.get(), "settings",
                                                            settings.get(), nullptr));
    if (!widget)
        throw BrowserError("the engine could not create its web view");
    session_ = std::move(session);
    view_ = tk::GRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(widget)));
    outwardLinks_ = std::make_unique<OutwardLinks>(view_.get(), frontendOrigin_,
                                                   [this](const PageNotice& notice) { notices_.emit(notice); });
    sessionDownloads_ = std::make_unique<SessionDownloads>(
        session_.get(), options_.downloadDirectory, [this](const DownloadStatus& status) { downloads_.emit(status); },
        [this](const std::string& address, const std::string& referrer) {
            return outwardLinks_->downloadPermit(address, referrer);
        },
        [this]() -> GtkWindow* {
            GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view_.get()));
            return root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
        });
    quirks::applyToWebView(GTK_WIDGET(view_.get()));
    tabOutOfThePage_ = std::make_unique<quirks::TabOutOfThePage>(GTK_WIDGET(view_.get()));
    fileDrops_ = quirks::deliverForeignFileDrops(view_.get(), [this](const PageNotice& notice) { notices_.emit(notice); });
    applyUserLanguages(webkit_web_view_get_context(view_.get()));
    spellChecking_ = std::make_unique<SpellCheckingAfterFirstLoad>(view_.get());
    connectSignals();
}

void WebKitBrowserController::connectSignals()
{
    auto connect = [this](gpointer instance, const char* name, GCallback callback) {
        signals_.emplace_back(instance, g_signal_connect(instance, name, callback, this));
    };
    connect(view_.get(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                static_cast<WebKitBrowserController*>(self)->onLoadChanged(event);
            }));
    connect(view_.get(), "load-failed",
            G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* address, GError* error, gpointer self) -> gboolean {
                // TRUE when our own page shows what failed, in place of the engine's.
                return static_cast<WebKitBrowserController*>(self)->onLoadFailed(address, error);
            }));
    // Certificate errors are otherwise left to the engine: its default refuses the page and shows
    // the error page, which offers no way past the certificate check.
    if (pin_) {
        tlsErrorsHandler_ = g_signal_connect(
            view_.get(), "load-failed-with-tls-errors",
            G_CALLBACK(+[](WebKitWebView*, gchar* address, GTlsCertificate* peer, GTlsCertificateFlags, gpointer self)
                           -> gboolean {
                return static_cast<WebKitBrowserController*>(self)->onLoadFailedWithTlsErrors(address, peer);
            }),
            this);
        signals_.emplace_back(view_.get(), tlsErrorsHandler_);
    }
    // Our error pages' Reload button does what F5 does (a script reload of such a page would load
    // the page itself, not the address that failed). Any page can post to it; it only acts while
    // one of our pages shows.
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_.get());
    webkit_user_content_manager_register_script_message_handler(content, kErrorPageChannel, nullptr);
    connect(content, (std::string("script-message-received::") + kErrorPageChannel).c_str(),
            G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer self) {
                auto* controller = static_cast<WebKitBrowserController*>(self);
                if (controller->showsOwnErrorPage())
                    controller->reload();
            }));
    // window.print(): the page waits in the engine until the handler returns, so it gets the
    // program's print dialog from the loop and goes on at once (the engine's default dialog would
    // keep the page waiting for as long as the user takes over it).
    connect(view_.get(), "print", G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer self) -> gboolean {
                static_cast<WebKitBrowserController*>(self)->onPagePrint();
                return TRUE;
            }));
    connect(view_.get(), "notify::is-web-process-responsive",
            G_CALLBACK(+[](WebKitWebView*, GParamSpec*, gpointer self) {
                static_cast<WebKitBrowserController*>(self)->onResponsivenessChanged();
            }));
    connect(g_network_monitor_get_default(), "network-changed",
            G_CALLBACK(+[](GNetworkMonitor*, gboolean available, gpointer self) {
                auto* controller = static_cast<WebKitBrowserController*>(self);
                // Only a retry that is waiting goes now; a page being loaded is left alone.
                if (available && controller->retryTimer_.active())
                    controller->retryNow();
            }));
    connect(view_.get(), "web-process-terminated",
            G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                static_cast<WebKitBrowserController*>(self)->onWebProcessTerminated(reason);
            }));
    WebKitFindController* finder = webkit_web_view_get_find_controller(view_.get());
    connect(finder, "found-text", G_CALLBACK(+[](WebKitFindController*, guint matches, gpointer self) {
                if (auto& result = static_cast<WebKitBrowserController*>(self)->findResult_)
                    result(matches);
            }));
    connect(finder, "failed-to-find-text", G_CALLBACK(+[](WebKitFindController*, gpointer self) {
                if (auto& result = static_cast<WebKitBrowserController*>(self)->findResult_)
                    result(0);
            }));
    connect(view_.get(), "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
                return static_cast<WebKitBrowserController*>(self)->onCreate(action);
            }));
    // Client certificates and their PINs; any other authentication keeps the engine's own dialog.
    connect(view_.get(), "authenticate",
            G_CALLBACK(+[](WebKitWebView*, WebKitAuthenticationRequest* request, gpointer self) -> gboolean {
                auto* controller = static_cast<WebKitBrowserController*>(self);
                if (!controller->clientCertificates_.handle(request))
                    return FALSE;
                // The load now waits for the user, however long they take to choose or type a
                // PIN: the watchdog is for servers that do not answer.
                controller->onNavigationEvent(NavigationLife::Event::userAsked);
                return TRUE;
            }));
    connect(view_.get(), "show-notification",
            G_CALLBACK(+[](WebKitWebView*, WebKitNotification* notification, gpointer self) -> gboolean {
                static_cast<WebKitBrowserController*>(self)->notificationClicks_.watch(notification);
                return FALSE;  // the engine shows it through the desktop's notification service
            }));
    connect(view_.get(), "decide-policy",
            G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                           gpointer self) -> gboolean {
                return static_cast<WebKitBrowserController*>(self)->onDecidePolicy(decision, type);
            }));
    connect(view_.get(), "context-menu",
            G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult* hit, gpointer self) -> gboolean {
                auto* controller = static_cast<WebKitBrowserController*>(self);
                pruneContextMenu(menu, hit, controller->frontendOrigin_, controller->popupPolicy_,
                                 *controller->outwardLinks_);
                return FALSE;  // the engine shows what is left
            }));
    connect(view_.get(), "permission-request",
            G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer self) -> gboolean {
                return static_cast<WebKitBrowserController*>(self)->onPermissionRequest(request);
            }));

    // Watch the input the view receives, without taking it, to tell whether a permission request
    // follows a user gesture.
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
    connect(click, "pressed", G_CALLBACK(+[](GtkGestureClick* gesture, int, double, double, gpointer self) {
                static_cast<WebKitBrowserController*>(self)->lastUserInputUs_ = g_get_monotonic_time();
                // Only watching: the page must still get the press.
                gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
            }));
    gtk_widget_add_controller(GTK_WIDGET(view_.get()), GTK_EVENT_CONTROLLER(click));
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    connect(keys, "key-pressed",
            G_CALLBACK(+[](GtkEventControllerKey*, guint, guint, GdkModifierType, gpointer self) -> gboolean {
                static_cast<WebKitBrowserController*>(self)->lastUserInputUs_ = g_get_monotonic_time();
                return FALSE;
            }));
    gtk_widget_add_controller(GTK_WIDGET(view_.get()), keys);
    connectClosingSignals();
}


tk::Pending<void> WebKitBrowserController::setBackgroundColor(std::uint32_t argb)
{
    if (!initialized_)
        return fail<BrowserError>("the browser is not initialised");
    const GdkRGBA colour{((argb >> 16) & 0xff) / 255.0f, ((argb >> 8) & 0xff) / 255.0f, (argb & 0xff) / 255.0f,
                         ((argb >> 24) & 0xff) / 255.0f};
    webkit_web_view_set_background_color(view_.get(), &colour);
    return tk::Pending<void>::ready();
}

tk::Pending<void> WebKitBrowserController::setPopupWindowPolicy(PopupWindowPolicy policy)
{
    if (!initialized_)
        return fail<BrowserError>("the browser is not initialised");
    switch (policy) {
    case PopupWindowPolicy::allow:
    case PopupWindowPolicy::deny:
    case PopupWindowPolicy::sameWindow:
        popupPolicy_ = policy;
        return tk::Pending<void>::ready();
    }
    return fail<BrowserError>("unknown pop-up window policy " + std::to_string(static_cast<int>(policy)));
}

tk::Pending<void> WebKitBrowserController::loadUrl(const std::string& address)
{
    if (!initialized_)
        return fail<BrowserError>("the browser is not initialised");
    const std::string normalised = normalisedWebAddress(address);
    if (normalised.empty())
        return fail<BrowserError>("not an absolute http or https address: \"" + address + "\"");
    if (showsStorageRefusal())
        return tk::Pending<void>::ready();
    lastAddress_ = normalised;
    resetRetryPause();
    scriptDialogs_.dismissUntilNextPage();
    loadsAfterFailure_.run([this, normalised] { quirks::loadAddress(view_.get(), normalised, frontendOrigin_); });
    return tk::Pending<void>::ready();
}

bool WebKitBrowserController::showsStorageRefusal()
{
    if (!storage_ || storage_->refusal() == StorageRefusal::none)
        return false;
    switch (storage_->refusal()) {
    case StorageRefusal::inUseElsewhere: showOwnErrorPage(ErrorPageKind::openElsewhere, {}); break;
    case StorageRefusal::diskFull: showOwnErrorPage(ErrorPageKind::diskFull, storage_->folder()); break;
    case StorageRefusal::none:
    case StorageRefusal::notWritable: showOwnErrorPage(ErrorPageKind::folderNotWritable, storage_->folder()); break;
    }
    return true;
}

void WebKitBrowserController::reloadWith(void (*engineReload)(WebKitWebView*))
{
    if (!initialized_)
        return;
    resetRetryPause();
    // A page that does not answer cannot reload itself: its web process is ended and the address
    // loaded in a new one. The user asked for that: they are not asked again. (The watch follows
    // the engine's reports; a process that died is no longer one to end, and reloads as any.)
    switch (stuckPage_.state()) {
    case StuckPageWatch::State::quiet:
    case StuckPageWatch::State::asking:
    case StuckPageWatch::State::waiting:
    case StuckPageWatch::State::quietAfterReload:
        onStuckPageEvent(StuckPageWatch::Event::reloadChosen);
        return;
    case StuckPageWatch::State::ending:
        return;  // the address loads once the process has gone
    case StuckPageWatch::State::responsive:
    case StuckPageWatch::State::reloadPending:
        break;
    }
    // If the page turns out to be stuck before the reload commits, it is ended and the address
    // loaded again without asking: the user has chosen.
    onStuckPageEvent(StuckPageWatch::Event::reloadAsked);
    // The page's own dialogs would hold the reload up (a loop of them for ever).
    scriptDialogs_.dismissUntilNextPage();
    // Our own error pages stand in for the front end: reloading one means trying the front end again.
    const bool ownPage = showsOwnErrorPage();
    loadsAfterFailure_.run([this, ownPage, engineReload] {
        if (ownPage && !lastAddress_.empty())
            quirks::loadAddress(view_.get(), lastAddress_, frontendOrigin_);
        else
            engineReload(view_.get());
    });
}

void WebKitBrowserController::reload()
{
    reloadWith(webkit_web_view_reload);
}

void WebKitBrowserController::reloadBypassingCache()
{
    reloadWith(webkit_web_view_reload_bypass_cache);
}

void WebKitBrowserController::goBack()
{
    resetRetryPause();
    if (initialized_ && webkit_web_view_can_go_back(view_.get())) {
        scriptDialogs_.dismissUntilNextPage();
        webkit_web_view_go_back(view_.get());
    }
}

void WebKitBrowserController::goForward()
{
    resetRetryPause();
    if (initialized_ && webkit_web_view_can_go_forward(view_.get())) {
        scriptDialogs_.dismissUntilNextPage();
        webkit_web_view_go_forward(view_.get());
    }
}

void WebKitBrowserController::zoomIn()
{
    if (!initialized_)
        return;
    const double current = zoomLevel();
    for (double step : kZoomSteps)
        if (step > current + 0.001) {
            webkit_web_view_set_zoom_level(view_.get(), step);
            return;
        }
}

void WebKitBrowserController::zoomOut()
{
    if (!initialized_)
        return;
    const double current = zoomLevel();
    for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
        if (*it < current - 0.001) {
            webkit_web_view_set_zoom_level(view_.get(), *it);
            return;
        }
}

void WebKitBrowserController::resetZoom()
{
    if (initialized_)
        webkit_web_view_set_zoom_level(view_.get(), 1.0);
}

double WebKitBrowserController::zoomLevel() const
{
    return view_ ? webkit_web_view_get_zoom_level(view_.get()) : 1.0;
}

void WebKitBrowserController::print()
{
    if (initialized_)
        printPosts_.post([this] { showPrintDialog(); });
}

void WebKitBrowserController::onPagePrint()
{
    if (pagePrintInput_ == lastUserInputUs_)
        return;
    pagePrintInput_ = lastUserInputUs_;
    print();
}

void WebKitBrowserController::find(const std::string& text, std::function<void(unsigned matches)> onResult)
{
    if (!initialized_)
        return;
    findResult_ = std::move(onResult);
    WebKitFindController* finder = webkit_web_view_get_find_controller(view_.get());
    if (text.empty()) {
        webkit_find_controller_search_finish(finder);
        return;
    }
    webkit_find_controller_search(finder, text.c_str(),
                                  WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND, G_MAXUINT);
}

void WebKitBrowserController::findNext()
{
    if (initialized_)
        webkit_find_controller_search_next(webkit_web_view_get_find_controller(view_.get()));
}

void WebKitBrowserController::findPrevious()
{
    if (initialized_)
        webkit_find_controller_search_previous(webkit_web_view_get_find_controller(view_.get()));
}

void WebKitBrowserController::finishFind()
{
    if (!initialized_)
        return;
    findResult_ = nullptr;
    webkit_find_controller_search_finish(webkit_web_view_get_find_controller(view_.get()));
}

std::string WebKitBrowserController::title() const
{
    const char* text = view_ ? webkit_web_view_get_title(view_.get()) : nullptr;
    return text ? text : "";
}

std::string WebKitBrowserController::address() const
{
    const char* text = view_ ? webkit_web_view_get_uri(view_.get()) : nullptr;
    return text ? text : "";
}

bool WebKitBrowserController::trustsOnTlsErrors() const
{
    if (!view_)
        return false;
    // Anything but the pin's own check, which lets through only what the pin vouches for.
    const guint signal = g_signal_lookup("load-failed-with-tls-errors", WEBKIT_TYPE_WEB_VIEW);
    if (tlsErrorsHandler_)
        g_signal_handler_block(view_.get(), tlsErrorsHandler_);
    const bool others = g_signal_has_handler_pending(view_.get(), signal, 0, FALSE);
    if (tlsErrorsHandler_)
        g_signal_handler_unblock(view_.get(), tlsErrorsHandler_);
    return others;
}

Gtk::Widget& WebKitBrowserController::surface()
{
    if (!view_)
        throw std::logic_error("the browser has no surface before it is initialised");
    return *Glib::wrap(GTK_WIDGET(view_.get()));
}

// The engine reports STARTED for each main-frame navigation and FINISHED once it has finished,
// failed (load-failed comes first) or was cancelled. A navigation that starts before the previous
// one reported FINISHED has replaced it: the replaced one is completed first, so that every
// `loading` is followed by exactly one `navigationCompleted`.
void WebKitBrowserController::onLoadChanged(WebKitLoadEvent event)
{
    using Event = NavigationLife::Event;
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        askedLoad_ = quirks::takeAskedLoad(view_.get());
        // Another navigation replaces one held for the page's answer.
        navigationAway_.drop();
        onNavigationEvent(Event::started);
        break;
    case WEBKIT_LOAD_COMMITTED: {
        committedAddress_ = address();
        // A new document replaced the one that asked: its questions go with it.
        withdrawPermissionRequests();
        scriptDialogs_.pageChanged();
        pagePrintInput_.reset();
        navigationAway_.spendNote();
        onStuckPageEvent(StuckPageWatch::Event::pageCommitted);
        if (loadsAfterFailure_.committed())
            onNavigationEvent(Event::engineErrorPageCommitted);
        else if (quirks::isRefusedPortCommit(askedLoad_, address()))
            onNavigationEvent(Event::blankForRefusedPortCommitted);
        else
            onNavigationEvent(Event::committed);
        noteCommittedOrigin();
        break;
    }
    case WEBKIT_LOAD_FINISHED:
        onNavigationEvent(Event::finished);
        loadsAfterFailure_.finished();
        break;
    case WEBKIT_LOAD_REDIRECTED:
        break;
    }
}

bool WebKitBrowserController::onNavigationEvent(NavigationLife::Event event)
{
    using Action = NavigationLife::Action;
    bool ownPageLoaded = false;
    for (const Action action : navigation_.handle(event, shownFor(ownPageRequest_.kind))) {
        switch (action) {
        case Action::none:
            break;
        case Action::beginNavigation:
            loadingState_.emit(PageLoadState::loading);
            break;
        case Action::replaceNavigation:
            loadingState_.emit(PageLoadState::navigationCompleted);
            loadingState_.emit(PageLoadState::loading);
            break;
        case Action::endNavigation:
            loadingState_.emit(PageLoadState::navigationCompleted);
            break;
        case Action::watchServer:
            // Whatever navigation this is, a retry still waiting is not needed any more.
            cancelRetry();
            // The address being loaded is the one to come back to if this load goes wrong. The view
            // names it as the engine has it, except for one asked of the page, which it names only
            // once it commits.
            lastAddress_ = askedLoad_.address.empty() || askedLoad_.throughApi ? address() : askedLoad_.address;
            // A server that accepts the request and never answers would keep the page loading
            // for ever: the watchdog ends the wait.
            startWatchdog();
            break;
        case Action::startWatchdog:
            startWatchdog();
            break;
        case Action::stopWatchdog:
            stopWatchdog();
            break;
        case Action::notePage:
            lastAddress_ = address();
            // The page is there: a failure after this one starts with the shortest pause again.
            resetRetryPause();
            break;
        case Action::loadOwnPage:
            loadOwnErrorPage();
            ownPageLoaded = true;
            break;
        case Action::loadAgainTrusted:
            webkit_network_session_allow_tls_certificate_for_host(session_.get(), trustedPeer_.get(),
                                                                  pin_->host().c_str());
            // Loaded again once the engine has finished with the refused load; not if another load
            // has started in between.
            posts_.post([this, address = trustedPeerAddress_] {
                if (navigation_.state() == NavigationLife::State::certificateRetry)
                    quirks::loadAddress(view_.get(), address, frontendOrigin_);
            });
            break;
        case Action::showBlockedPortPage:
            // Once the engine has finished with its blank page, from the loop.
            posts_.post([this, address = lastAddress_] { showOwnErrorPage(ErrorPageKind::blockedPort, address); });
            break;
        }
    }
    return ownPageLoaded;
}

bool WebKitBrowserController::onLoadFailed(const char* failingAddress, GError* error)
{
    stopWatchdog();
    const bool certificateRefused = navigation_.state() == NavigationLife::State::certificateRefused;
    const bool questionInterrupted =
        clientCertificates_.takeInterruptedQuestion(g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED));
    // The engine shows an error page for every failure of the main frame, certificate errors
    // included, except these three: a cancelled load (replaced by another, or stopped), a response
    // the view does not display (a download), and one a plug-in takes over. Ours replaces it,
    // unless the failure is one of our own pages'.
    if (!error || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
        g_error_matches(error, WEBKIT_MEDIA_ERROR, WEBKIT_MEDIA_ERROR_WILL_HANDLE_LOAD))
        return false;
    // The navigation failed: what shows in its place is not the doctor's link.
    navigationAway_.spendNote();
    // Ended while the user was asked for a certificate or PIN: not the network's fault.
    if (!showOwnErrorPage(questionInterrupted ? ErrorPageKind::noCertificate : errorPageFor(error, certificateRefused),
                          failingAddress && *failingAddress ? failingAddress : lastAddress_,
                          NavigationLife::Event::failed))
        return false;
    loadsAfterFailure_.failed();
    return true;
}

bool WebKitBrowserController::onLoadFailedWithTlsErrors(const char* failingAddress, GTlsCertificate* peer)
{
    if (!failingAddress || !peer)
        return false;
    GUri* uri = g_uri_parse(failingAddress, G_URI_FLAGS_ENCODED, nullptr);
    const std::string host = uri && g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    if (uri)
        g_uri_unref(uri);
    // A certificate the pin vouches for is allowed, and its address loaded again, once in a
    // navigation (NavigationLife). The engine's network process keeps the allowance: one that was
    // replaced (it crashed or was ended) has forgotten it, and the certificate is allowed again.
    if (!pin_->trusts(peer, host)) {
        onNavigationEvent(NavigationLife::Event::certificateRefused);
        return false;  // the engine refuses the page; load-failed follows, and our page shows why
    }
    trustedPeer_ = tk::GRef<GTlsCertificate>::retain(peer);
    trustedPeerAddress_ = failingAddress;
    onNavigationEvent(NavigationLife::Event::certificateTrusted);
    const bool retrying = navigation_.state() == NavigationLife::State::certificateRetry;
    trustedPeer_ = {};
    return retrying;
}

void WebKitBrowserController::onWebProcessTerminated(WebKitWebProcessTerminationReason reason)
{
    // The page, and whatever navigation it was doing, are gone; the program and the front end's
    // stored data are not. Reloading starts a new web process.
    stopWatchdog();
    navigationAway_.drop();
    onNavigationEvent(NavigationLife::Event::processEnded);
    const bool reloadAfterEnding = stuckPage_.state() == StuckPageWatch::State::ending;
    onStuckPageEvent(StuckPageWatch::Event::processEnded);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        // Ended by this backend because the user chose to reload the stuck page, or by someone
        // else, who shows their own page.
        if (reloadAfterEnding && !lastAddress_.empty())
            quirks::loadAddress(view_.get(), lastAddress_, frontendOrigin_);
        return;
    }
    showOwnErrorPage(ErrorPageKind::webProcessEnded, lastAddress_);
}

void WebKitBrowserController::onNavigationTimedOut()
{
    const std::string address = lastAddress_;
    webkit_web_view_stop_loading(view_.get());
    showOwnErrorPage(ErrorPageKind::noAnswer, address);
}

void WebKitBrowserController::startWatchdog()
{
    stopWatchdog();
    const auto timeout = std::max<std::int64_t>(options_.navigationTimeout.count(), 1);
    watchdog_.start(std::chrono::milliseconds(timeout), [this] { onNavigationTimedOut(); });
}

void WebKitBrowserController::stopWatchdog()
{
    watchdog_.cancel();
}

bool WebKitBrowserController::showOwnErrorPage(ErrorPageKind kind, const std::string& address,
                                               NavigationLife::Event event)
{
    ownPageRequest_ = {kind, address};
    return onNavigationEvent(event);
}

void WebKitBrowserController::loadOwnErrorPage()
{
    const auto& [kind, address] = ownPageRequest_;
    const std::string target = normalisedWebAddress(address);
    cancelRetry();
    std::chrono::seconds retryIn{0};
    if (retriesBySelf(kind) && !target.empty()) {
        const auto pause = nextRetryPause_;
        nextRetryPause_ = std::min<std::chrono::milliseconds>(pause * 2, kLongestRetryPause);
        scheduleRetry(pause, target);
        retryIn = std::chrono::ceil<std::chrono::seconds>(pause);
    }
    const std::string html = errorPageHtml(kind, target.empty() ? address : target, retryIn);
    // The page stands at the address that failed, so that the engine's own reload (the page's
    // button) and the history go back to that address rather than to this page.
    webkit_web_view_load_alternate_html(view_.get(), html.c_str(), target.empty() ? "about:blank" : target.c_str(),
                                        nullptr);
}

tk::Pending<void> WebKitBrowserController::loadFrontEnd()
{
    if (options_.frontendAddress.empty())
        return fail<BrowserError>("the browser has no front-end address");
    return loadUrl(options_.frontendAddress);
}

void WebKitBrowserController::noteCommittedOrigin()
{
    // Our own error pages stand at the front end's address; the engine's stand at the address
    // that failed, which is where the user is.
    const std::string foreign = foreignOriginAfter(shownForeignOrigin_, address(), frontendOrigin_);
    if (foreign == shownForeignOrigin_)
        return;
    shownForeignOrigin_ = foreign;
    foreignOrigin_.emit(foreign);
}

void WebKitBrowserController::cancelDownload(std::uint64_t id)
{
    if (sessionDownloads_)
        sessionDownloads_->cancel(id);
}

bool WebKitBrowserController::onDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type)
{
    // Nothing but the page saying why may load where nothing the front end stores would be kept.
    if (storage_->refusal() != StorageRefusal::none && type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE &&
        !navigation_.ownPageUnderway()) {
        webkit_policy_decision_ignore(decision);
        return true;
    }
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        if (decideNavigation(decision, type, frontendOrigin_, popupPolicy_, *outwardLinks_))
            return true;
        noteNavigationAway(
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
        return false;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        return decideNavigation(decision, type, frontendOrigin_, popupPolicy_, *outwardLinks_);
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        // A download leaves the page where it is.
        return decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision)) ||
               holdUntilThePageAgrees(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    }
    return false;
}

// ---- Leaving the page for another site ----

void WebKitBrowserController::noteNavigationAway(WebKitNavigationAction* action)
{
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // The user's own navigation (their click, or what the page does on it). The engine asks the
    // page itself for reloads and the history, and within the site.
    const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
    const bool byUser = webkit_navigation_action_is_user_gesture(action) ||
                        (kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED && webkit_navigation_action_get_mouse_button(action) != 0);
    if (uri && byUser && !webkit_navigation_action_is_redirect(action) && kind != WEBKIT_NAVIGATION_TYPE_BACK_FORWARD &&
        kind != WEBKIT_NAVIGATION_TYPE_RELOAD && quirks::skipsBeforeUnload(committedAddress_, uri))
        navigationAway_.note();
}

bool WebKitBrowserController::holdUntilThePageAgrees(WebKitResponsePolicyDecision* decision)
{
    // The main frame's response is the one that would replace the page; the address it answers
    // for may differ from the one noted (a redirect, a fragment, an upgrade to https).
    if (!navigationAway_.noted() || !webkit_response_policy_decision_is_main_frame_main_resource(decision) ||
        navigation_.ownPageUnderway())
        return false;
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri || !quirks::skipsBeforeUnload(committedAddress_, uri))
        return false;
    // The server has answered; the rest waits for the page and the user, however long they take.
    auto held = tk::GRef<WebKitPolicyDecision>::retain(WEBKIT_POLICY_DECISION(decision));
    const auto ticket = navigationAway_.hold([this, held](bool goes) {
        onNavigationEvent(NavigationLife::Event::userAnswered);
        if (goes) {
            webkit_policy_decision_use(held.get());
            return;
        }
        // The page stays: it is the one to come back to after a failure.
        if (!showsOwnErrorPage())
            lastAddress_ = committedAddress_;
        webkit_policy_decision_ignore(held.get());
    });
    if (!ticket)
        return false;
    onNavigationEvent(NavigationLife::Event::userAsked);
    (void)askBeforeLeaving(*ticket);
    return true;
}

tk::Pending<void> WebKitBrowserController::askBeforeLeaving(std::uint64_t ticket)
{
    using Event = NavigationAway::Event;
    const bool asks = co_await pageAsksToStay(view_.get());
    // Without anyone to ask, the page goes, as the engine lets it.
    if (!asks || !leaveConfirmation_) {
        navigationAway_.handle(Event::pageLetsGo, ticket);
        co_return;
    }
    if (!navigationAway_.handle(Event::pageAsksToStay, ticket))
        co_return;
    bool leave = false;
    try {
        leave = co_await leaveConfirmation_();
    } catch (...) {
        // Not answered: the page stays.
    }
    navigationAway_.handle(leave ? Event::userLeaves : Event::userStays, ticket);
}

GtkWidget* WebKitBrowserController::onCreate(WebKitNavigationAction* action)
{
    // window.open() comes here without a decide-policy of its own; a link's new window comes
    // here after decide-policy let it through, and gets the same answer.
    if (linkOutcomeFor(action, Opening::newWindow, frontendOrigin_, *outwardLinks_) != LinkOutcome::popupPolicy)
        return nullptr;
    switch (popupPolicy_) {
    case PopupWindowPolicy::deny:
        // No view: window.open() gets null and a target=_blank link opens nothing; the strip
        // offers to open it here when the user asked for it.
        outwardLinks_->windowRefused(action);
        return nullptr;
    case PopupWindowPolicy::sameWindow: {
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const std::string target = normalisedWebAddress(request ? webkit_uri_request_get_uri(request) : "");
        if (!target.empty())
            quirks::loadAddress(view_.get(), target, frontendOrigin_);
        return nullptr;
    }
    case PopupWindowPolicy::allow: {
        // A plain window of its own, in the same session; it closes when its page closes it or the
        // controller goes. Its permission requests get the engine's default answer.
        auto* popup = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view_.get(), nullptr));
        GtkWidget* window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
        gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(popup));
        popups_.push_back(GTK_WINDOW(window));
        g_signal_connect_swapped(popup, "ready-to-show", G_CALLBACK(gtk_window_present), window);
        g_signal_connect_swapped(popup, "close", G_CALLBACK(gtk_window_destroy), window);
        auto forget = +[](GtkWidget* window, gpointer self) {
            auto& popups = static_cast<WebKitBrowserController*>(self)->popups_;
            std::erase(popups, GTK_WINDOW(window));
        };
        signals_.emplace_back(window, g_signal_connect(window, "destroy", G_CALLBACK(forget), this));
        return GTK_WIDGET(popup);
    }
    }
    return nullptr;
}

void WebKitBrowserController::closePopups()
{
    for (GtkWindow* window : std::exchange(popups_, {}))
        gtk_window_destroy(window);
}

void WebKitBrowserController::presentWindow()
{
    if (!view_)
        return;
    if (GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view_.get())); root && GTK_IS_WINDOW(root))
        gtk_window_present(GTK_WINDOW(root));
}

GtkWindow* WebKitBrowserController::pageWindow() const
{
    GtkRoot* root = view_ ? gtk_widget_get_root(GTK_WIDGET(view_.get())) : nullptr;
    return root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

bool WebKitBrowserController::recentUserInput() const
{
    return lastUserInputUs_ != 0 && g_get_monotonic_time() - lastUserInputUs_ <= kUserGestureWindowUs;
}

bool WebKitBrowserController::onPermissionRequest(WebKitPermissionRequest* request)
{
    auto kinds = permissionKindsOf(request);
    if (kinds.empty() || !permissionHandler_)
        return false;  // the engine's own default handler answers
    const std::uint64_t id = nextRequestId_++;
    outstanding_.emplace(id, std::make_unique<HeldPermissionRequest>(request));
    (void)askInTurn(id, std::move(kinds), 0, committedAddress_, recentUserInput());
    return true;
}

// Asks the handler about kinds[next]. A request for several kinds is granted only when every one
// is allowed; the first answer that is not `allow` decides it without asking further.
tk::Pending<void> WebKitBrowserController::askInTurn(std::uint64_t id, std::vector<PermissionKind> kinds,
                                                     std::size_t next, std::string address, bool userInitiated)
{
    // Each answer is looked at on a later loop turn, when the request may have gone (withdrawn,
    // or the controller destroyed: then this stops at its wait).
    for (;; ++next) {
        PermissionDecision decision = PermissionDecision::none;
        if (permissionHandler_) {
            try {
                decision = co_await permissionHandler_(address, kinds[next], userInitiated);
            } catch (...) {
                // A failed handler decides nothing: the engine's default applies.
            }
        }
        if (!outstanding_.contains(id))
            co_return;
        if (!permissionHandler_ || decision != PermissionDecision::allow || next + 1 >= kinds.size()) {
            settle(id, decision);
            co_return;
        }
    }
}

void WebKitBrowserController::settle(std::uint64_t id, PermissionDecision decision)
{
    auto it = outstanding_.find(id);
    if (it == outstanding_.end())
        return;
    auto held = std::move(it->second);
    outstanding_.erase(it);
    held->answer(decision);
}

// Each request still held gets the engine's default now, and the handler is told to stop asking;
// its later answers find nothing left to settle.
void WebKitBrowserController::withdrawPermissionRequests()
{
    if (outstanding_.empty())
        return;
    std::exchange(outstanding_, {}).clear();
    if (permissionWithdrawal_)
        permissionWithdrawal_();
}

// ---- Error pages: trying again by itself, pages that stop responding ----

bool WebKitBrowserController::showsOwnErrorPage() const
{
    return navigation_.showsOwnPage();
}

void WebKitBrowserController::scheduleRetry(std::chrono::milliseconds delay, std::string address)
{
    cancelRetry();
    retryAddress_ = std::move(address);
    retryTimer_.start(std::max(delay, std::chrono::milliseconds(1)), [this] { retryNow(); });
}

void WebKitBrowserController::retryNow()
{
    cancelRetry();
    const std::string address = std::exchange(retryAddress_, {});
    if (address.empty())
        return;
    loadsAfterFailure_.run([this, address] { quirks::loadAddress(view_.get(), address, frontendOrigin_); });
}

void WebKitBrowserController::cancelRetry()
{
    retryTimer_.cancel();
}

void WebKitBrowserController::resetRetryPause()
{
    nextRetryPause_ = options_.firstRetryPause;
}

void WebKitBrowserController::onResponsivenessChanged()
{
    onStuckPageEvent(webkit_web_view_get_is_web_process_responsive(view_.get()) ? StuckPageWatch::Event::responsive
                                                                                : StuckPageWatch::Event::unresponsive);
}

void WebKitBrowserController::onQuietPeriodOver()
{
    using Event = StuckPageWatch::Event;
    onStuckPageEvent(pageWaitsOnDialog() ? Event::quietPeriodOverBehindDialog : Event::quietPeriodOver);
}

void WebKitBrowserController::onStuckPageEvent(StuckPageWatch::Event event)
{
    using Action = StuckPageWatch::Action;
    for (const Action action : stuckPage_.handle(event)) {
        switch (action) {
        case Action::none:
            break;
        case Action::startQuietPeriod:
            stuckPageTimer_.start(kUnresponsiveQuietPeriod, [this] { onQuietPeriodOver(); });
            break;
        case Action::startQuietPeriodAfterWait:
            stuckPageTimer_.start(kQuietPeriodAfterWait, [this] { onQuietPeriodOver(); });
            break;
        case Action::stopTimer:
            stuckPageTimer_.cancel();
            break;
        case Action::ask:
            (void)askAboutStuckPage();
            break;
        case Action::withdrawQuestion:
            withdrawStuckPageQuestion();
            break;
        case Action::endAndReload:
            endStuckWebProcess();
            break;
        }
    }
}

tk::Pending<void> WebKitBrowserController::askAboutStuckPage()
{
    const std::uint64_t question = ++stuckPageQuestion_;
    bool reload = false;
    if (unresponsiveAsk_) {
        stuckPageAsking_ = true;
        try {
            reload = co_await unresponsiveAsk_();
        } catch (...) {
            // Not answered: the page is waited for.
        }
    }
    // A question taken back (the page answers again, or is gone) was answered by nobody.
    if (question != stuckPageQuestion_ || (unresponsiveAsk_ && !std::exchange(stuckPageAsking_, false)))
        co_return;
    onStuckPageEvent(reload ? StuckPageWatch::Event::reloadChosen : StuckPageWatch::Event::waitChosen);
}

void WebKitBrowserController::withdrawStuckPageQuestion()
{
    ++stuckPageQuestion_;
    if (std::exchange(stuckPageAsking_, false) && unresponsiveWithdrawal_)
        unresponsiveWithdrawal_();
}

bool WebKitBrowserController::pageWaitsOnDialog() const
{
    if (!outstanding_.empty() || !leaveQuestions_.empty() || navigationAway_.asksTheUser() || clientCertificates_.isAsking() ||
        printDialog_ || scriptDialogs_.isAsking())
        return true;
    if (quirks::showsEngineDialog(view_.get()))
        return true;
    // Any other modal dialog over the page's window: the engine's file chooser, or one of ours.
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view_.get()));
    if (!root || !GTK_IS_WINDOW(root))
        return false;
    GListModel* toplevels = gtk_window_get_toplevels();
    bool found = false;
    for (guint i = 0; !found && i < g_list_model_get_n_items(toplevels); ++i) {
        auto window = tk::GRef<GtkWindow>::adopt(static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i)));
        found = gtk_window_get_transient_for(window.get()) == GTK_WINDOW(root) &&
                gtk_window_get_modal(window.get()) && gtk_widget_get_visible(GTK_WIDGET(window.get()));
    }
    return found;
}

// The stuck page cannot be replaced while its process runs: a new page would be sent to the same
// process, which never gets to it. So the process is ended first (web-process-terminated, "by
// API"), and the address loads again in a new one.
void WebKitBrowserController::endStuckWebProcess()
{
    stopWatchdog();
    cancelRetry();
    webkit_web_view_terminate_web_process(view_.get());
}

// ---- Printing ----

void WebKitBrowserController::showPrintDialog()
{
    if (printDialog_) {
        gtk_window_present(GTK_WINDOW(printDialog_));
        return;
    }
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view_.get()));
    printDialog_ = gtk_print_unix_dialog_new(nullptr, GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr);
    auto* dialog = GTK_PRINT_UNIX_DIALOG(printDialog_);
    gtk_window_set_modal(GTK_WINDOW(printDialog_), TRUE);
    gtk_print_unix_dialog_set_embed_page_setup(dialog, TRUE);
    // What the engine lays out itself; the printer does the rest.
    gtk_print_unix_dialog_set_manual_capabilities(
        dialog, static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT |
                                                  GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_REVERSE |
                                                  GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
                                                  GTK_PRINT_CAPABILITY_SCALE));
    g_signal_connect(printDialog_, "response", G_CALLBACK(+[](GtkDialog* dialog, int response, gpointer self) {
                         auto* controller = static_cast<WebKitBrowserController*>(self);
                         if (response == GTK_RESPONSE_OK)
                             controller->printWith(GTK_PRINT_UNIX_DIALOG(dialog));
                         controller->closePrintDialog();
                     }),
                     this);
    gtk_window_present(GTK_WINDOW(printDialog_));
}

void WebKitBrowserController::printWith(GtkPrintUnixDialog* dialog)
{
    auto settings = tk::GRef<GtkPrintSettings>::adopt(gtk_print_unix_dialog_get_settings(dialog));
    if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog))
        gtk_print_settings_set_printer(settings.get(), gtk_printer_get_name(printer));
    // The operation lives until the engine has finished with it, failed or not ("finished"
    // follows "failed"), whatever happens to the controller meanwhile.
    WebKitPrintOperation* operation = webkit_print_operation_new(view_.get());
    webkit_print_operation_set_print_settings(operation, settings.get());
    webkit_print_operation_set_page_setup(operation, gtk_print_unix_dialog_get_page_setup(dialog));
    g_signal_connect(operation, "finished", G_CALLBACK(g_object_unref), nullptr);
    webkit_print_operation_print(operation);
}

void WebKitBrowserController::closePrintDialog()
{
    // Taken out of the way now, destroyed once GTK has finished with the response (a close
    // request that answered it destroys the dialog itself after this).
    auto dialog = tk::GRef<GtkWidget>::retain(std::exchange(printDialog_, nullptr));
    gtk_widget_set_visible(dialog.get(), FALSE);
    printPosts_.post([dialog] { gtk_window_destroy(GTK_WINDOW(dialog.get())); });
}

// ---- Closing the page, and full screen ----

void WebKitBrowserController::connectClosingSignals()
{
    auto connect = [this](const char* name, GCallback callback) {
        signals_.emplace_back(view_.get(), g_signal_connect(view_.get(), name, callback, this));
    };
    // The page agreed to go, or the engine stopped waiting for its answer.
    connect("close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                static_cast<WebKitBrowserController*>(self)->onEngineClose();
            }));
    connect("script-dialog", G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) -> gboolean {
                return static_cast<WebKitBrowserController*>(self)->onScriptDialog(dialog);
            }));
    // The engine makes the window full screen itself, when the page may enter it.
    pageFullScreenGate_ = std::make_unique<PageFullScreen>(
        view_.get(), frontendOrigin_, [this] { return webOrigin(committedAddress_); }, pageFullScreen_);
    mediaCaptureWatch_ = std::make_unique<MediaCaptureWatch>(view_.get(), mediaCapture_);
}

void WebKitBrowserController::stopMediaCapture()
{
    if (mediaCaptureWatch_)
        mediaCaptureWatch_->stop();
}

tk::Pending<bool> WebKitBrowserController::requestClose()
{
    if (!initialized_)
        return tk::Pending<bool>::failed(BrowserError("the browser is not initialised"));
    tk::Completer<bool> answer;
    closeRequests_.add([answer](bool goes) { answer.complete(goes); });
    // The engine runs the page's beforeunload handlers and emits "close" once the page may go. It
    // emits nothing when the user stays (onScriptDialog hears that) or the page never answers.
    webkit_web_view_try_close(view_.get());
    return answer.pending();
}

bool WebKitBrowserController::onScriptDialog(WebKitScriptDialog* dialog)
{
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
        return scriptDialogs_.handle(dialog, committedAddress_);
    if (!leaveConfirmation_)
        return FALSE;
    const std::uint64_t id = nextLeaveQuestionId_++;
    leaveQuestions_[id] = std::make_unique<HeldLeaveQuestion>(dialog);
    closeRequests_.pageAsked();
    auto answer = tk::Pending<bool>::ready(false);
    try {
        answer = leaveConfirmation_();
    } catch (...) {
        // Nobody could be asked: the page stays, as it would had the user said so.
    }
    (void)awaitLeaveAnswer(id, std::move(answer));
    return TRUE;
}

tk::Pending<void> WebKitBrowserController::awaitLeaveAnswer(std::uint64_t id, tk::Pending<bool> answer)
{
    bool leave = false;
    try {
        leave = co_await std::move(answer);
    } catch (...) {
        // Not answered: the page stays.
    }
    answerLeaveQuestion(id, leave);
}

void WebKitBrowserController::answerLeaveQuestion(std::uint64_t id, bool leave)
{
    auto it = leaveQuestions_.find(id);
    if (it == leaveQuestions_.end())
        return;
    const auto question = std::move(it->second);
    leaveQuestions_.erase(it);
    question->answer(leave);
    // The engine asked the page itself (a navigation it keeps in the page's process): the user
    // has agreed to leave, and is not asked again at the navigation's response.
    if (leave)
        navigationAway_.spendNote();
    closeRequests_.answered(leave);
}

void WebKitBrowserController::onEngineClose()
{
    if (const auto ticket = closeRequests_.engineClosed())
        (void)settleCloseOncePageCaughtUp(*ticket);
}

tk::Pending<void> WebKitBrowserController::settleCloseOncePageCaughtUp(std::uint64_t ticket)
{
    co_await quirks::pageProcessCaughtUp(view_.get());
    closeRequests_.caughtUp(ticket);
}

}  // namespace tavimor::browser::webkit

namespace tavimor::browser {

std::unique_ptr<BrowserController> createBrowserController(BrowserOptions options)
{
    return std::make_unique<webkit::WebKitBrowserController>(std::move(options));
}

}  // namespace tavimor::browser
