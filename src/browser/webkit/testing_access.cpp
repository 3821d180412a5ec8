#include "browser/webkit/testing_access.h"

#include "browser/webkit/held_permission_request.h"
#include "browser/webkit/webkit_browser_controller.h"

namespace tavimor::browser::webkit::testing {

namespace {
WebKitBrowserController& backend(BrowserController& controller)
{
    return dynamic_cast<WebKitBrowserController&>(controller);
}
}  // namespace

ShownPage shownPage(BrowserController& controller)
{
    return static_cast<ShownPage>(backend(controller).shown());
}

std::string shownTitle(BrowserController& controller)
{
    return backend(controller).title();
}

std::string shownAddress(BrowserController& controller)
{
    return backend(controller).address();
}

std::size_t heldPermissionRequests(BrowserController& controller)
{
    return backend(controller).heldPermissionRequests();
}

std::size_t permissionRequestsAnswered()
{
    return HeldPermissionRequest::answeredInThisProcess();
}

bool handlesTlsErrors(BrowserController& controller)
{
    return backend(controller).trustsOnTlsErrors();
}

}  // namespace tavimor::browser::webkit::testing
