/*
 * Starts the browser with each step awaited before the next: initialize, background colour, pop-up
 * policy, and only then the start address, which loads under that policy.
 */
#include "browser/startup_sequence.h"

namespace tavimor::browser {

StartupSequence::StartupSequence(BrowserController& browser, std::string address)
    : browser_(browser), address_(std::move(address))
{
}

tk::Pending<void> StartupSequence::run()
{
    co_await browser_.initialize();
    co_await browser_.setBackgroundColor(kStartupBackgroundColor);
    co_await browser_.setPopupWindowPolicy(kStartupPopupWindowPolicy);
    co_await browser_.loadUrl(address_);
}

}  // namespace tavimor::browser
