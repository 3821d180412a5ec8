#include "home/permission_dialog.h"

#include "home/permission_question.h"
#include "toolkit/dialog_shell.h"
#include "toolkit/scoped_timer.h"

#include <gdkmm/event.h>
#include <gtk/gtk.h>
#include <gdkmm/frameclock.h>
#include <gtkmm/button.h>
#include <gtkmm/eventcontrollerlegacy.h>
#include <gtkmm/label.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavimor::home {

namespace {

using browser::PermissionDecision;
using browser::PermissionKind;

// "Allow" ignores presses for kAllowHold once the dialog could be seen, or seen anew, and after any
// press on the dialog: a page can ask for a stream of clicks where the dialog appears, and none of
// them may count as a grant. Everything from the page is set as plain text, never as markup: a page
// must not be able to restyle or rewrite the question it is asking about.
constexpr std::chrono::milliseconds allowDelay = kAllowHold;

// Whether a pointer press at `time` (the window system's clock, in milliseconds, which wraps)
// comes at least allowDelay after the press before it.
bool quietSince(std::optional<std::uint32_t> previous, std::uint32_t time)
{
    return !previous || static_cast<std::uint32_t>(time - *previous) >= static_cast<std::uint32_t>(allowDelay.count());
}

class PermissionDialogWindow : public tk::DialogShell {
public:
    using ClosedCallback = std::function<void(PermissionDialogWindow*)>;

    PermissionDialogWindow(Gtk::Window& parent, PermissionKind kind, const std::string& origin,
                           tk::Completer<PermissionDecision> answer, ClosedCallback closed)
        : tk::DialogShell(parent,
                          {.title = kPermissionDialogTitle,
                           .text = permissionQuestion(kind),
                           .buttons = {{kDenyButton}, {kAllowButton}},
                           // Enter must never grant: the focus starts on "Deny" and "Deny" is the default.
                           .defaultButton = kDeny,
                           .alert = true},
                          [answer](std::optional<std::size_t> pressed) {
                              answer.complete(!pressed             ? PermissionDecision::none
                                              : *pressed == kAllow ? PermissionDecision::allow
                                                                   : PermissionDecision::deny);
                          }),
          closed_(std::move(closed)),
          allow_(&button(kAllow))
    {
        // What is asked, in the person's words, under the exact question; then who asks. A
        // screen reader announces the words with the question.
        const std::string words(whatIsAsked(kind));
        addText(words);
        const std::string description = permissionQuestion(kind) + ". " + words;
        gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                       description.c_str(), -1);
        // Plain text: an origin is one unbroken word, and a long one wraps anywhere instead of
        // widening the dialog.
        addText(permissionOriginLine(origin)).add_css_class("dim-label");

        // A click that reaches the dialog before it was first drawn was aimed at something else,
        // yet GTK hands it to a child before the first layout, and it has been seen to land on
        // "Allow". The buttons count only once the person could have seen them, and "Allow" only
        // after allowDelay: from the first frame each time the dialog is shown, and again each
        // time it comes back to the front (holdAllow()).
        signal_map().connect([this] {
            allowReady_ = false;
            allowTimer_.cancel();
            allow_->add_css_class("dim-label");
            firstPaint_ = get_frame_clock()->signal_paint().connect([this] {
                drawn_ = true;
                firstPaint_.disconnect();
                holdAllow();
            });
        });
        // Another window had the person's attention, and their next click may already be on its
        // way to where "Allow" is.
        property_is_active().signal_changed().connect([this] {
            if (is_active() && drawn_)
                holdAllow();
        });

        // Every press on the dialog, wherever it lands, before any of its widgets sees it. A page
        // can have the person click again and again where "Allow" appears: each press starts the
        // hold again, so only a press after a second without any counts. Timed by the window
        // system's own clock, so a busy moment of this program does not open a gap in a stream.
        auto presses = Gtk::EventControllerLegacy::create();
        presses->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        presses->signal_event().connect(
            [this](const Glib::RefPtr<const Gdk::Event>& event) {
                notePointerEvent(*event);
                return false;  // only watching: the dialog's widgets still get it
            },
            false);
        add_controller(presses);
        // A key or a screen reader presses "Allow" through "activate", with no pointer press of
        // its own: such a press counts once the hold is over.
        g_signal_connect_swapped(allow_->gobj(), "activate", G_CALLBACK(+[](PermissionDialogWindow* self) {
                                     self->inPointerRelease_ = false;
                                 }),
                                 this);
    }

    ~PermissionDialogWindow() override
    {
        firstPaint_.disconnect();
        allowTimer_.cancel();
        if (closed_)
            closed_(this);
    }

    void forget() { closed_ = nullptr; }

    // "Allow" ignores presses for allowDelay from now. While it waits it is drawn dimmed, so a
    // person sees that it is not ready yet; it stays sensitive, as both buttons always are.
    void holdAllow()
    {
        allowReady_ = false;
        allow_->add_css_class("dim-label");
        allowTimer_.start(allowDelay, [this] {
            allowReady_ = true;
            allow_->remove_css_class("dim-label");
        });
    }

private:
    static constexpr std::size_t kDeny = 0;
    static constexpr std::size_t kAllow = 1;

    void notePointerEvent(const Gdk::Event& event)
    {
        inPointerRelease_ = false;
        switch (event.get_event_type()) {
        case Gdk::Event::Type::BUTTON_PRESS:
        case Gdk::Event::Type::TOUCH_BEGIN: {
            // Whether this press may grant is settled now, by what came before it.
            const std::uint32_t time = event.get_time();
            pressMayGrant_ = drawn_ && allowReady_ && quietSince(lastPressTime_, time);
            pressSeen_ = true;
            lastPressTime_ = time;
            holdAllow();
            break;
        }
        case Gdk::Event::Type::BUTTON_RELEASE:
        case Gdk::Event::Type::TOUCH_END:
        case Gdk::Event::Type::TOUCH_CANCEL:
            // A button clicks on the release of a press: that press decides. A release whose
            // press began somewhere else (before the dialog was there) never grants.
            inPointerRelease_ = true;
            releaseMayGrant_ = pressSeen_ && pressMayGrant_;
            pressSeen_ = false;
            pressMayGrant_ = false;
            break;
        default:
            break;
        }
    }

    bool pressCounts(std::size_t button) const override
    {
        if (!drawn_)
            return false;
        if (button != kAllow)
            return true;
        return inPointerRelease_ ? releaseMayGrant_ : allowReady_;
    }

    ClosedCallback closed_;
    Gtk::Button* allow_;
    sigc::connection firstPaint_;
    tk::ScopedTimer allowTimer_;
    bool drawn_ = false;
    bool allowReady_ = false;
    // The pointer press under way on the dialog, if any, and whether it may grant.
    bool pressSeen_ = false;
    bool pressMayGrant_ = false;
    std::optional<std::uint32_t> lastPressTime_;
    // Set while the dialog handles a pointer release: a click now is that press's.
    bool inPointerRelease_ = false;
    bool releaseMayGrant_ = false;
};

class DialogPrompt final : public browser::PermissionPrompt {
public:
    ~DialogPrompt() override
    {
        // Dialogs outliving the prompt would answer a page that no longer listens.
        closeAll();
    }

    void withdrawAll() override { closeAll(); }

    tk::Pending<PermissionDecision> ask(tk::NavigationRoot& root, PermissionKind kind,
                                        const std::string& origin) override
    {
        tk::Completer<PermissionDecision> answer;
        // Managed: GTK owns the window, and the wrapper goes when the window is destroyed, by an
        // answer, a close or its parent's destruction.
        auto* dialog = Gtk::make_managed<PermissionDialogWindow>(
            root.window(), kind, origin, answer, [this](PermissionDialogWindow* gone) { closed(gone); });
        open_.push_back(dialog);
        dialog->present();
        return answer.pending();
    }

private:
    // Each dialog closes answered `none`.
    void closeAll()
    {
        for (auto* dialog : std::exchange(open_, {})) {
            dialog->forget();
            dialog->destroy();
        }
    }

    void closed(PermissionDialogWindow* gone)
    {
        const bool wasOnTop = !open_.empty() && open_.back() == gone;
        std::erase(open_, gone);
        // The dialog underneath is uncovered where the person was just clicking.
        if (wasOnTop && !open_.empty())
            open_.back()->holdAllow();
    }

    // Oldest first: each new dialog opens on top of the ones before.
    std::vector<PermissionDialogWindow*> open_;
};

}  // namespace

std::string_view whatIsAsked(PermissionKind kind)
{
    switch (kind) {
    case PermissionKind::microphone: return "The page wants to use your microphone.";
    case PermissionKind::camera: return "The page wants to use your camera.";
    case PermissionKind::geoLocation: return "The page wants to know your location.";
    case PermissionKind::notifications: return "The page wants to show notifications on your desktop.";
    case PermissionKind::otherSensors: return "The page wants to use this computer's motion, light or other sensors.";
    case PermissionKind::clipboardRead: return "The page wants to read what you copied.";
    case PermissionKind::unknown: break;
    }
    return "The page wants a permission of a kind this program cannot name.";
}

std::unique_ptr<browser::PermissionPrompt> createPermissionDialog()
{
    return std::make_unique<DialogPrompt>();
}

}  // namespace tavimor::home
