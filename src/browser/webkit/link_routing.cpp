#include "browser/webkit/link_routing.h"

#include "browser/desktop_handoff.h"

#include <string>

namespace tavimor::browser::webkit {

namespace {

std::string requestedAddress(WebKitNavigationAction* action)
{
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

// The engine marks what follows the user's click or key as a user gesture; a link the user
// clicked (middle and Ctrl+click included) counts too.
bool followsUser(WebKitNavigationAction* action)
{
    if (webkit_navigation_action_is_user_gesture(action))
        return true;
    return webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
           webkit_navigation_action_get_mouse_button(action) != 0;
}

void handOff(const std::string& address, const char* why)
{
    g_debug("%s: %s goes to the desktop", why, redactedAddress(address).c_str());
    openInDesktop(address);
}

}  // namespace

LinkOutcome linkOutcomeFor(WebKitNavigationAction* action, Opening opening, const std::string& frontendOrigin)
{
    const std::string address = requestedAddress(action);
    const LinkOutcome outcome = decideLink(opening, classifyAddress(address, frontendOrigin), followsUser(action));
    if (outcome == LinkOutcome::openInDesktop)
        handOff(address, opening == Opening::newWindow ? "new window" : "link");
    else if (outcome == LinkOutcome::refuse)
        g_debug("refused: %s", redactedAddress(address).c_str());
    return outcome;
}

bool decideNavigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, const std::string& frontendOrigin,
                      PopupWindowPolicy popupPolicy)
{
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // A middle click or Ctrl+click on a link arrives as a navigation of this window; the engine
    // leaves it to us to open it elsewhere, as browsers do.
    const bool asksForNewWindow =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        (webkit_navigation_action_get_mouse_button(action) == 2 ||
         (webkit_navigation_action_get_modifiers(action) & GDK_CONTROL_MASK) != 0);
    const Opening opening = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || asksForNewWindow
                                ? Opening::newWindow
                                : Opening::sameWindow;
    switch (linkOutcomeFor(action, opening, frontendOrigin)) {
    case LinkOutcome::load:
        return false;
    case LinkOutcome::popupPolicy:
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return false;  // `create` applies the policy
        // A link of the front end the user asked to open elsewhere: the policy allows no window,
        // so nothing opens; under another policy it loads here.
        if (popupPolicy == PopupWindowPolicy::deny) {
            webkit_policy_decision_ignore(decision);
            return true;
        }
        return false;
    case LinkOutcome::refuse:
    case LinkOutcome::openInDesktop:
        webkit_policy_decision_ignore(decision);
        return true;
    }
    return false;
}

bool decideResponse(WebKitResponsePolicyDecision* decision)
{
    if (!webkit_response_policy_decision_is_main_frame_main_resource(decision))
        return false;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
    char* disposition = nullptr;
    const bool attachment = headers && soup_message_headers_get_content_disposition(headers, &disposition, nullptr) &&
                            disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
    g_free(disposition);
    if (!attachment && webkit_response_policy_decision_is_mime_type_supported(decision))
        return false;
    webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
    return true;
}

void pruneContextMenu(WebKitContextMenu* menu, WebKitHitTestResult* hit, const std::string& frontendOrigin,
                      PopupWindowPolicy popupPolicy)
{
    auto address = [](const char* uri) { return std::string(uri ? uri : ""); };
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* item = items; item; item = item->next) {
        auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
        std::string target;
        switch (webkit_context_menu_item_get_stock_action(entry)) {
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
            target = address(webkit_hit_test_result_get_link_uri(hit));
            break;
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
            target = address(webkit_hit_test_result_get_image_uri(hit));
            break;
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
            target = address(webkit_hit_test_result_get_media_uri(hit));
            break;
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
            break;  // no address to judge: only the pop-up policy can let it through
        default:
            continue;
        }
        const Destination destination =
            target.empty() ? Destination::frontEnd : classifyAddress(target, frontendOrigin);
        // A mail or phone link opens its program on a plain click already; no second item for it.
        const LinkOutcome outcome = destination == Destination::desktopScheme
                                        ? LinkOutcome::refuse
                                        : decideLink(Opening::newWindow, destination, true);
        if (outcome == LinkOutcome::popupPolicy && popupPolicy != PopupWindowPolicy::deny)
            continue;
        if (outcome == LinkOutcome::openInDesktop) {
            // The user's choice, handed over directly: the item does what it says whatever the
            // engine would make of a window opened from the menu.
            GSimpleAction* open = g_simple_action_new("open-in-desktop", nullptr);
            g_signal_connect_data(open, "activate",
                                  G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                                      handOff(*static_cast<std::string*>(data), "context menu");
                                  }),
                                  new std::string(target),
                                  +[](gpointer data, GClosure*) { delete static_cast<std::string*>(data); },
                                  GConnectFlags(0));
            webkit_context_menu_insert(menu,
                                       webkit_context_menu_item_new_from_gaction(G_ACTION(open), "Open Link in Browser",
                                                                                 nullptr),
                                       g_list_index(webkit_context_menu_get_items(menu), entry));
            g_object_unref(open);
        }
        webkit_context_menu_remove(menu, entry);
    }
    g_list_free(items);
}

}  // namespace tavimor::browser::webkit
