#pragma once
// The question about a page that stopped responding: a modal dialog over the page's window, "This
// page is not responding" with "Wait" and "Reload page". The page keeps showing underneath.
//
// "Wait" is the default and has the focus: Enter or a stray key never throws work away. The dialog
// answers once: true for "Reload page", false for "Wait", Escape, its close button, its window
// going away, or close() (the page answers again). The texts and the question's shape are the same on
// every platform; each platform's page defines askAboutUnresponsivePage.

#include "toolkit/navigator.h"
#include "toolkit/pending.h"

#include <functional>

namespace tavimor::home {

inline constexpr const char* kUnresponsiveQuestion = "This page is not responding";
inline constexpr const char* kUnresponsiveExplanation =
    "The page is busy. You can wait for it to respond, or reload it: whatever it has not saved is then lost.";
inline constexpr const char* kWaitButton = "Wait";
inline constexpr const char* kReloadPageButton = "Reload page";

struct OpenQuestion {
    tk::Pending<bool> answer;
    // Takes the question away unanswered; does nothing once it has gone.
    std::function<void()> close;
};

OpenQuestion askAboutUnresponsivePage(tk::NavigationRoot& root);

}  // namespace tavimor::home
