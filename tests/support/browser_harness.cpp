/*
 * Supplies the shared pieces for browser tests: options that trust the test certificate, error
 * text from an exception_ptr, and a button page generator. BrowserHarness starts its HTTPS server
 * on construction. start() builds and initialises the controller, subscribes to its loading
 * states, and shows a view in the test window. The loading waits count the recorded
 * navigationCompleted states.
 */
#include "support/browser_harness.h"

#include <fstream>
#include <sstream>

namespace tavimor::testing {

std::string describeError(const std::exception_ptr& error)
{
    // An empty pointer gives "".
    if (!error)
        return {};
    try {
        // Rethrowing is the only way to reach the stored exception; anything not derived from
        // std::exception reports as "unknown error".
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

std::string readFile(const std::string& path)
{
    // The file is read whole in binary mode, and an unreadable one gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

browser::BrowserOptions trustingTestServer(const std::filesystem::path& storage)
{
    browser::BrowserOptions options;
    options.dataDirectory = storage / "data";
    options.cacheDirectory = storage / "cache";
    options.trustedCertificatePem = readFile(TAVIMOR_TEST_CERT);
    options.trustedHost = "localhost";
    options.mockCaptureDevices = true;
    return options;
}

BrowserHarness::BrowserHarness() : server(TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY)
{
    server.start(0);
}

BrowserHarness::~BrowserHarness()
{
    stopBrowser();
}

// Options passed in are used exactly as given. If initialisation does not settle within waitFor's
// default, throws, or leaves the controller uninitialised, the result is false and no subscription
// or view is created.
bool BrowserHarness::start(browser::PermissionHandler handler, std::optional<browser::BrowserOptions> options)
{
    if (!options) {
        options = trustingTestServer(storage.path());
        options->frontendAddress = server.url("/");
    }
    controller = browser::createBrowserController(*options);
    auto initialised = waitFor(controller->initialize());
    if (!initialised.done || initialised.error || !controller->isInitialized())
        return false;
    subscription_ = controller->loadingState().listen([this](const browser::PageLoadState& state) {
        states.push_back(state);
    });
    view = std::make_unique<browser::BrowserView>(*controller, std::move(handler));
    return window.show(*view);
}

void BrowserHarness::stopBrowser()
{
    // Cancelling first keeps teardown from recording states. The view leaves the window before it
    // is destroyed, and it goes before the controller it was built on.
    subscription_.cancel();
    if (view)
        window.unset_child();
    view.reset();
    controller.reset();
}

std::size_t BrowserHarness::completions() const
{
    return static_cast<std::size_t>(
        std::count(states.begin(), states.end(), browser::PageLoadState::navigationCompleted));
}

bool BrowserHarness::loadAndWait(const std::string& address, std::chrono::milliseconds timeout)
{
    // The count is taken before loading, so this load's completion is the one that reaches before
    // + 1.
    const std::size_t before = completions();
    auto loaded = waitFor(controller->loadUrl(address), timeout);
    if (!loaded.done || loaded.error)
        return false;
    return waitForCompletions(before + 1, timeout);
}

bool BrowserHarness::waitForCompletions(std::size_t count, std::chrono::milliseconds timeout)
{
    return runLoopUntil([&] { return completions() >= count; }, timeout);
}

bool BrowserHarness::waitForRequest(const std::string& path, std::size_t count, std::chrono::milliseconds timeout)
{
    return runLoopUntil([&] { return server.requestCount(path) >= count; }, timeout);
}

bool BrowserHarness::clickPage()
{
    // This clicks the middle of the view, where buttonPage's button covers the whole area.
    return window.click(*view, view->get_width() / 2.0, view->get_height() / 2.0);
}

std::string buttonPage(const std::string& onClick, const std::string& onLoad)
{
    // onClick and onLoad are pasted into async arrow functions, so they may use await.
    return R"(<!doctype html>
<html><head><meta charset="utf-8"><title>test page</title>
<style>html,body{margin:0;height:100%}button{position:fixed;inset:0;width:100%;height:100%}</style>
<script>
function report(query) { return fetch('/report?' + query, {cache: 'no-store'}); }
</script></head>
<body><button id="button">press</button>
<script>
document.getElementById('button').addEventListener('click', async () => { )" +
           onClick + R"( });
window.addEventListener('load', async () => { )" +
           onLoad + R"( });
</script></body></html>)";
}

}  // namespace tavimor::testing
