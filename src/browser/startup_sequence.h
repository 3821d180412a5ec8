#pragma once
// Bringing a freshly created browser up to loading the front end.

#include "browser/browser_controller.h"
#include "toolkit/pending.h"

#include <cstdint>
#include <string>

namespace tavimor::browser {

// The browser shows the window's own background through the page until the page paints.
inline constexpr std::uint32_t kStartupBackgroundColor = 0;  // ARGB, fully transparent
// Pages may not open windows of their own: this program has exactly one. Code 1 is `deny`.
inline constexpr PopupWindowPolicy kStartupPopupWindowPolicy = *popupWindowPolicyFromCode(1);

// Initialise, set the background colour, set the pop-up policy, load `address`: each step waits
// for the one before, and the first step that fails ends the sequence with its error (the later
// steps never run). Destroying the sequence stops it: it never touches the controller again.
class StartupSequence : public tk::AsyncOwner {
public:
    // `browser` must outlive the sequence.
    StartupSequence(BrowserController& browser, std::string address);

    tk::Pending<void> run();

private:
    BrowserController& browser_;
    const std::string address_;
};

}  // namespace tavimor::browser
