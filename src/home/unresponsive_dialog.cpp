#include "home/unresponsive_dialog.h"

#include "toolkit/dialog_shell.h"

#include <optional>

namespace tavimor::home {

OpenQuestion askAboutUnresponsivePage(tk::NavigationRoot& root)
{
    tk::Completer<bool> answer;
    auto& dialog = tk::DialogShell::ask(
        root.window(),
        {.title = kUnresponsiveQuestion,
         .text = kUnresponsiveExplanation,
         .buttons = {{kReloadPageButton, tk::DialogButton::Style::destructive}, {kWaitButton}},
         .defaultButton = 1,
         .alert = true},
        [answer](std::optional<std::size_t> pressed) { answer.complete(pressed == 0); });
    // Bound to the dialog: once it has gone, calling the slot does nothing. Closed as dismissed,
    // so that the answer ("Wait") still settles; whoever takes it back ignores it.
    sigc::slot<void()> close = sigc::bind(sigc::mem_fun(dialog, &tk::DialogShell::answer), std::optional<std::size_t>());
    return {answer.pending(), [close] { close(); }};
}

}  // namespace tavimor::home
