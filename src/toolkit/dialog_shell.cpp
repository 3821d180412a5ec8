#include "toolkit/dialog_shell.h"

#include <gdkmm/event.h>
#include <gdkmm/frameclock.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventcontrollerlegacy.h>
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

// Whether a pointer press at `time` (the window system's clock, in milliseconds, which wraps)
// comes at least kButtonHold after the press before it.
bool quietSince(std::optional<std::uint32_t> previous, std::uint32_t time)
{
    return !previous || static_cast<std::uint32_t>(time - *previous) >= static_cast<std::uint32_t>(kButtonHold.count());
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

    if (question.heldButton && *question.heldButton < buttons_.size()) {
        heldIndex_ = *question.heldButton;
        held_ = buttons_[heldIndex_];
        holdButtonUntilSeen();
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
    firstPaint_.disconnect();
    holdTimer_.cancel();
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

void DialogShell::holdButtonUntilSeen()
{
    // A click that reaches the dialog before it was first drawn was aimed at something else, yet
    // GTK hands it to a child before the first layout, and it has been seen to land on the held
    // button. The buttons count only once the person could have seen them, and the held one only
    // after kButtonHold: from the first frame each time the dialog is shown, and again each time
    // it comes back to the front (restartHold()).
    signal_map().connect([this] {
        heldReady_ = false;
        holdTimer_.cancel();
        held_->add_css_class("dim-label");
        firstPaint_.disconnect();
        firstPaint_ = get_frame_clock()->signal_paint().connect([this] {
            drawn_ = true;
            firstPaint_.disconnect();
            restartHold();
        });
    });
    // Another window had the person's attention, and their next click may already be on its way
    // to where the held button is.
    property_is_active().signal_changed().connect([this] {
        if (is_active() && drawn_)
            restartHold();
    });

    // Every press on the dialog, wherever it lands, before any of its widgets sees it. A page can
    // have the person click again and again where the held button appears: each press starts the
    // hold again, so only a press after a hold without any counts. Timed by the window system's own
    // clock, so a busy moment of this program does not open a gap in a stream.
    auto presses = Gtk::EventControllerLegacy::create();
    presses->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    presses->signal_event().connect(
        [this](const Glib::RefPtr<const Gdk::Event>& event) {
            notePointerEvent(*event);
            return false;  // only watching: the dialog's widgets still get it
        },
        false);
    add_controller(presses);
    // A key or a screen reader presses the button through "activate", with no pointer press of its
    // own: such a press counts once the hold is over.
    g_signal_connect_swapped(held_->gobj(), "activate", G_CALLBACK(+[](DialogShell* self) {
                                 self->inPointerRelease_ = false;
                             }),
                             this);
}

void DialogShell::restartHold()
{
    if (!held_)
        return;
    // Drawn dimmed while it waits, so a person sees that it is not ready yet; it stays sensitive,
    // as every button always is.
    heldReady_ = false;
    held_->add_css_class("dim-label");
    holdTimer_.start(kButtonHold, [this] {
        heldReady_ = true;
        held_->remove_css_class("dim-label");
    });
}

void DialogShell::notePointerEvent(const Gdk::Event& event)
{
    inPointerRelease_ = false;
    switch (event.get_event_type()) {
    case Gdk::Event::Type::BUTTON_PRESS:
    case Gdk::Event::Type::TOUCH_BEGIN: {
        // Whether this press may press the held button is settled now, by what came before it.
        const std::uint32_t time = event.get_time();
        pressMayCount_ = drawn_ && heldReady_ && quietSince(lastPressTime_, time);
        pressSeen_ = true;
        lastPressTime_ = time;
        restartHold();
        break;
    }
    case Gdk::Event::Type::BUTTON_RELEASE:
    case Gdk::Event::Type::TOUCH_END:
    case Gdk::Event::Type::TOUCH_CANCEL:
        // A button clicks on the release of a press: that press decides. A release whose press
        // began somewhere else (before the dialog was there) never counts.
        inPointerRelease_ = true;
        releaseMayCount_ = pressSeen_ && pressMayCount_;
        pressSeen_ = false;
        pressMayCount_ = false;
        break;
    default:
        break;
    }
}

bool DialogShell::pressCounts(std::size_t button) const
{
    if (!held_)
        return true;
    if (!drawn_)
        return false;
    if (button != heldIndex_)
        return true;
    return inPointerRelease_ ? releaseMayCount_ : heldReady_;
}

}  // namespace tavimor::tk
