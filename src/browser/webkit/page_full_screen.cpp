#include "browser/webkit/page_full_screen.h"

#include "toolkit/transition_table.h"

#include <gtk/gtk.h>

#include <utility>

namespace tavimor::browser::webkit {

namespace {

struct FullScreenTransition {
    PageFullScreen::State from;
    PageFullScreen::Event event;
    PageFullScreen::State to;
};

// Every change there is; any other event leaves the state as it is.
constexpr FullScreenTransition kFullScreenTransitions[] = {
    {PageFullScreen::State::open, PageFullScreen::Event::enter, PageFullScreen::State::fullScreen},
    {PageFullScreen::State::fullScreen, PageFullScreen::Event::leaveFrontEnd, PageFullScreen::State::open},
    {PageFullScreen::State::fullScreen, PageFullScreen::Event::leaveOther, PageFullScreen::State::awaitingClick},
    {PageFullScreen::State::awaitingClick, PageFullScreen::Event::click, PageFullScreen::State::open},
    // Only if the page asked before the setting reached it: it is in, and out as usual.
    {PageFullScreen::State::awaitingClick, PageFullScreen::Event::enter, PageFullScreen::State::fullScreen},
};

}  // namespace

std::optional<PageFullScreen::State> PageFullScreen::next(State state, Event event)
{
    if (const auto* transition = tk::findTransition(kFullScreenTransitions, state, event))
        return transition->to;
    return std::nullopt;
}

PageFullScreen::PageFullScreen(WebKitWebView* view, std::string frontendOrigin,
                               std::function<std::string()> shownOrigin, tk::EventStream<bool>& changes)
    : frontendOrigin_(std::move(frontendOrigin)), shownOrigin_(std::move(shownOrigin)), changes_(changes), view_(view)
{
    auto connect = [this](gpointer instance, const char* name, GCallback callback) {
        signals_.emplace_back(instance, g_signal_connect(instance, name, callback, this));
    };
    // The engine makes the window full screen itself (FALSE lets it); the program hears of it.
    connect(view, "enter-fullscreen", G_CALLBACK(+[](WebKitWebView*, gpointer self) -> gboolean {
                auto* fullScreen = static_cast<PageFullScreen*>(self);
                fullScreen->handle(Event::enter);
                fullScreen->changes_.emit(true);
                return FALSE;
            }));
    // Before the engine tells the page it has left: the setting reaches the page first.
    connect(view, "leave-fullscreen", G_CALLBACK(+[](WebKitWebView*, gpointer self) -> gboolean {
                auto* fullScreen = static_cast<PageFullScreen*>(self);
                fullScreen->handle(fullScreen->shownOrigin_() == fullScreen->frontendOrigin_ ? Event::leaveFrontEnd
                                                                                             : Event::leaveOther);
                fullScreen->changes_.emit(false);
                return FALSE;
            }));

    // The person's clicks and the keys that click, watched before the page gets them: the page
    // asks for full screen in answer to them, after this has heard of them.
    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
    connect(click, "pressed", G_CALLBACK(+[](GtkGestureClick* gesture, int, double, double, gpointer self) {
                static_cast<PageFullScreen*>(self)->handle(Event::click);
                // Only watching: the page must still get the press.
                gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
            }));
    gtk_widget_add_controller(GTK_WIDGET(view), GTK_EVENT_CONTROLLER(click));
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey*, guint key, guint, GdkModifierType, gpointer self) -> gboolean {
                if (key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter || key == GDK_KEY_space ||
                    key == GDK_KEY_KP_Space)
                    static_cast<PageFullScreen*>(self)->handle(Event::click);
                return FALSE;
            }));
    gtk_widget_add_controller(GTK_WIDGET(view), keys);
}

void PageFullScreen::handle(Event event)
{
    const auto to = next(state_, event);
    if (!to)
        return;
    state_ = *to;
    // Applied at once: the engine sends it to the page ahead of the input or the news of leaving
    // that follows.
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    const gboolean enabled = state_ != State::awaitingClick;
    if (webkit_settings_get_enable_fullscreen(settings) != enabled)
        webkit_settings_set_enable_fullscreen(settings, enabled);
}

}  // namespace tavimor::browser::webkit
