#include "toolkit/dialog_shell.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/shortcutcontroller.h>
#include <pangomm/attrlist.h>

#include <utility>

namespace tavimor::tk {

namespace {

// Wide enough for the longest of the program's sentences on one line; longer text wraps, and a
// long unbroken word (an address) wraps anywhere instead of widening the dialog.
constexpr int kTextWidthChars = 70;

Gtk::Label& plainLabel(const std::string& text)
{
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_use_markup(false);
    label->set_text(text);
    label->set_xalign(0);
    label->set_wrap(true);
    label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    label->set_max_width_chars(kTextWidthChars);
    return *label;
}

}  // namespace

DialogShell& DialogShell::ask(Gtk::Window& parent, DialogQuestion question, Answered answered)
{
    auto* dialog = Gtk::make_managed<DialogShell>(parent, std::move(question), std::move(answered));
    dialog->present();
    return *dialog;
}

DialogShell::DialogShell(Gtk::Window& parent, DialogQuestion question, Answered answered)
    : answered_(std::move(answered))
{
    set_title(question.title);
    set_modal(true);
    set_transient_for(parent);
    set_destroy_with_parent(true);
    set_resizable(false);
    // Set before anything realises the window's accessible, while the role can still change.
    g_object_set(gobj(), "accessible-role",
                 question.alert ? GTK_ACCESSIBLE_ROLE_ALERT_DIALOG : GTK_ACCESSIBLE_ROLE_DIALOG, nullptr);
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, question.title.c_str(),
                                   GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, question.text.c_str(), -1);

    layout_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    layout_->set_margin(24);
    set_child(*layout_);

    Gtk::Label& title = plainLabel(question.title);
    title.add_css_class("title-4");
    Pango::AttrList attributes;
    auto weight = Pango::Attribute::create_attr_weight(Pango::Weight::BOLD);
    attributes.insert(weight);
    auto scale = Pango::Attribute::create_attr_scale(1.2);
    attributes.insert(scale);
    title.set_attributes(attributes);
    layout_->append(title);
    layout_->append(plainLabel(question.text));

    buttonRow_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    buttonRow_->set_halign(Gtk::Align::END);
    buttonRow_->set_margin_top(12);
    layout_->append(*buttonRow_);
    for (std::size_t i = 0; i < question.buttons.size(); ++i) {
        const DialogButton& described = question.buttons[i];
        auto* button = Gtk::make_managed<Gtk::Button>(described.label);
        gtk_accessible_update_property(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       described.label.c_str(), -1);
        if (described.style == DialogButton::Style::suggested)
            button->add_css_class("suggested-action");
        else if (described.style == DialogButton::Style::destructive)
            button->add_css_class("destructive-action");
        // Clicks, keys and assistive technologies all press a button through "clicked".
        button->signal_clicked().connect([this, i] {
            if (pressCounts(i))
                answer(i);
        });
        buttonRow_->append(*button);
        buttons_.push_back(button);
    }
    if (question.defaultButton && *question.defaultButton < buttons_.size()) {
        set_default_widget(*buttons_[*question.defaultButton]);
        set_focus(*buttons_[*question.defaultButton]);
    }

    // A plain window has no Escape binding of its own; Escape closes like the close button.
    auto shortcuts = Gtk::ShortcutController::create();
    shortcuts->set_scope(Gtk::ShortcutScope::LOCAL);
    shortcuts->add_shortcut(Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_Escape),
                                                  Gtk::NamedAction::create("window.close")));
    add_controller(shortcuts);
    signal_close_request().connect(
        [this] {
            answer(std::nullopt);
            return true;  // gone already
        },
        false);

    // A dialog left over a hidden window would ask about something nobody sees.
    parentHidden_ = ScopedSignal(parent.gobj(), g_signal_connect_swapped(parent.gobj(), "hide", G_CALLBACK(+[](gpointer self) {
                                                                     static_cast<DialogShell*>(self)->answer(std::nullopt);
                                                                 }),
                                                                 this));
}

DialogShell::~DialogShell()
{
    parentHidden_.disconnect();
    if (!std::exchange(done_, true) && answered_)
        std::exchange(answered_, nullptr)(std::nullopt);
}

void DialogShell::addContent(Gtk::Widget& widget)
{
    layout_->insert_child_after(widget, *buttonRow_->get_prev_sibling());
}

Gtk::Label& DialogShell::addText(const std::string& text)
{
    Gtk::Label& label = plainLabel(text);
    addContent(label);
    return label;
}

void DialogShell::answer(std::optional<std::size_t> button)
{
    if (std::exchange(done_, true))
        return;
    if (auto answered = std::exchange(answered_, nullptr))
        answered(button);
    destroy();  // deletes this managed wrapper: nothing may follow
}

void DialogShell::withdraw()
{
    if (std::exchange(done_, true))
        return;
    answered_ = nullptr;
    destroy();
}

}  // namespace tavimor::tk
