/*
 * Asks the leave-page question as an alert dialog and turns the pressed button into a pending true
 * or false.
 */
#include "home/leave_dialog.h"

#include "toolkit/dialog_shell.h"

#include <optional>

namespace tavimor::home {

tk::Pending<bool> askToLeavePage(tk::NavigationRoot& root)
{
    tk::Completer<bool> answer;
    // Index 1 is "Leave"; an empty optional from dismissal compares unequal to 1, so it answers
    // false.
    tk::DialogShell::ask(root.window(),
                         {.title = kLeaveQuestion,
                          .text = kLeaveExplanation,
                          .buttons = {{kStayButton}, {kLeaveButton, tk::DialogButton::Style::destructive}},
                          .defaultButton = 0,
                          .alert = true},
                         [answer](std::optional<std::size_t> pressed) { answer.complete(pressed == 1); });
    return answer.pending();
}

}  // namespace tavimor::home
