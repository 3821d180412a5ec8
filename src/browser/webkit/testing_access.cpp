/*
 * Gives window tests read access to the WebKitGTK backend's controller and a few direct actions on
 * its engine objects. Each function casts the generic controller to the WebKit one, then either
 * reads its state or calls the engine on its view or network session. The asynchronous calls
 * (runScript, snapshotPage) hand the engine a heap copy of the callback and take it back in the
 * completion handler, so it runs once, later on the main loop. watchContextMenus keeps its
 * callback for as long as the signal connection lasts.
 */
#include "browser/webkit/testing_access.h"

#include "browser/webkit/held_permission_request.h"
#include "browser/webkit/webkit_browser_controller.h"

#include <gtkmm/widget.h>

#include <memory>

namespace tavimor::browser::webkit::testing {

namespace {
WebKitBrowserController& backend(BrowserController& controller)
{
    // A reference dynamic_cast throws std::bad_cast when the controller is of another backend, so
    // a wrong controller fails loudly rather than being misread.
    return dynamic_cast<WebKitBrowserController&>(controller);
}
}  // namespace

ShownPage shownPage(BrowserController& controller)
{
    return backend(controller).shown();
}

std::string shownTitle(BrowserController& controller)
{
    return backend(controller).title();
}

std::string shownAddress(BrowserController& controller)
{
    return backend(controller).address();
}

std::size_t heldPermissionRequests(BrowserController& controller)
{
    return backend(controller).heldPermissionRequests();
}

std::size_t permissionRequestsAnswered()
{
    return HeldPermissionRequest::answeredInThisProcess();
}

bool handlesTlsErrors(BrowserController& controller)
{
    // True only for a handler other than the pinned certificate's own check: the controller blocks
    // its own handler while it looks.
    return backend(controller).trustsOnTlsErrors();
}

bool trustCertificateFor(BrowserController& controller, const std::string& certificatePem, const std::string& host)
{
    // Length -1 reads the PEM text up to its terminating null; a PEM that does not parse gives
    // null, and its error is dropped.
    auto certificate =
        tk::GRef<GTlsCertificate>::adopt(g_tls_certificate_new_from_pem(certificatePem.c_str(), -1, nullptr));
    // Nothing is allowed for an unreadable certificate.
    if (!certificate)
        return false;
    // The session is the one the controller built its view with, so the allowance applies to that
    // view's loads.
    webkit_network_session_allow_tls_certificate_for_host(backend(controller).networkSession(), certificate.get(),
                                                          host.c_str());
    return true;
}

bool spellCheckingEnabled()
{
    // Any context answers for the process; the default one exists in every process that asks.
    return webkit_web_context_get_spell_checking_enabled(webkit_web_context_get_default());
}

void watchContextMenus(BrowserController& controller, std::function<void(std::size_t)> onMenu)
{
    using Callback = std::function<void(std::size_t)>;
    // The unary plus turns the captureless lambda into a plain function pointer, which G_CALLBACK
    // needs.
    auto opened = +[](WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer data) -> gboolean {
        std::size_t guesses = 0;
        // Counts only items whose stock action is a spelling guess; a menu without any gives 0.
        for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next)
            if (webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data)) ==
                WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS)
                ++guesses;
        (*static_cast<Callback*>(data))(guesses);
        // FALSE lets the controller's own context-menu handler and the engine still run.
        return FALSE;  // the engine shows its menu
    };
    auto* view = GTK_WIDGET(controller.surface().gobj());
    // The destroy notify deletes the heap callback when the handler goes with the view; no handler
    // id is kept, so it is never disconnected here.
    g_signal_connect_data(view, "context-menu", G_CALLBACK(opened), new Callback(std::move(onMenu)),
                          +[](gpointer data, GClosure*) { delete static_cast<Callback*>(data); }, GConnectFlags{});
}

void runScript(BrowserController& controller, const std::string& script, std::function<void(std::string)> onResult)
{
    using Callback = std::function<void(std::string)>;
    auto* view = WEBKIT_WEB_VIEW(controller.surface().gobj());
    // The length is passed explicitly; the null world name runs the script in the page's main
    // world.
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            // Owning the callback here deletes it after it runs, on either branch.
            std::unique_ptr<Callback> callback(static_cast<Callback*>(data));
            GError* error = nullptr;
            std::string text;
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
                gchar* string = jsc_value_to_string(value);
                // A null conversion result gives an empty text.
                text = string ? string : "";
                g_free(string);
                g_object_unref(value);
            } else {
                // Without a GError the text is "error: unknown".
                text = std::string("error: ") + (error ? error->message : "unknown");
            }
            g_clear_error(&error);
            (*callback)(std::move(text));
        },
        new Callback(std::move(onResult)));
}

void snapshotPage(BrowserController& controller, std::function<void(PageImage)> onImage)
{
    using Callback = std::function<void(PageImage)>;
    auto* view = WEBKIT_WEB_VIEW(controller.surface().gobj());
    // Only the visible region, not the whole page.
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Callback> callback(static_cast<Callback*>(data));
            // Stays 0 by 0 with no pixels when the snapshot fails, which is what the callback then
            // gets.
            PageImage image;
            GError* error = nullptr;
            if (GdkTexture* texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
                image.width = gdk_texture_get_width(texture);
                image.height = gdk_texture_get_height(texture);
                // One 32-bit word per pixel: 800 by 600 gives 480000 words, and the stride below
                // is 3200 bytes.
                image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
                // GDK's default download format is Cairo's: native-endian premultiplied ARGB.
                gdk_texture_download(texture, reinterpret_cast<guchar*>(image.pixels.data()),
                                     static_cast<gsize>(image.width) * 4);
                g_object_unref(texture);
            }
            g_clear_error(&error);
            (*callback)(std::move(image));
        },
        new Callback(std::move(onImage)));
}

}  // namespace tavimor::browser::webkit::testing
