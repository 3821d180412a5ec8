#include "browser/webkit/engine_quirks.h"

#include "browser/address.h"
#include "browser/link_policy.h"
#include "browser/webkit/file_drops.h"
#include "browser/webkit/page_scripts.h"
#include "toolkit/gobject_ref.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <utility>

namespace tavimor::browser::webkit::quirks {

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

bool isRefusedPortCommit(const std::string& startedAddress, const std::string& committedAddress)
{
    if (committedAddress != "about:blank")
        return false;
    GUri* uri = g_uri_parse(startedAddress.c_str(), G_URI_FLAGS_ENCODED, nullptr);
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

// Where the navigation loadAddress() asked the page for goes, until it has started.
constexpr const char* kPendingAddressKey = "tavimor-page-started-address";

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
        webkit_web_view_load_uri(view, address.c_str());
        return;
    }
    // The script answers true once it has asked for the navigation; anything else (no page to run
    // it in, scripts refused) falls back on the API load.
    g_object_set_data_full(G_OBJECT(view), kPendingAddressKey, new std::string(address),
                           +[](gpointer data) { delete static_cast<std::string*>(data); });
    const std::string script = "location.assign(" + scriptString(address) + "); true";
    scriptAnswer(view, {.source = script, .world = kLoaderWorld})
        .onSettled([load = PageLoad{tk::GRef<WebKitWebView>::retain(view), address}](auto& answer) {
            if (answer.take() == true)
                return;
            g_debug("page-started load not possible: loading through the engine");
            g_object_set_data(G_OBJECT(load.view.get()), kPendingAddressKey, nullptr);
            webkit_web_view_load_uri(load.view.get(), load.address.c_str());
        });
}

std::string startedAddress(WebKitWebView* view)
{
    if (auto* pending = static_cast<std::string*>(g_object_get_data(G_OBJECT(view), kPendingAddressKey))) {
        std::string address = *pending;
        g_object_set_data(G_OBJECT(view), kPendingAddressKey, nullptr);
        return address;
    }
    const char* address = webkit_web_view_get_uri(view);
    return address ? address : "";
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
    if (webOrigin(address).empty())
        return {};
    const auto parts = parseAddress(address, HostForm::asWritten);
    if (!parts || parts->host.empty())
        return {};
    std::string host = parts->host;
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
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

}  // namespace tavimor::browser::webkit::quirks
