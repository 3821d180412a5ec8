/*
 * Puts a Question up as a two-button dialog over the owner's top-level window and returns a
 * Withdraw closure for it. When there is no visible root window, the answer false is given at once
 * and the closure does nothing. The dialog's answer is reduced to a bool that is true only for the
 * confirmed answer.
 */
#include "browser/webview2/question_dialog.h"

#include "toolkit/windows/two_button_dialog.h"

#include <memory>
#include <utility>

namespace tavimor::browser::webview2 {

Withdraw askOver(HWND owner, const Question& question, Answered answered)
{
    HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    if (!root || !IsWindow(root) || !IsWindowVisible(root)) {
        answered(false);
        return [] {};
    }
    tk::TwoButtonDialog& dialog = tk::TwoButtonDialog::open(
        root,
        {.windowClass = kQuestionDialogClass,
         .title = question.title,
         .lines = {question.text},
         .refuse = question.refuse,
         .confirm = question.confirm,
         .refuseId = kRefuseButtonId,
         .confirmId = kConfirmButtonId,
         .confirmHold = kConfirmHold,
         .takeForeground = true},
        [answered = std::move(answered)](tk::DialogAnswer answer) { answered(answer == tk::DialogAnswer::confirmed); });
    // The closure keeps only a weak handle, so withdrawing after the dialog has closed, or after
    // it was answered, finds nothing and does nothing.
    return [handle = dialog.handle()] {
        if (auto open = handle.lock(); open && *open)
            (*open)->withdraw();
    };
}

}  // namespace tavimor::browser::webview2
