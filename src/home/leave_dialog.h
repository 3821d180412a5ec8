#pragma once
// The question a page with unsaved work has the user answer before it goes: a modal dialog over
// the page's window, "Leave this page?" with "Stay" and "Leave".
//
// "Stay" is the default and has the focus, so Enter or a stray key never throws work away. The
// dialog answers once: true for "Leave", false for "Stay", Escape, its close button, or its window
// going away.

#include "toolkit/navigator.h"
#include "toolkit/pending.h"

namespace tavimor::home {

inline constexpr const char* kLeaveQuestion = "Leave this page?";
inline constexpr const char* kLeaveExplanation = "Changes you made may not be saved.";
inline constexpr const char* kLeaveButton = "Leave";
inline constexpr const char* kStayButton = "Stay";

tk::Pending<bool> askToLeavePage(tk::NavigationRoot& root);

}  // namespace tavimor::home
