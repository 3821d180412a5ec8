#pragma once
// What the WebKitGTK backend shows, for its own window tests: they check the engine's and the
// backend's error pages without running script in the page. Free of engine headers on purpose.
// Every function expects a controller made by createBrowserController() of this backend.

#include "browser/browser_controller.h"

#include <cstddef>
#include <string>

namespace tavimor::browser::webkit::testing {

enum class ShownPage { nothing, page, engineErrorPage, noAnswerPage, webProcessEndedPage };

ShownPage shownPage(BrowserController& controller);
// The title and address of the page in the view, as the engine reports them.
std::string shownTitle(BrowserController& controller);
std::string shownAddress(BrowserController& controller);
// Permission requests held while the handler decides them.
std::size_t heldPermissionRequests(BrowserController& controller);
// Permission requests answered to the engine so far, by every controller of this process.
std::size_t permissionRequestsAnswered();
// Whether anything handles certificate errors of the main frame (it must not: the engine's
// default refuses the page).
bool handlesTlsErrors(BrowserController& controller);

}  // namespace tavimor::browser::webkit::testing
