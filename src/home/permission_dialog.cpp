#include "home/permission_dialog.h"

#include "toolkit/dialog_shell.h"
#include "toolkit/scoped_timer.h"

#include <gdkmm/frameclock.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <chrono>
#include <functional>
#include <optional>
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

class PermissionDialogWindow : public tk::DialogShell {
public:
    using ClosedCallback = std::function<void(PermissionDialogWindow*)>;

    PermissionDialogWindow(Gtk::Window& parent, PermissionKind kind, const std::string& origin,
                           tk::Completer<PermissionDecision> answer, ClosedCallback closed)
        : tk::DialogShell(parent,
                          {.title = dialogTitle,
                           .text = std::string("WebView has requested permission '") +
                                   std::string(browser::qualifiedName(kind)) + "'",
                           .buttons = {{"Deny"}, {"Allow"}},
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
        // Plain text: an origin is one unbroken word, and a long one wraps anywhere instead of
        // widening the dialog.
        addText(originLine(origin)).add_css_class("dim-label");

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

    bool pressCounts(std::size_t button) const override { return drawn_ && (button != kAllow || allowReady_); }

    ClosedCallback closed_;
    Gtk::Button* allow_;
    sigc::connection firstPaint_;
    tk::ScopedTimer allowTimer_;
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
