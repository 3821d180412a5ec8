#include "browser/webkit/link_routing.h"

#include "browser/desktop_handoff.h"
#include "browser/webkit/engine_quirks.h"
#include "browser/webkit/page_scripts.h"
#include "toolkit/dialog_shell.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace tavimor::browser::webkit {

namespace {

// A download counts against a user action this recent; later, only the front end's own do.
constexpr std::int64_t kDownloadActionWindowUs = 10 * G_USEC_PER_SEC;

// How long a hand-off waits for the page to say where its action landed; then it counts as
// another site's. The page answers within milliseconds; this is for a machine under load.
constexpr std::chrono::milliseconds kPlaceDeadline{5000};

constexpr const char* kInputPlaceWorld = "tavimor-input-place";

// Whether the element at (`x`, `y`) in the page (or, for a `kind` other than "press", the focused
// element) is in a frame the main frame cannot reach: another origin's, or a sandboxed one. It
// descends through the frames the main frame can reach, each in its own coordinates. An object or
// embed without a document of ours counts as another's too. Run in a world of ours, which the
// page's scripts cannot change.
constexpr std::string_view kInputPlaceScript = R"js(
const atPoint = kind === 'press';
let doc = document;
for (let depth = 0; depth < 32; ++depth) {
  const element = atPoint ? doc.elementFromPoint(x, y) : doc.activeElement;
  if (!element || !['iframe', 'frame', 'object', 'embed'].includes(element.localName))
    return false;
  let inner = null;
  try { inner = element.contentDocument || (element.getSVGDocument ? element.getSVGDocument() : null); } catch (e) { inner = null; }
  if (!inner)
    return true;
  if (atPoint) {
    const box = element.getBoundingClientRect();
    const style = doc.defaultView.getComputedStyle(element);
    x -= box.left + element.clientLeft + (parseFloat(style.paddingLeft) || 0);
    y -= box.top + element.clientTop + (parseFloat(style.paddingTop) || 0);
  }
  doc = inner;
}
return true;
)js";

// The origin whose content an address is: a blob: address counts by the origin that made it.
std::string contentOrigin(const std::string& address)
{
    if (addressScheme(address) == "blob")
        return webOrigin(address.substr(5));
    return webOrigin(address);
}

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

}  // namespace

OutwardLinks::OutwardLinks(WebKitWebView* view, std::string frontendOrigin, std::function<void(const PageNotice&)> notify)
    : view_(view), frontendOrigin_(std::move(frontendOrigin)), notify_(std::move(notify))
{
    // Every press and key on the view is a new user action: watched, never taken.
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
    signals_.emplace_back(click, g_signal_connect(click, "pressed",
                                                  G_CALLBACK(+[](GtkGestureClick* gesture, int, double x, double y, gpointer self) {
                                                      static_cast<OutwardLinks*>(self)->onUserInput(std::pair(x, y));
                                                      gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
                                                  }),
                                                  this));
    gtk_widget_add_controller(GTK_WIDGET(view_), GTK_EVENT_CONTROLLER(click));
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    signals_.emplace_back(keys, g_signal_connect(keys, "key-pressed",
                                                 G_CALLBACK(+[](GtkEventControllerKey*, guint, guint, GdkModifierType,
                                                                gpointer self) -> gboolean {
                                                     static_cast<OutwardLinks*>(self)->onUserInput(std::nullopt);
                                                     return FALSE;
                                                 }),
                                                 this));
    gtk_widget_add_controller(GTK_WIDGET(view_), keys);
}

OutwardLinks::~OutwardLinks()
{
    signals_.clear();
    if (confirmation_)
        confirmation_->withdraw();
}

void OutwardLinks::onUserInput(std::optional<std::pair<double, double>> press)
{
    ++action_;
    actionAtUs_ = g_get_monotonic_time();
    std::erase_if(places_, [](const auto& place) { return place.second.inOtherSite.has_value(); });
    // Only the front end's frames are told apart; on another site the whole page is as the doctor
    // followed it there.
    const char* shown = webkit_web_view_get_uri(view_);
    if (frontendOrigin_.empty() || webOrigin(shown ? shown : "") != frontendOrigin_)
        return;
    places_[action_] = {};
    (void)askPlace(action_, press);
    placeDeadline_.start(kPlaceDeadline, [this] {
        for (auto& [action, place] : places_)
            if (!place.inOtherSite)
                placeTold(action, true);
    });
}

tk::Pending<void> OutwardLinks::askPlace(std::uint64_t action, std::optional<std::pair<double, double>> press)
{
    // The view's coordinates are the page's CSS pixels times its zoom.
    const double zoom = webkit_web_view_get_zoom_level(view_);
    const double scale = zoom > 0 ? zoom : 1;
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "kind", g_variant_new_string(press ? "press" : "key"));
    g_variant_builder_add(&arguments, "{sv}", "x", g_variant_new_double(press ? press->first / scale : 0));
    g_variant_builder_add(&arguments, "{sv}", "y", g_variant_new_double(press ? press->second / scale : 0));
    GVariant* argumentValues = g_variant_ref_sink(g_variant_builder_end(&arguments));
    auto answer = scriptAnswer(view_, {.source = kInputPlaceScript, .world = kInputPlaceWorld, .arguments = argumentValues});
    g_variant_unref(argumentValues);
    // No answer (the page could not run it) is not known to be the page's own.
    placeTold(action, (co_await std::move(answer)).value_or(true));
}

void OutwardLinks::placeTold(std::uint64_t action, bool inOtherSite)
{
    const auto place = places_.find(action);
    if (place == places_.end() || place->second.inOtherSite)
        return;
    place->second.inOtherSite = inOtherSite;
    for (const auto& [address, why] : std::exchange(place->second.waiting, {}))
        decideHandOff(address, why, action, inOtherSite);
}

GtkWindow* OutwardLinks::window() const
{
    GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view_));
    return root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr;
}

void OutwardLinks::handOff(const std::string& address, const char* why, bool chosenInMenu)
{
    const std::string scheme = addressScheme(address);
    const HandOff how = handOffFor(address);
    if (how == HandOff::never) {
        g_debug("%s: %s is never handed to the desktop", why, redactedAddress(address).c_str());
        notify_({"never:" + scheme,
                 "The page tried to open a file, a share or a launcher (" + scheme +
                     ":) in another program; that is never done from here.",
                 {}});
        return;
    }
    const auto place = chosenInMenu ? places_.end() : places_.find(action_);
    if (place == places_.end()) {
        decideHandOff(address, why, action_, false);
    } else if (!place->second.inOtherSite) {
        place->second.waiting.emplace_back(address, why);  // until the page says where the action was
    } else {
        decideHandOff(address, why, action_, *place->second.inOtherSite);
    }
}

void OutwardLinks::decideHandOff(const std::string& address, const char* why, std::uint64_t action, bool inOtherSite)
{
    const std::string scheme = addressScheme(address);
    const HandOff how = handOffFor(address);
    // A frame of another site hands nothing off, and an action hands off once.
    if (inOtherSite || handedOffFor_ == action || confirmation_) {
        g_debug("%s: %s stopped", why, redactedAddress(address).c_str());
        notify_(stoppedLinks_.stop(action_));
        return;
    }
    handedOffFor_ = action;
    if (how == HandOff::direct) {
        g_debug("%s: %s goes to the desktop", why, redactedAddress(address).c_str());
        (void)launch(address);
        return;
    }
    const std::string program = desktopProgramFor(address);
    GtkWindow* parent = window();
    if (program.empty() || !parent) {
        (void)launch(address);  // says that no program opens it
        return;
    }
    confirmation_ = &tk::DialogShell::ask(
        *Glib::wrap(parent),
        {.title = "Open in another program?",
         .text = "The page wants to open a " + scheme + ": link in " + program + ".",
         .buttons = {{"Don't open"}, {"Open in " + program, tk::DialogButton::Style::suggested}},
         .defaultButton = 0,
         // The page opened the link on a click, and the person's next clicks may land where the
         // question appears: "Open in ..." waits out fast presses, as the permission dialog's
         // "Allow" does.
         .heldButton = 1},
        [this, address](std::optional<std::size_t> pressed) {
            confirmation_ = nullptr;
            if (pressed == 1)
                (void)launch(address);
        });
}

void OutwardLinks::handOffOnActivate(GSimpleAction* action, const std::string& address)
{
    struct Item {
        OutwardLinks* outward;
        std::string address;
    };
    // Scoped to this object: a menu still open when the view's owner goes does nothing.
    signals_.emplace_back(action, g_signal_connect_data(action, "activate",
                                                        G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                                                            auto* item = static_cast<Item*>(data);
                                                            item->outward->handOff(item->address, "context menu", true);
                                                        }),
                                                        new Item{this, address},
                                                        +[](gpointer data, GClosure*) { delete static_cast<Item*>(data); },
                                                        GConnectFlags(0)));
}

tk::Pending<void> OutwardLinks::launch(std::string address)
{
    const std::string scheme = addressScheme(address);
    const bool opened = co_await openInDesktop(address);
    if (!opened)
        notify_({"no-program:" + scheme, "No program on this computer opens " + scheme + ": links", {}});
}

void OutwardLinks::windowRefused(WebKitNavigationAction* action)
{
    const std::string address = requestedAddress(action);
    if (!followsUser(action) || classifyAddress(address, frontendOrigin_) != Destination::frontEnd)
        return;
    notify_({"window", "The page tried to open a window: " + addressWithoutQuery(address), address});
}

std::optional<std::uint64_t> OutwardLinks::downloadPermit(const std::string& address, const std::string& referrer) const
{
    const std::string origin = contentOrigin(address);
    const char* shown = webkit_web_view_get_uri(view_);
    const std::string mainOrigin = webOrigin(shown ? shown : "");
    const bool recent = actionAtUs_ != 0 && g_get_monotonic_time() - actionAtUs_ <= kDownloadActionWindowUs;
    // The engine's own viewer saving what the window shows, on the doctor's click.
    if (quirks::isPdfViewerSave(address))
        return recent ? std::optional(action_) : std::nullopt;
    // The engine does not say which frame starts a download. A blob: address does (the frame that
    // made it), and so does the Referer of one the network fetches, unless the page's referrer
    // policy leaves it out: then it counts as the main frame's.
    const std::string initiator = addressScheme(address) == "blob" ? origin : webOrigin(referrer);
    const bool fromMainFrame = initiator.empty() || initiator == mainOrigin;
    if (recent) {
        const auto place = places_.find(action_);
        if (place == places_.end()) {
            // Not told apart (the main frame shows another site): as the main frame's action.
            if (addressScheme(address) != "blob" || origin == mainOrigin)
                return action_;
        } else if (place->second.inOtherSite) {
            // A press in a frame of another site lets only what such a frame starts.
            if (*place->second.inOtherSite ? !fromMainFrame : fromMainFrame)
                return action_;
        }
    }
    // The front end's own, while the main frame shows it, need no action.
    if (!frontendOrigin_.empty() && mainOrigin == frontendOrigin_ && origin == frontendOrigin_)
        return action_;
    return std::nullopt;
}

LinkOutcome linkOutcomeFor(WebKitNavigationAction* action, Opening opening, const std::string& frontendOrigin,
                           OutwardLinks& outward)
{
    const std::string address = requestedAddress(action);
    const LinkOutcome outcome = decideLink(opening, classifyAddress(address, frontendOrigin), followsUser(action));
    if (outcome == LinkOutcome::openInDesktop)
        outward.handOff(address, opening == Opening::newWindow ? "new window" : "link");
    else if (outcome == LinkOutcome::refuse)
        g_debug("refused: %s", redactedAddress(address).c_str());
    return outcome;
}

bool decideNavigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, const std::string& frontendOrigin,
                      PopupWindowPolicy popupPolicy, OutwardLinks& outward)
{
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    // A middle click or Ctrl+click on a link arrives as a navigation of this window; the engine
    // leaves it to us to open it elsewhere, as browsers do.
    if (quirks::isPdfViewerSave(requestedAddress(action)) && followsUser(action)) {
        webkit_policy_decision_download(decision);
        return true;
    }
    const bool asksForNewWindow =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        (webkit_navigation_action_get_mouse_button(action) == 2 ||
         (webkit_navigation_action_get_modifiers(action) & GDK_CONTROL_MASK) != 0);
    const Opening opening = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || asksForNewWindow
                                ? Opening::newWindow
                                : Opening::sameWindow;
    switch (linkOutcomeFor(action, opening, frontendOrigin, outward)) {
    case LinkOutcome::load:
        return false;
    case LinkOutcome::popupPolicy:
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return false;  // `create` applies the policy
        // A link of the front end the user asked to open elsewhere: the policy allows no window,
        // so nothing opens; under another policy it loads here.
        if (popupPolicy == PopupWindowPolicy::deny) {
            outward.windowRefused(action);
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
                      PopupWindowPolicy popupPolicy, OutwardLinks& outward)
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
            outward.handOffOnActivate(open, target);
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
