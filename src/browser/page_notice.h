#pragma once
// What the browser tells the doctor in the strip under the page besides downloads: what the page
// tried that was stopped (a window, links to other programs), and hand-offs no program took.

#include <string>

namespace tavimor::browser {

struct PageNotice {
    // A later notice with the same key takes the row's place, so a burst of the same thing gives
    // one row that says how many.
    std::string key;
    // What the row says, in plain words.
    std::string text;
    // When set, the row offers "Open here", which loads this web address in the window.
    std::string openHere;
};

}  // namespace tavimor::browser
