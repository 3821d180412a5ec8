#include "browser/webkit/engine_quirks.h"

#include "browser/link_policy.h"
#include "browser/webkit/file_drops.h"
#include "browser/webkit/page_scripts.h"
#include "toolkit/gobject_ref.h"
#include "toolkit/gpu.h"
#include "toolkit/program_environment.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <utility>

namespace tavimor::browser::webkit::quirks {

void keepUiProcessFromGlWithoutGpu()
{
    if (tk::hasGpuRenderNode())
        return;
    // Recorded, like GTK's switches: the programs that links and files are handed to do not get them.
    tk::setProgramVariableUnlessSet("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    // A path where no device is: the engine hands it to its web processes as it is, and they draw
    // as on a machine without a render node (WebGL in software included).
    tk::setProgramVariableUnlessSet("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/no-render-node");
}

void applyToSettings(WebKitSettings* /*settings*/)
{
    // No setting to work around with WebKitGTK 2.50. A workaround added here says which engine
    // behaviour it covers and the version that fixes it, so that it can be removed then.
}

void applyToWebView(GtkWidget* webView)
{
    for (GtkWidget* child = gtk_widget_get_first_child(webView); child; child = gtk_widget_get_next_sibling(child))
        if (GTK_IS_TEXT_VIEW(child)) {
            gtk_widget_set_can_focus(child, FALSE);
            gtk_widget_set_focusable(child, FALSE);
        }
}

namespace {

bool isTab(guint keyval)
{
    return keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_KP_Tab;
}

// A key controller that sees key presses before the widget it is added to and its children do.
tk::GRef<GtkEventController> captureKeys()
{
    auto keys = tk::GRef<GtkEventController>::adopt(gtk_event_controller_key_new());
    gtk_event_controller_set_propagation_phase(keys.get(), GTK_PHASE_CAPTURE);
    return keys;
}

}  // namespace

TabOutOfThePage::TabOutOfThePage(GtkWidget* webView) : view_(webView), viewKeys_(captureKeys())
{
    viewKeyPressed_ = tk::ScopedSignal(
        viewKeys_.get(), g_signal_connect(viewKeys_.get(), "key-pressed",
                                          G_CALLBACK(+[](GtkEventControllerKey* keys, guint keyval, guint,
                                                         GdkModifierType, gpointer self) -> gboolean {
                                              static_cast<TabOutOfThePage*>(self)->viewPressed(
                                                  keyval, gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(keys)));
                                              return FALSE;
                                          }),
                                          this));
    // The view keeps a reference of its own to its controllers.
    gtk_widget_add_controller(view_, GTK_EVENT_CONTROLLER(g_object_ref(viewKeys_.get())));
    viewMapped_ = tk::ScopedSignal(view_, g_signal_connect_swapped(view_, "map", G_CALLBACK(+[](TabOutOfThePage* self) {
                                                                        self->watchWindow(GTK_WIDGET(gtk_widget_get_root(self->view_)));
                                                                    }),
                                                                    this));
    viewUnmapped_ = tk::ScopedSignal(view_, g_signal_connect_swapped(view_, "unmap", G_CALLBACK(+[](TabOutOfThePage* self) {
                                                                          self->watchWindow(nullptr);
                                                                      }),
                                                                      this));
    if (gtk_widget_get_mapped(view_))
        watchWindow(GTK_WIDGET(gtk_widget_get_root(view_)));
}

TabOutOfThePage::~TabOutOfThePage()
{
    watchWindow(nullptr);
    viewMapped_.disconnect();
    viewUnmapped_.disconnect();
    viewKeyPressed_.disconnect();
    gtk_widget_remove_controller(view_, viewKeys_.get());
}

void TabOutOfThePage::watchWindow(GtkWidget* window)
{
    if (window == window_.get())
        return;
    if (window_) {
        windowEvent_.disconnect();
        windowFocus_.disconnect();
        gtk_widget_remove_controller(window_.get(), windowInput_.get());
        windowInput_.reset();
        window_.reset();
    }
    tabIsLatestInput_ = false;
    if (!window || !GTK_IS_WINDOW(window))
        return;
    window_ = tk::GRef<GtkWidget>::retain(window);
    // Before any widget of the window: the second delivery goes to whatever has the focus now.
    windowInput_ = tk::GRef<GtkEventController>::adopt(gtk_event_controller_legacy_new());
    gtk_event_controller_set_propagation_phase(windowInput_.get(), GTK_PHASE_CAPTURE);
    windowEvent_ = tk::ScopedSignal(
        windowInput_.get(),
        g_signal_connect(windowInput_.get(), "event",
                         G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* event, gpointer self) -> gboolean {
                             return static_cast<TabOutOfThePage*>(self)->windowInput(event);
                         }),
                         this));
    gtk_widget_add_controller(window_.get(), GTK_EVENT_CONTROLLER(g_object_ref(windowInput_.get())));
    windowFocus_ = tk::ScopedSignal(window_.get(), g_signal_connect_swapped(window_.get(), "notify::focus-widget",
                                                                            G_CALLBACK(+[](TabOutOfThePage* self) {
                                                                                self->focusMoved();
                                                                            }),
                                                                            this));
}

bool TabOutOfThePage::focusInView() const
{
    GtkWidget* focus = gtk_root_get_focus(gtk_widget_get_root(view_));
    return focus && (focus == view_ || gtk_widget_is_ancestor(focus, view_));
}

void TabOutOfThePage::viewPressed(guint keyval, GdkEvent* event)
{
    if (!isTab(keyval) || !event)
        return;
    tabKey_ = keyval;
    tabTime_ = gdk_event_get_time(event);
    tabIsLatestInput_ = true;
}

bool TabOutOfThePage::windowInput(GdkEvent* event)
{
    switch (gdk_event_get_event_type(event)) {
    case GDK_KEY_PRESS: {
        // The same press again: the same key at the same time of the display's clock.
        const bool again = tabKey_ && gdk_key_event_get_keyval(event) == tabKey_ && gdk_event_get_time(event) == tabTime_;
        if (!again) {
            // Any other key (Shift alone is part of Shift+Tab); a Tab the view gets next says so
            // again after this.
            if (!gdk_key_event_is_modifier(event))
                tabIsLatestInput_ = false;
            return false;
        }
        if (focusInView() || !gtk_root_get_focus(GTK_ROOT(window_.get())))
            return false;
        tabKey_ = 0;
        return true;
    }
    case GDK_BUTTON_PRESS:
    case GDK_TOUCH_BEGIN:
        tabIsLatestInput_ = false;
        return false;
    default:
        return false;
    }
}

void TabOutOfThePage::focusMoved()
{
    if (!tabIsLatestInput_ || focusInView() || !gtk_root_get_focus(GTK_ROOT(window_.get())))
        return;
    tabIsLatestInput_ = false;
    gtk_window_set_focus_visible(GTK_WINDOW(window_.get()), TRUE);
}

void LoadsAfterFailure::failed()
{
    phase_ = Phase::failedLoadFinishing;
}

bool LoadsAfterFailure::committed()
{
    if (phase_ != Phase::errorPageDue && phase_ != Phase::failedLoadFinishing)
        return false;
    phase_ = Phase::errorPageLoading;
    return true;
}

void LoadsAfterFailure::finished()
{
    switch (phase_) {
    case Phase::failedLoadFinishing:
        // The failed load is over; its error page is still to come.
        phase_ = Phase::errorPageDue;
        if (!errorPageWait_.active())
            errorPageWait_.start(kErrorPageWait, [this] { release(); });
        break;
    case Phase::errorPageLoading:
        release();
        break;
    case Phase::idle:
    case Phase::errorPageDue:
        break;
    }
}

void LoadsAfterFailure::run(std::function<void()> load)
{
    if (phase_ == Phase::idle) {
        load();
        return;
    }
    held_.push_back(std::move(load));
}

void LoadsAfterFailure::release()
{
    phase_ = Phase::idle;
    errorPageWait_.cancel();
    if (held_.empty())
        return;
    // From the loop: the engine's FINISHED handler must return before the next load starts.
    released_.post([held = std::exchange(held_, {})] {
        for (auto& load : held)
            load();
    });
}

bool isRefusedPortCommit(const AskedLoad& started, const std::string& committedAddress)
{
    if (!started.throughApi || committedAddress != "about:blank")
        return false;
    GUri* uri = g_uri_parse(started.address.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri)
        return false;
    const char* scheme = g_uri_get_scheme(uri);
    const int port = g_uri_get_port(uri);
    const bool refused = scheme && port > 0 &&
                         ((g_str_equal(scheme, "https") && port != 443) || (g_str_equal(scheme, "http") && port != 80));
    g_uri_unref(uri);
    return refused;
}

namespace {

// The script world the loads run in: the page's own scripts cannot reach or replace what runs there.
constexpr const char* kLoaderWorld = "tavimor-loader";

// `text` as a string literal of a script.
std::string scriptString(const std::string& text)
{
    std::string literal = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || c == '"' || c == '\\' || c == '<' || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            literal += escaped;
        } else {
            literal += c;  // UTF-8 as it is: the script is UTF-8 too
        }
    }
    return literal + "\"";
}

// What loadAddress() asked for, until its navigation has started.
constexpr const char* kAskedLoadKey = "tavimor-asked-load";

void noteAskedLoad(WebKitWebView* view, const std::string& address, bool throughApi)
{
    g_object_set_data_full(G_OBJECT(view), kAskedLoadKey, new AskedLoad{address, throughApi},
                           +[](gpointer data) { delete static_cast<AskedLoad*>(data); });
}

void loadThroughApi(WebKitWebView* view, const std::string& address)
{
    noteAskedLoad(view, address, true);
    webkit_web_view_load_uri(view, address.c_str());
}

// Whether the engine may refuse `address` for its port. A navigation the page starts to such a
// port does nothing at all, where an API load ends in the commit that isRefusedPortCommit() knows;
// so those addresses go through the API. The engine refuses the ports of other protocols: most
// below 1024, and these above.
bool onPortTheEngineMayRefuse(const std::string& address)
{
    GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri)
        return true;
    const int port = g_uri_get_port(uri);
    g_uri_unref(uri);
    static constexpr int kRefusedAbove1023[] = {1719, 1720, 1723, 2049, 3659, 4045, 5060, 5061, 6000,
                                                6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080};
    return port > 0 && port != 80 && port != 443 &&
           (port < 1024 || std::find(std::begin(kRefusedAbove1023), std::end(kRefusedAbove1023), port) !=
                               std::end(kRefusedAbove1023));
}

struct PageLoad {
    tk::GRef<WebKitWebView> view;
    std::string address;
};

}  // namespace

void loadAddress(WebKitWebView* view, const std::string& address, const std::string& frontendOrigin)
{
    if (frontendOrigin.empty() || webOrigin(address) != frontendOrigin || onPortTheEngineMayRefuse(address) ||
        !webkit_web_view_get_is_web_process_responsive(view)) {
        loadThroughApi(view, address);
        return;
    }
    // The script answers true once it has asked for the navigation; anything else (no page to run
    // it in, scripts refused) falls back on the API load.
    noteAskedLoad(view, address, false);
    const std::string script = "location.assign(" + scriptString(address) + "); true";
    scriptAnswer(view, {.source = script, .world = kLoaderWorld})
        .onSettled([load = PageLoad{tk::GRef<WebKitWebView>::retain(view), address}](auto& answer) {
            if (answer.take() == true)
                return;
            g_debug("page-started load not possible: loading through the engine");
            loadThroughApi(load.view.get(), load.address);
        });
}

AskedLoad takeAskedLoad(WebKitWebView* view)
{
    AskedLoad asked;
    if (auto* noted = static_cast<AskedLoad*>(g_object_get_data(G_OBJECT(view), kAskedLoadKey))) {
        asked = *noted;
        g_object_set_data(G_OBJECT(view), kAskedLoadKey, nullptr);
    }
    return asked;
}

bool showsEngineDialog(WebKitWebView* view)
{
    const GType dialogType = g_type_from_name("WebKitWebViewDialog");
    if (!view || !dialogType)
        return false;
    for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(view)); child;
         child = gtk_widget_get_next_sibling(child))
        if (g_type_is_a(G_OBJECT_TYPE(child), dialogType) && gtk_widget_get_visible(child))
            return true;
    return false;
}

bool isPdfViewerSave(const std::string& address)
{
    return address.starts_with("blob:webkit-pdfjs-viewer://");
}

std::unique_ptr<ForeignFileDrops> deliverForeignFileDrops(WebKitWebView* view,
                                                          std::function<void(const PageNotice&)> notify)
{
    auto drops = std::make_unique<ForeignFileDrops>(view, std::move(notify));
    if (!drops->installed())
        return nullptr;
    return drops;
}

namespace {

// The engine's idea of a site: the registrable domain ("example.org" for "www.example.org"), or the
// whole host where there is none (an IP address, "localhost"). Empty for anything but http(s).
std::string siteOf(const std::string& address)
{
    const std::string host = webHost(address);
    if (host.empty())
        return {};
    if (const char* domain = soup_tld_get_base_domain(host.c_str(), nullptr))
        return domain;
    return host;
}

}  // namespace

bool skipsBeforeUnload(const std::string& fromAddress, const std::string& toAddress)
{
    const std::string from = siteOf(fromAddress);
    const std::string to = siteOf(toAddress);
    return !from.empty() && !to.empty() && from != to;
}

tk::Pending<void> pageProcessCaughtUp(WebKitWebView* view)
{
    // Any script in a world of ours: its answer comes back through the page's process, in order
    // after what the engine sent it before. Whether it ran does not matter.
    (void)co_await scriptAnswer(view, {.source = "true", .world = "tavimor-catch-up"});
}

}  // namespace tavimor::browser::webkit::quirks
