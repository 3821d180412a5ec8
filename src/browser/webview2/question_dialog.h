#pragma once
// The backend's own questions to the user (handing a link to another program, a burst of
// downloads): a modal Win32 dialog over the window, the same kind as the permission dialog
// (toolkit/windows/two_button_dialog.h). A title, a text, and two buttons: the safe answer first,
// which is the default and has the focus (Enter and Escape never confirm), then the confirming
// one, which ignores presses for kConfirmHold each time the dialog is first drawn or becomes
// active again.
//
// It answers once: true only for the confirming button; false when refused or dismissed (Escape,
// its close button, its owner going away). withdraw() closes it without answering. No nested
// loop runs: the program's one loop serves it.

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

namespace tavimor::browser::webview2 {

// As long as the permission dialog's hold on "Allow".
inline constexpr std::chrono::milliseconds kConfirmHold{1000};

inline constexpr wchar_t kQuestionDialogClass[] = L"TavimorQuestionDialog";
// The buttons' control ids, for tests.
inline constexpr int kRefuseButtonId = 101;
inline constexpr int kConfirmButtonId = 102;

struct Question {
    std::string title;
    std::string text;
    std::string refuse;   // the safe answer, the default
    std::string confirm;  // held for kConfirmHold
};

// Told the answer: true when the user confirmed.
using Answered = std::function<void(bool confirmed)>;
// Closes a question without answering it; does nothing once it is answered.
using Withdraw = std::function<void()>;
// Asks a question; the handle withdraws it (the asker going away before the answer).
using Ask = std::function<Withdraw(const Question& question, Answered answered)>;

// Shows `question` over the top-level window of `owner`, which takes no input meanwhile. Without
// a window to show it over, answers false at once.
Withdraw askOver(HWND owner, const Question& question, Answered answered);

}  // namespace tavimor::browser::webview2
