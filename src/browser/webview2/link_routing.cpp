#include "browser/webview2/link_routing.h"

#include "browser/link_policy.h"
#include "platform/windows/text.h"

namespace tavimor::browser::webview2 {

namespace {

template <class Args>
std::string addressOf(Args* args)
{
    LPWSTR uri = nullptr;
    std::string address;
    if (SUCCEEDED(args->get_Uri(&uri)) && uri)
        address = platform::toUtf8(uri);
    CoTaskMemFree(uri);
    return address;
}

template <class Args>
bool byUser(Args* args)
{
    BOOL initiated = FALSE;
    return SUCCEEDED(args->get_IsUserInitiated(&initiated)) && initiated != FALSE;
}

void handToDesktop(const std::string& address, const OpenInDesktop& openInDesktop)
{
    if (openInDesktop && handOffFor(address) == HandOff::direct)
        openInDesktop(address);
}

}  // namespace

bool routeNavigation(ICoreWebView2NavigationStartingEventArgs* args, const std::string& frontendOrigin,
                     const OpenInDesktop& openInDesktop)
{
    if (!args)
        return false;
    const std::string address = addressOf(args);
    const LinkOutcome outcome = decideLink(Opening::sameWindow, classifyAddress(address, frontendOrigin), byUser(args));
    if (outcome == LinkOutcome::load)
        return true;
    args->put_Cancel(TRUE);
    if (outcome == LinkOutcome::openInDesktop)
        handToDesktop(address, openInDesktop);
    return false;
}

void routeNewWindow(ICoreWebView2NewWindowRequestedEventArgs* args, const std::string& frontendOrigin,
                    const OpenInDesktop& openInDesktop)
{
    if (!args)
        return;
    const std::string address = addressOf(args);
    const LinkOutcome outcome = decideLink(Opening::newWindow, classifyAddress(address, frontendOrigin), byUser(args));
    if (outcome == LinkOutcome::openInDesktop)
        handToDesktop(address, openInDesktop);
    // Handled with no new window given: the engine opens none (window.open() returns null). The
    // pop-up policy this program sets is deny, and the table sends the rest there or refuses it.
    args->put_Handled(TRUE);
}

}  // namespace tavimor::browser::webview2
