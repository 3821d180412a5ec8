#pragma once
// Finding the permission dialogs on screen and answering them as a person does: reading what the
// dialog shows, and pressing its buttons and keys with real input events through the X server
// (xdotool), so GTK's own focus, default-widget and modality rules decide what happens.

#include "support/loop.h"
#include "support/x_input.h"

#include <gdk/gdk.h>
#include <gdkmm/frameclock.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm/button.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavimor::testing {

inline constexpr const char* permissionDialogTitle = "WebView permission requested";

// The permission dialogs on screen, in no particular order.
inline std::vector<Gtk::Window*> openPermissionDialogs()
{
    std::vector<Gtk::Window*> dialogs;
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
        if (window->get_visible() && window->get_title() == permissionDialogTitle)
            dialogs.push_back(window);
    return dialogs;
}

// Waits until exactly `count` dialogs are on screen, mapped and laid out.
inline bool waitForPermissionDialogs(std::size_t count,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    return runLoopUntil(
        [count] {
            auto dialogs = openPermissionDialogs();
            if (dialogs.size() != count)
                return false;
            for (auto* dialog : dialogs)
                if (!dialog->get_mapped() || dialog->get_width() <= 0)
                    return false;
            return true;
        },
        timeout);
}

// Waits for one more dialog than those in `before` and returns it (nullptr at the deadline).
inline Gtk::Window* waitForNewPermissionDialog(const std::vector<Gtk::Window*>& before,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    if (!waitForPermissionDialogs(before.size() + 1, timeout))
        return nullptr;
    for (auto* dialog : openPermissionDialogs())
        if (std::find(before.begin(), before.end(), dialog) == before.end())
            return dialog;
    return nullptr;
}

namespace detail {

template <class W, class F>
void forEachDescendant(Gtk::Widget& widget, F&& visit)
{
    for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* match = dynamic_cast<W*>(child))
            visit(*match);
        forEachDescendant<W>(*child, visit);
    }
}

}  // namespace detail

// The texts of the dialog's labels outside its buttons, top to bottom, as displayed.
inline std::vector<std::string> dialogTexts(Gtk::Window& dialog)
{
    std::vector<std::string> texts;
    detail::forEachDescendant<Gtk::Label>(dialog, [&](Gtk::Label& label) {
        if (label.get_visible() && !label.get_ancestor(GTK_TYPE_BUTTON))
            texts.push_back(label.get_text());
    });
    return texts;
}

// The dialog's buttons in the order they are shown.
inline std::vector<Gtk::Button*> dialogButtons(Gtk::Window& dialog)
{
    std::vector<Gtk::Button*> buttons;
    detail::forEachDescendant<Gtk::Button>(dialog, [&](Gtk::Button& button) {
        if (button.get_visible())
            buttons.push_back(&button);
    });
    return buttons;
}

inline Gtk::Button* dialogButton(Gtk::Window& dialog, const std::string& label)
{
    for (auto* button : dialogButtons(dialog))
        if (button->get_label().raw() == label)
            return button;
    return nullptr;
}

// Waits until `window` has been laid out and painted once more: a person aims only at what is
// drawn, and the dialog ignores clicks that come before it was drawn.
inline bool waitUntilDrawn(Gtk::Window& window, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    if (!runLoopUntil([&] { return window.get_mapped() && window.get_width() > 0; }, timeout))
        return false;
    auto clock = window.get_frame_clock();
    if (!clock)
        return false;
    bool painted = false;
    auto connection = clock->signal_paint().connect([&] { painted = true; });
    window.queue_draw();
    const bool done = runLoopUntil([&] { return painted; }, timeout);
    connection.disconnect();
    return done;
}

// A dialog's held button ("Allow", "Open in ...") ignores presses for a moment each time the dialog
// appears, comes back to the front or its window becomes active again, and is drawn dimmed
// meanwhile. This makes the dialog the active window (explicitly, so that the pointer moving onto
// it later changes nothing), lets the resulting focus events arrive, and waits until the button
// `label` is no longer dimmed.
inline bool waitUntilButtonCounts(Gtk::Window& dialog, const std::string& label,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    Gtk::Button* button = dialogButton(dialog, label);
    if (!button || !waitUntilDrawn(dialog) || !focusOnX(dialog))
        return false;
    gdk_display_sync(gdk_display_get_default());
    return runLoopUntil([&] { return dialog.is_active(); }, std::chrono::seconds(5)) &&
           runLoopUntil([&] { return !button->has_css_class("dim-label"); }, timeout);
}

inline bool waitUntilAllowCounts(Gtk::Window& dialog, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    return waitUntilButtonCounts(dialog, "Allow", timeout);
}

// Clicks the button as a person who has read the dialog does: once it is drawn, and for a held
// button ("Allow", or one still dimmed) once the dialog takes it.
inline bool clickButton(Gtk::Window& dialog, const std::string& label)
{
    Gtk::Button* button = dialogButton(dialog, label);
    if (!button || !waitUntilDrawn(dialog))
        return false;
    if ((label == "Allow" || button->has_css_class("dim-label")) && !waitUntilButtonCounts(dialog, label))
        return false;
    return clickAt(*button);
}

// Records the presses that reach `dialog` over its "Allow" button, and when the dialog handled
// them, without taking them: proof that a click aimed there was really delivered to the dialog.
class AllowPressWatch {
public:
    using Clock = std::chrono::steady_clock;

    explicit AllowPressWatch(Gtk::Window& dialog)
    {
        auto gesture = Gtk::GestureClick::create();
        gesture->set_button(0);
        gesture->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        Gtk::Button* allow = dialogButton(dialog, "Allow");
        gesture->signal_pressed().connect([times = times_, &dialog, allow, raw = gesture.get()](int, double x, double y) {
            Gtk::Widget* picked = dialog.pick(x, y);
            if (allow && picked && (picked == allow || picked->is_ancestor(*allow)))
                times->push_back(Clock::now());
            // Only watching: the dialog must still get the press.
            raw->set_state(Gtk::EventSequenceState::DENIED);
        });
        dialog.add_controller(gesture);
    }
    std::size_t presses() const { return times_->size(); }
    Clock::time_point lastPress() const { return times_->back(); }

private:
    // Shared with the handler, which goes with the dialog.
    std::shared_ptr<std::vector<Clock::time_point>> times_ = std::make_shared<std::vector<Clock::time_point>>();
};

// Records the presses over the button `label` of every dialog titled `title` made from now on,
// from the first event each dialog gets, by the window system's clock (milliseconds): for input
// that is already on its way when a dialog appears. Only watching: the dialogs still get every press.
class ButtonPressesOfNewDialogs {
public:
    ButtonPressesOfNewDialogs(std::string title, std::string label)
        : watched_(std::make_shared<Watched>(Watched{std::move(title), std::move(label), {}}))
    {
        handler_ = g_signal_connect(gtk_window_get_toplevels(), "items-changed",
                                    G_CALLBACK(+[](GListModel* model, guint position, guint, guint added, gpointer self) {
                                        for (guint i = position; i < position + added; ++i) {
                                            auto* window = static_cast<GtkWidget*>(g_list_model_get_item(model, i));
                                            static_cast<ButtonPressesOfNewDialogs*>(self)->watch(window);
                                            g_object_unref(window);
                                        }
                                    }),
                                    this);
    }
    ~ButtonPressesOfNewDialogs() { g_signal_handler_disconnect(gtk_window_get_toplevels(), handler_); }
    ButtonPressesOfNewDialogs(const ButtonPressesOfNewDialogs&) = delete;
    ButtonPressesOfNewDialogs& operator=(const ButtonPressesOfNewDialogs&) = delete;

    std::vector<std::uint32_t> times() const { return watched_->times; }

private:
    struct Watched {
        std::string title;
        std::string label;
        std::vector<std::uint32_t> times;
    };

    // In GTK's own terms: a window is listed while it is still being made, before its C++ side
    // is, and before its title and buttons. Which window it is shows at the press.
    void watch(GtkWidget* window)
    {
        GtkGesture* gesture = gtk_gesture_click_new();
        gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(gesture), 0);
        gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(gesture), GTK_PHASE_CAPTURE);
        g_signal_connect_data(gesture, "pressed", G_CALLBACK(+[](GtkGestureClick* click, int, double x, double y, gpointer data) {
                                  Watched& watched = **static_cast<std::shared_ptr<Watched>*>(data);
                                  GtkWidget* window = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(click));
                                  if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(window)), watched.title.c_str()) == 0) {
                                      Gtk::Button* button = dialogButton(*Glib::wrap(GTK_WINDOW(window)), watched.label);
                                      GtkWidget* picked = gtk_widget_pick(window, x, y, GTK_PICK_DEFAULT);
                                      if (button && picked &&
                                          (picked == GTK_WIDGET(button->gobj()) || gtk_widget_is_ancestor(picked, GTK_WIDGET(button->gobj()))))
                                          watched.times.push_back(gtk_event_controller_get_current_event_time(GTK_EVENT_CONTROLLER(click)));
                                  }
                                  gtk_gesture_set_state(GTK_GESTURE(click), GTK_EVENT_SEQUENCE_DENIED);
                              }),
                              new std::shared_ptr<Watched>(watched_),
                              +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Watched>*>(data); },
                              GConnectFlags(0));
        gtk_widget_add_controller(window, GTK_EVENT_CONTROLLER(gesture));
    }

    gulong handler_ = 0;
    // Shared with the handlers, which go with their windows.
    std::shared_ptr<Watched> watched_;
};

// The presses over "Allow" of every permission dialog made from now on.
class AllowPressesOfNewDialogs : public ButtonPressesOfNewDialogs {
public:
    AllowPressesOfNewDialogs() : ButtonPressesOfNewDialogs(permissionDialogTitle, "Allow") {}
};

// Gives `window` the keyboard focus and types `key` (an X keysym name: "Return", "Escape").
inline bool pressKey(Gtk::Window& window, const std::string& key)
{
    return waitUntilDrawn(window) && focusOnX(window) &&
           runLoopUntil([&] { return window.is_active(); }, std::chrono::seconds(5)) && typeKeys({key}, true);
}

// The window's position and size on the screen, as the X server has it.
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenRect&) const = default;
};

inline ScreenRect screenRectOf(Gtk::Window& window)
{
    std::string out;
    ScreenRect r;
    if (!runCommand({"xdotool", "getwindowgeometry", "--shell", std::to_string(xidOf(window))}, &out))
        return r;
    std::sscanf(out.c_str(), "WINDOW=%*u X=%d Y=%d WIDTH=%d HEIGHT=%d", &r.x, &r.y, &r.width, &r.height);
    return r;
}

}  // namespace tavimor::testing
