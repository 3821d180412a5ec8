#include "home/permission_dialog.h"

#include "toolkit/gobject_ref.h"
#include "toolkit/scoped_timer.h"

#include <gdkmm/frameclock.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/window.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tavimor::home {

namespace {

using browser::PermissionDecision;
using browser::PermissionKind;

constexpr const char* dialogTitle = "WebView permission requested";

// How long "Allow" ignores being pressed once the dialog could be seen, or seen anew. A page can
// ask for a double-click, or for a click where a dialog is about to appear or to be uncovered:
// the dialog must not take the rest of that gesture as a grant. A second is long enough for a
// double-click and for a hand already on its way, and short enough not to hold up a person who
// reads the question.
constexpr std::chrono::milliseconds allowDelay{1000};

// Everything from the page is set as plain text, never as markup: a page must not be able to
// restyle or rewrite the question it is asking about. The engine does not say which frame asks,
// and a page can embed content from elsewhere at any moment, so the line always says that the
// embedded content may be the one asking.
std::string originLine(const std::string& origin)
{
    return (origin.empty() ? "Requested by a page whose origin is unknown" : "Requested by " + origin) +
           " or by content embedded in that page";
}

class PermissionDialogWindow : public Gtk::Window {
public:
    using ClosedCallback = std::function<void(PermissionDialogWindow*)>;

    PermissionDialogWindow(Gtk::Window& parent, PermissionKind kind, const std::string& origin,
                           tk::Completer<PermissionDecision> answer, ClosedCallback closed)
        : answer_(std::move(answer)), closed_(std::move(closed))
    {
        set_title(dialogTitle);
        set_modal(true);
        set_transient_for(parent);
        set_destroy_with_parent(true);
        set_resizable(false);
        // Screen readers announce it as a dialog that needs an answer, not as a plain window.
        // The role can still be set because nothing has realised the window's accessible yet.
        g_object_set(gobj(), "accessible-role", GTK_ACCESSIBLE_ROLE_ALERT_DIALOG, nullptr);

        auto* layout = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
        layout->set_margin(24);
        set_child(*layout);

        // Without a window manager (or with one that draws no caption) the window title is never
        // seen, so the title is also part of the dialog itself.
        auto* title = Gtk::make_managed<Gtk::Label>(dialogTitle);
        title->set_xalign(0);
        title->add_css_class("title-4");
        auto attributes = Pango::AttrList();
        auto weight = Pango::Attribute::create_attr_weight(Pango::Weight::BOLD);
        attributes.insert(weight);
        auto scale = Pango::Attribute::create_attr_scale(1.2);
        attributes.insert(scale);
        title->set_attributes(attributes);
        layout->append(*title);

        auto* content = Gtk::make_managed<Gtk::Label>(std::string("WebView has requested permission '") +
                                                      std::string(browser::qualifiedName(kind)) + "'");
        content->set_xalign(0);
        content->set_wrap(true);
        // Wide enough for the longest kind's sentence on one line.
        content->set_max_width_chars(70);
        layout->append(*content);

        auto* originLabel = Gtk::make_managed<Gtk::Label>();
        originLabel->set_use_markup(false);
        originLabel->set_text(originLine(origin));
        originLabel->set_xalign(0);
        // An origin is one unbroken word; a long one wraps anywhere instead of widening the dialog.
        originLabel->set_wrap(true);
        originLabel->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        originLabel->set_max_width_chars(70);
        originLabel->add_css_class("dim-label");
        layout->append(*originLabel);

        auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        buttons->set_halign(Gtk::Align::END);
        buttons->set_margin_top(12);
        layout->append(*buttons);
        auto* deny = Gtk::make_managed<Gtk::Button>("Deny");
        allow_ = Gtk::make_managed<Gtk::Button>("Allow");
        buttons->append(*deny);
        buttons->append(*allow_);
        // Clicks, keys and assistive technologies all press a button through "clicked".
        deny->signal_clicked().connect([this] { finish(PermissionDecision::deny); });
        allow_->signal_clicked().connect([this] { finish(PermissionDecision::allow); });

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

        // Enter must never grant: the focus starts on "Deny" and "Deny" is the default.
        set_default_widget(*deny);
        set_focus(*deny);

        // A plain window has no Escape binding of its own; Escape closes like the close button.
        auto shortcuts = Gtk::ShortcutController::create();
        shortcuts->set_scope(Gtk::ShortcutScope::LOCAL);
        shortcuts->add_shortcut(Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_Escape),
                                                      Gtk::NamedAction::create("window.close")));
        add_controller(shortcuts);

        signal_close_request().connect(
            [this] {
                settle(PermissionDecision::none);
                return false;  // let the window go
            },
            false);

        // A dialog left over a hidden window would ask about a page nobody sees.
        parentHidden_ = tk::ScopedSignal(
            parent.gobj(), g_signal_connect_swapped(parent.gobj(), "hide", G_CALLBACK(+[](gpointer self) {
                                                        static_cast<PermissionDialogWindow*>(self)->destroy();
                                                    }),
                                                    this));
    }

    ~PermissionDialogWindow() override
    {
        firstPaint_.disconnect();
        allowTimer_.cancel();
        parentHidden_.disconnect();
        settle(PermissionDecision::none);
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
    void settle(PermissionDecision decision)
    {
        if (!answer_.isCompleted())
            answer_.complete(decision);
    }

    void finish(PermissionDecision decision)
    {
        if (!drawn_ || (decision == PermissionDecision::allow && !allowReady_))
            return;
        settle(decision);
        destroy();  // deletes this managed wrapper: nothing may follow
    }

    tk::Completer<PermissionDecision> answer_;
    ClosedCallback closed_;
    tk::ScopedSignal parentHidden_;
    sigc::connection firstPaint_;
    tk::ScopedTimer allowTimer_;
    Gtk::Button* allow_ = nullptr;
    bool drawn_ = false;
    bool allowReady_ = false;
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

std::unique_ptr<browser::PermissionPrompt> createPermissionDialog()
{
    return std::make_unique<DialogPrompt>();
}

}  // namespace tavimor::home
