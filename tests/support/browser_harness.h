#pragma once
// A real browser against the loopback HTTPS server, for window tests: the controller trusts the
// server's certificate for "localhost" only, stores what pages keep in a temporary folder, and
// records its loading states. Pages report what they observe with fetch('/report?...').

#include "browser/browser_controller.h"
#include "browser/browser_view.h"
#include "devserver/https_server.h"
#include "support/loop.h"
#include "support/temp_directory.h"
#include "support/test_window.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tavimor::browser {
// Readable loading states in test failures.
inline void PrintTo(PageLoadState state, std::ostream* out)
{
    *out << name(state);
}
}  // namespace tavimor::browser

namespace tavimor::testing {

// The PEM text of a file; empty when it cannot be read.
std::string readFile(const std::string& path);

// Options for a browser that trusts the test certificate for "localhost" and keeps its data in
// `storage`.
browser::BrowserOptions trustingTestServer(const std::filesystem::path& storage);

// The message of an error ("" for none).
std::string describeError(const std::exception_ptr& error);

// The outcome of a pending result, once the loop has run until it settled (or the deadline).
template <class T>
struct Settled {
    bool done = false;
    std::exception_ptr error;
    std::optional<T> value;
    std::string errorText() const { return describeError(error); }
};
template <>
struct Settled<void> {
    bool done = false;
    std::exception_ptr error;
    std::string errorText() const { return describeError(error); }
};

template <class T>
Settled<T> waitFor(tk::Pending<T> pending, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    auto outcome = std::make_shared<Settled<T>>();
    std::move(pending).onSettled([outcome](tk::Pending<T>& result) {
        try {
            if constexpr (std::is_void_v<T>)
                result.take();
            else
                outcome->value = result.take();
        } catch (...) {
            outcome->error = std::current_exception();
        }
        outcome->done = true;
    });
    runLoopUntil([&] { return outcome->done; }, timeout);
    return *outcome;
}

class BrowserHarness {
public:
    BrowserHarness();
    ~BrowserHarness();

    // Creates and initialises the controller (with `options`, or trustingTestServer() with the
    // server's "/" as the front end), shows it
    // in a window through a BrowserView with `handler`, and starts recording loading states.
    // Returns whether all of that succeeded.
    bool start(browser::PermissionHandler handler = {}, std::optional<browser::BrowserOptions> options = {});
    // Destroys view and controller (the window stays, empty).
    void stopBrowser();

    // Loads the address and waits until the navigation has completed. Returns whether it did.
    bool loadAndWait(const std::string& address, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits until the number of `navigationCompleted` states reaches `count`.
    bool waitForCompletions(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits until the server has received `count` requests for `path`.
    bool waitForRequest(const std::string& path, std::size_t count = 1,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Clicks the middle of the browser view (test pages put their button there, over the whole page).
    bool clickPage();

    std::size_t completions() const;

    EngineDataDirectory storage{"tavimor-browser"};
    devserver::HttpsServer server;
    std::unique_ptr<browser::BrowserController> controller;
    std::unique_ptr<browser::BrowserView> view;
    TestWindow window;
    std::vector<browser::PageLoadState> states;

private:
    tk::Subscription subscription_;
};

// A page whose whole area is one button: `onClick` (JavaScript) runs when it is pressed, and
// `onLoad` when the page has loaded. Both may call report('key=value&...').
std::string buttonPage(const std::string& onClick, const std::string& onLoad = "report('ready=1')");

}  // namespace tavimor::testing
