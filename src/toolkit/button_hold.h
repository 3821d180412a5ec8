#pragma once
// How long a dialog's confirming button ignores being pressed once the dialog could be seen, or
// seen anew, and after any press on the dialog, on every platform.

#include <chrono>

namespace tavimor::tk {

// A page can ask for a double-click, for a stream of clicks, or for a click where a dialog is about
// to appear or to be uncovered: the dialog must not take the rest of that gesture as a "yes". A
// second is long enough for a double-click and for a hand already on its way, and short enough not
// to hold up a person who reads the question.
inline constexpr std::chrono::milliseconds kButtonHold{1000};

}  // namespace tavimor::tk
