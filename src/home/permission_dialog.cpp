#include "home/permission_dialog.h"

#include "home/permission_question.h"
#include "toolkit/dialog_shell.h"

#include <gtk/gtk.h>
#include <gtkmm/label.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavimor::home {

namespace {

using browser::PermissionDecision;
using browser::PermissionKind;

// Everything from the page is set as plain text, never as markup: a page must not be able to
// restyle or rewrite the question it is asking about.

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
                           .alert = true,
                           // A page can ask for a stream of clicks where the dialog appears, and
                           // none of them may count as a grant: "Allow" waits out fast presses
                           // (kAllowHold).
                           .heldButton = kAllow},
                          [answer](std::optional<std::size_t> pressed) {
                              answer.complete(!pressed             ? PermissionDecision::none
                                              : *pressed == kAllow ? PermissionDecision::allow
                                                                   : PermissionDecision::deny);
                          }),
          closed_(std::move(closed))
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
    }

    ~PermissionDialogWindow() override
    {
        if (closed_)
            closed_(this);
    }

    void forget() { closed_ = nullptr; }

private:
    static constexpr std::size_t kDeny = 0;
    static constexpr std::size_t kAllow = 1;

    ClosedCallback closed_;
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
            open_.back()->restartHold();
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
