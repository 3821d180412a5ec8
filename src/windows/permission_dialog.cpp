#include "windows/permission_dialog.h"

#include "home/permission_question.h"
#include "toolkit/windows/two_button_dialog.h"

#include <windows.h>

#include <utility>
#include <vector>

namespace tavimor::windows {

namespace {

using browser::PermissionDecision;
using browser::PermissionKind;

PermissionDecision decisionFor(tk::DialogAnswer answer)
{
    switch (answer) {
    case tk::DialogAnswer::refused:
        return PermissionDecision::deny;
    case tk::DialogAnswer::confirmed:
        return PermissionDecision::allow;
    case tk::DialogAnswer::dismissed:
        break;
    }
    return PermissionDecision::none;
}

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
        HWND owner = root.window();
        if (!owner || !IsWindow(owner)) {
            answer.complete(PermissionDecision::none);
            return answer.pending();
        }
        // Each request its own dialog, on top of the ones before; the window takes no input while
        // any is open.
        tk::TwoButtonDialog& dialog = tk::TwoButtonDialog::open(
            owner,
            {.windowClass = kPermissionDialogClass,
             .title = home::kPermissionDialogTitle,
             .lines = {home::permissionQuestion(kind), home::permissionOriginLine(origin)},
             .refuse = home::kDenyButton,
             .confirm = home::kAllowButton,
             .refuseId = kDenyButtonId,
             .confirmId = kAllowButtonId,
             .confirmHold = home::kAllowHold},
            [answer](tk::DialogAnswer given) mutable {
                if (!answer.isCompleted())
                    answer.complete(decisionFor(given));
            },
            [this](tk::TwoButtonDialog* gone) { closed(gone); });
        open_.push_back({&dialog, answer});
        return answer.pending();
    }

private:
    struct OpenDialog {
        tk::TwoButtonDialog* dialog;
        tk::Completer<PermissionDecision> answer;
    };

    void closeAll()
    {
        const auto dialogs = std::exchange(open_, {});
        for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
            // Answered `none` without telling this prompt; the last one to go gives the window back.
            if (!it->answer.isCompleted())
                it->answer.complete(PermissionDecision::none);
            it->dialog->withdraw();
        }
    }

    void closed(tk::TwoButtonDialog* gone)
    {
        const bool wasOnTop = !open_.empty() && open_.back().dialog == gone;
        std::erase_if(open_, [gone](const OpenDialog& open) { return open.dialog == gone; });
        // The dialog underneath is uncovered where the person was just clicking.
        if (wasOnTop && !open_.empty())
            open_.back().dialog->holdConfirm();
    }

    // Oldest first: each new dialog opens on top of the ones before.
    std::vector<OpenDialog> open_;
};

}  // namespace

std::unique_ptr<browser::PermissionPrompt> createPermissionDialog()
{
    return std::make_unique<DialogPrompt>();
}

}  // namespace tavimor::windows
