#pragma once
// What the WebKitGTK backend shows, for its own window tests: they check the engine's and the
// backend's error pages without running script in the page. Free of engine headers on purpose.
// Every function expects a controller made by createBrowserController() of this backend.
// Built only with the tests (the tavimor_webkit_testing library): the program never carries it.

#include "browser/browser_controller.h"
#include "browser/webkit/shown_page.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>
#include <string>

namespace tavimor::browser::webkit::testing {

using webkit::ShownPage;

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

// Lets the engine accept `certificatePem` for `host` as well, as a second site the tests trust
// beside the front end; whether the certificate could be read.
bool trustCertificateFor(BrowserController& controller, const std::string& certificatePem, const std::string& host);

// Runs `script` in the page's main frame; `onResult` gets its value as text later on the loop (or
// "error: " and the message when it threw).
void runScript(BrowserController& controller, const std::string& script, std::function<void(std::string)> onResult);

// Whether the engine checks spelling in text fields: a setting of the whole process, not of one view
// or controller.
bool spellCheckingEnabled();

// Calls `onMenu` with the number of spelling suggestions in every context menu the view opens from
// now on, as long as the view exists. The menu itself is still shown.
void watchContextMenus(BrowserController& controller, std::function<void(std::size_t spellingGuesses)> onMenu);

// What the page shows in the view, as the engine draws it: pixels 0xAARRGGBB, row by row.
struct PageImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
// Asks the engine for a picture of the visible page; `onImage` gets it later on the loop (an
// empty image when the engine could not make one).
void snapshotPage(BrowserController& controller, std::function<void(PageImage)> onImage);

}  // namespace tavimor::browser::webkit::testing
