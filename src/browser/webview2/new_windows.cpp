#include "browser/webview2/new_windows.h"

#include "browser/link_policy.h"
#include "platform/windows/text.h"

namespace tavimor::browser::webview2 {

void routeNewWindow(ICoreWebView2NewWindowRequestedEventArgs* args, const std::string& frontendOrigin,
                    const std::function<void(const std::string& address)>& openInDesktop)
{
    if (!args)
        return;
    LPWSTR uri = nullptr;
    std::string address;
    if (SUCCEEDED(args->get_Uri(&uri)) && uri)
        address = platform::toUtf8(uri);
    CoTaskMemFree(uri);
    BOOL byUser = FALSE;
    args->get_IsUserInitiated(&byUser);
    const LinkOutcome outcome = decideLink(Opening::newWindow, classifyAddress(address, frontendOrigin), byUser != FALSE);
    if (outcome == LinkOutcome::openInDesktop && openInDesktop)
        openInDesktop(address);
    // Handled with no new window given: the engine opens none (window.open() returns null). The
    // pop-up policy this program sets is deny, and the table sends the rest there or refuses it.
    args->put_Handled(TRUE);
}

}  // namespace tavimor::browser::webview2
