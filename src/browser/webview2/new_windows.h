#pragma once
// A window the page asks for (WebView2's NewWindowRequested), decided by the link rules as on
// Linux: outside content the user chose to open goes to the desktop's default program, and the
// engine opens no window of its own: this program has exactly one.

#include "WebView2.h"

#include <functional>
#include <string>

namespace tavimor::browser::webview2 {

void routeNewWindow(ICoreWebView2NewWindowRequestedEventArgs* args, const std::string& frontendOrigin,
                    const std::function<void(const std::string& address)>& openInDesktop);

}  // namespace tavimor::browser::webview2
