#pragma once
// Where an address the page opens goes, decided by the link rules as on Linux: a main-frame
// navigation (WebView2's NavigationStarting) loads, is refused, or goes to the desktop; a window the
// page asks for (NewWindowRequested) never opens in the engine: this program has exactly one.
// What goes to the desktop is handed over only when the hand-off rules let it go at once (mail,
// phone, calls, the user's browser); anything that would need the user's confirmation stays here,
// since the Windows window has no such question yet.

#include "WebView2.h"

#include <functional>
#include <string>

namespace tavimor::browser::webview2 {

using OpenInDesktop = std::function<void(const std::string& address)>;

// Cancels the navigation unless the rules load it. Returns whether it goes ahead.
bool routeNavigation(ICoreWebView2NavigationStartingEventArgs* args, const std::string& frontendOrigin,
                     const OpenInDesktop& openInDesktop);

void routeNewWindow(ICoreWebView2NewWindowRequestedEventArgs* args, const std::string& frontendOrigin,
                    const OpenInDesktop& openInDesktop);

}  // namespace tavimor::browser::webview2
