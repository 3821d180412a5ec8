#include "home/unresponsive_dialog.h"

#include "toolkit/gobject_ref.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/window.h>
#include <pangomm/attrlist.h>

namespace tavimor::home {

namespace {

class UnresponsiveDialogWindow : public Gtk::Window {
public:
    UnresponsiveDialogWindow(Gtk::Window& parent, tk::Completer<bool> answer) : answer_(std::move(answer))
    {
        set_title(kUnresponsiveQuestion);
        set_modal(true);
        set_transient_for(parent);
        set_destroy_with_parent(true);
        set_resizable(false);
        g_object_set(gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_ALERT_DIALOG, nullptr);

        auto* layout = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
        layout->set_margin(24);
        set_child(*layout);

        // The question is part of the dialog too: without a window manager no caption shows it.
        auto* question = Gtk::make_managed<Gtk::Label>(kUnresponsiveQuestion);
        question->set_xalign(0);
        Pango::AttrList attributes;
        auto weight = Pango::Attribute::create_attr_weight(Pango::Weight::BOLD);
        attributes.insert(weight);
        auto scale = Pango::Attribute::create_attr_scale(1.2);
        attributes.insert(scale);
        question->set_attributes(attributes);
        layout->append(*question);
        auto* explanation = Gtk::make_managed<Gtk::Label>(kUnresponsiveExplanation);
        explanation->set_xalign(0);
        explanation->set_wrap(true);
        explanation->set_max_width_chars(50);
        layout->append(*explanation);

        auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        buttons->set_halign(Gtk::Align::END);
        buttons->set_margin_top(12);
        layout->append(*buttons);
        auto* reload = Gtk::make_managed<Gtk::Button>(kReloadPageButton);
        auto* wait = Gtk::make_managed<Gtk::Button>(kWaitButton);
        reload->add_css_class("destructive-action");
        buttons->append(*reload);
        buttons->append(*wait);
        wait->signal_clicked().connect([this] { finish(false); });
        reload->signal_clicked().connect([this] { finish(true); });
        set_default_widget(*wait);
        set_focus(*wait);

        auto shortcuts = Gtk::ShortcutController::create();
        shortcuts->set_scope(Gtk::ShortcutScope::LOCAL);
        shortcuts->add_shortcut(Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_Escape),
                                                      Gtk::NamedAction::create("window.close")));
        add_controller(shortcuts);
        signal_close_request().connect(
            [this] {
                settle(false);
                return false;
            },
            false);
        // A question left over a hidden window would be answered by nobody.
        parentHidden_ = tk::ScopedSignal(
            parent.gobj(), g_signal_connect_swapped(parent.gobj(), "hide", G_CALLBACK(+[](gpointer self) {
                                                        static_cast<UnresponsiveDialogWindow*>(self)->destroy();
                                                    }),
                                                    this));
    }

    ~UnresponsiveDialogWindow() override
    {
        parentHidden_.disconnect();
        settle(false);
    }

    void finish(bool reload)
    {
        settle(reload);
        destroy();  // deletes this managed wrapper: nothing may follow
    }

private:
    void settle(bool reload)
    {
        if (!answer_.isCompleted())
            answer_.complete(reload);
    }

    tk::Completer<bool> answer_;
    tk::ScopedSignal parentHidden_;
};

}  // namespace

OpenQuestion askAboutUnresponsivePage(tk::NavigationRoot& root)
{
    tk::Completer<bool> answer;
    // Managed: GTK owns the window; it goes with an answer, a close or its parent's destruction.
    auto* dialog = Gtk::make_managed<UnresponsiveDialogWindow>(root.window(), answer);
    dialog->present();
    // The slot is bound to the window: once the window has gone, calling it does nothing.
    return {answer.pending(), sigc::bind(sigc::mem_fun(*dialog, &UnresponsiveDialogWindow::finish), false)};
}

}  // namespace tavimor::home
