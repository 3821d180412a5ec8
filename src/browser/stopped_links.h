#pragma once
// The notice about links that the page tried to hand to other programs and that were stopped: a
// user action hands off once, and what the page tries after that (in the same action) is stopped.
// Every backend tells the doctor the same way, through one row per action that counts them.

#include "browser/page_notice.h"

#include <cstdint>

namespace tavimor::browser {

class StoppedLinks {
public:
    // One more hand-off stopped during the user action `action` (the page's own, with no action
    // behind it, count as action 0). Returns the notice to show: the first of an action says "a
    // link", later ones take its row's place and say how many.
    PageNotice stop(std::uint64_t action);

private:
    std::uint64_t action_ = 0;
    unsigned stoppedForAction_ = 0;
};

}  // namespace tavimor::browser
