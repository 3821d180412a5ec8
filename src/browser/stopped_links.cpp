/*
 * Counts stopped hand-offs per user action and words the notice as one link or as a running count.
 */
#include "browser/stopped_links.h"

#include <string>

namespace tavimor::browser {

PageNotice StoppedLinks::stop(std::uint64_t action)
{
    // A different action restarts the count, so action 5 after three stops for action 4 reports
    // one link again.
    if (action != action_)
        stoppedForAction_ = 0;
    action_ = action;
    ++stoppedForAction_;
    return {"stopped",
            stoppedForAction_ == 1 ? std::string("The page tried to open a link in another program; it was stopped.")
                                   : "The page tried to open " + std::to_string(stoppedForAction_) +
                                         " links in other programs; they were stopped.",
            {}};
}

}  // namespace tavimor::browser
