// Loading pages in the real engine: loading states, failures that must still end the progress,
// and operations that must be refused.

#include "support/browser_harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace browser = tavimor::browser;
namespace tk = tavimor::tk;
namespace support = tavimor::testing;
using browser::PageLoadState;
using devserver::Request;
using devserver::Response;
using support::BrowserHarness;
using support::buttonPage;
using support::waitFor;
using ::testing::ElementsAre;

namespace {

// The states a single navigation leaves in harness.states, in order: loading when it starts,
// navigationCompleted when it ends, with nothing between; the tests compare against it after one
// load.
const std::vector<PageLoadState> oneNavigation = {PageLoadState::loading, PageLoadState::navigationCompleted};

// Each test starts with a running harness whose front end at "/" serves a button page with a
// script, plus a "/report" route that answers "ok" so the page's report request completes.
class BrowserLoadingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        harness.server.route("/", [](const Request&) {
            // The script sets the title and then reports it, so a report of shown=shown proves the
            // script ran in the view after the title changed.
            return Response::html(buttonPage("", "document.title = 'shown'; report('shown=' + document.title)"));
        });
        harness.server.route("/report", [](const Request&) { return Response::text("ok"); });
        // ASSERT in SetUp stops the test here if the harness cannot start, before any load is
        // tried.
        ASSERT_TRUE(harness.start());
    }

    BrowserHarness harness;
};

TEST_F(BrowserLoadingTest, LoadShowsThePageBetweenLoadingAndCompleted)
{
    ASSERT_TRUE(harness.loadAndWait(harness.server.url("/")));
    EXPECT_EQ(harness.states, oneNavigation);
    // The page ran in the view: its script reports what it shows.
    ASSERT_TRUE(harness.waitForRequest("/report"));
    // lastQuery gives the parsed query of the latest "/report" request, so "shown=shown" reads
    // back as "shown" under the key "shown".
    EXPECT_EQ(harness.server.lastQuery("/report").at("shown"), "shown");
}

TEST_F(BrowserLoadingTest, UnreachableAddressStillCompletesTheNavigation)
{
    // A port that was just free: nothing listens there.
    devserver::HttpsServer closed(TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY);
    // Port 0 lets the server pick a free port; stopping it at once leaves that port with no
    // listener.
    const auto port = closed.start(0);
    closed.stop();

    // loadAndWait still succeeds: a refused connection must end the progress with
    // navigationCompleted, not leave it loading.
    ASSERT_TRUE(harness.loadAndWait("https://localhost:" + std::to_string(port) + "/"));
    EXPECT_EQ(harness.states, oneNavigation);
    EXPECT_EQ(harness.server.requests().size(), 0u);
}

TEST_F(BrowserLoadingTest, UntrustedCertificateIsRefusedAndCompletesTheNavigation)
{
    // The browser does not trust this certificate, so the TLS handshake fails.
    devserver::HttpsServer impostor(TAVIMOR_UNTRUSTED_CERT, TAVIMOR_UNTRUSTED_KEY);
    impostor.route("/", [](const Request&) { return Response::html(buttonPage("", "report('shown=1')")); });
    impostor.start(0);

    ASSERT_TRUE(harness.loadAndWait(impostor.url("/")));
    EXPECT_EQ(harness.states, oneNavigation);
    // The handshake failed: no request ever reached the server behind the untrusted certificate.
    EXPECT_EQ(impostor.requests().size(), 0u);
}

TEST_F(BrowserLoadingTest, TrustedCertificateIsTrustedForItsHostOnly)
{
    // Same server, same certificate, but addressed as 127.0.0.1: the trust was given to
    // "localhost" alone.
    ASSERT_TRUE(harness.loadAndWait(harness.server.url("/", "127.0.0.1")));
    EXPECT_EQ(harness.states, oneNavigation);
    // No request reaches the server, so the refusal happened during the handshake for that host.
    EXPECT_EQ(harness.server.requests().size(), 0u);
}

TEST_F(BrowserLoadingTest, NavigationReplacedWhileLoadingCompletesOnce)
{
    // Each deferred reply is kept by path, so the test decides when, and whether, each page
    // arrives.
    std::map<std::string, std::shared_ptr<devserver::Reply>> held;
    for (std::string path : {"/first", "/second"})
        harness.server.routeDeferred(path, [&, path](const Request&, std::shared_ptr<devserver::Reply> reply) {
            held[path] = std::move(reply);
        });

    ASSERT_FALSE(waitFor(harness.controller->loadUrl(harness.server.url("/first"))).error);
    // The request can reach the server before the engine reports the start of the navigation.
    ASSERT_TRUE(support::runLoopUntil([&] { return held.count("/first") > 0 && !harness.states.empty(); }));
    // Only the first navigation's start has been reported at this point.
    ASSERT_THAT(harness.states, ElementsAre(PageLoadState::loading));

    // The second navigation replaces the first while both are still waiting for the server:
    // the first completes, the second is loading, and stays so until its page arrives.
    ASSERT_FALSE(waitFor(harness.controller->loadUrl(harness.server.url("/second"))).error);
    // Three states are awaited because replacing the first navigation completes it before the
    // second reports loading.
    ASSERT_TRUE(support::runLoopUntil([&] { return held.count("/second") > 0 && harness.states.size() >= 3; }));
    EXPECT_THAT(harness.states,
                ElementsAre(PageLoadState::loading, PageLoadState::navigationCompleted, PageLoadState::loading));
    // The answer to the navigation that was replaced must add no state; the exact four-entry check
    // below proves it.
    held["/first"]->send(Response::html("too late"));

    held["/second"]->send(Response::html(buttonPage("", "report('second=1')")));
    // Two completions: the replaced navigation's completion and this one.
    ASSERT_TRUE(harness.waitForCompletions(2));
    ASSERT_TRUE(harness.waitForRequest("/report"));
    EXPECT_THAT(harness.states, ElementsAre(PageLoadState::loading, PageLoadState::navigationCompleted,
                                            PageLoadState::loading, PageLoadState::navigationCompleted));
}

TEST_F(BrowserLoadingTest, BadAddressesFailAndLoadNothing)
{
    // Each address is refused: empty, relative, without a scheme, a non-https scheme, script,
    // file, data, about:blank, and https with no host.
    for (const std::string address : {"", "/relative/path", "localhost/", "ftp://localhost/file",
                                      "javascript:report('script=1')", "file:///etc/hostname", "https://",
                                      "data:text/html,<p>hi</p>", "about:blank"}) {
        auto result = waitFor(harness.controller->loadUrl(address));
        // done shows the pending result settled; error shows the load was refused rather than
        // started.
        ASSERT_TRUE(result.done) << address;
        EXPECT_TRUE(result.error) << "accepted: " << address;
    }
    // The next good load is the only navigation, and the server saw only its requests.
    ASSERT_TRUE(harness.loadAndWait(harness.server.url("/")));
    ASSERT_TRUE(harness.waitForRequest("/report"));
    EXPECT_EQ(harness.states, oneNavigation);
    EXPECT_EQ(harness.server.requestCount("/report"), 1u);
    // The javascript: address never ran, since no report carries a "script" key.
    EXPECT_EQ(harness.server.lastQuery("/report").count("script"), 0u);
}

TEST_F(BrowserLoadingTest, EveryPopupPolicyIsTakenAndAValueOutsideTheListFails)
{
    using browser::PopupWindowPolicy;
    for (auto policy : {PopupWindowPolicy::allow, PopupWindowPolicy::deny, PopupWindowPolicy::sameWindow})
        EXPECT_FALSE(waitFor(harness.controller->setPopupWindowPolicy(policy)).error) << static_cast<int>(policy);
    // A value cast from 3 is none of the three policies above, and the call settles with an error.
    EXPECT_TRUE(waitFor(harness.controller->setPopupWindowPolicy(static_cast<PopupWindowPolicy>(3))).error);
    EXPECT_FALSE(waitFor(harness.controller->setBackgroundColor(0)).error);
}

TEST(BrowserBeforeInitialise, EveryOperationFails)
{
    // The controller is created but initialize() is never called, so every operation below must
    // fail.
    support::EngineDataDirectory storage;
    auto controller = browser::createBrowserController(support::trustingTestServer(storage.path()));
    EXPECT_FALSE(controller->isInitialized());
    EXPECT_TRUE(waitFor(controller->setBackgroundColor(0)).error);
    EXPECT_TRUE(waitFor(controller->setPopupWindowPolicy(browser::PopupWindowPolicy::deny)).error);
    EXPECT_TRUE(waitFor(controller->loadUrl("https://localhost/")).error);
    // Failed operations do not initialise the controller as a side effect.
    EXPECT_FALSE(controller->isInitialized());
}

TEST(BrowserInitialise, FailsWhenTheEngineCannotKeepItsData)
{
    support::EngineDataDirectory storage;
    // A regular file stands where a folder would be needed, so the data directory below it cannot
    // be created.
    std::ofstream(storage / "file") << "not a folder";
    auto options = support::trustingTestServer(storage.path());
    options.dataDirectory = (storage / "file" / "data").string();
    auto controller = browser::createBrowserController(options);

    // initialize() settles with an error rather than never settling.
    auto result = waitFor(controller->initialize());
    ASSERT_TRUE(result.done);
    EXPECT_TRUE(result.error);
    EXPECT_FALSE(controller->isInitialized());
    // After a failed initialise, loads are refused as they are before initialising.
    EXPECT_TRUE(waitFor(controller->loadUrl("https://localhost/")).error);
}

TEST(BrowserInitialise, CompletesOnALaterLoopIteration)
{
    support::EngineDataDirectory storage;
    auto controller = browser::createBrowserController(support::trustingTestServer(storage.path()));
    bool settled = false;
    controller->initialize().onSettled([&](tk::Pending<void>& result) {
        // take() consumes the result; settled is set only after that.
        result.take();
        settled = true;
    });
    // Still false just after the call: the result is delivered only once the loop runs, never from
    // inside initialize().
    EXPECT_FALSE(settled);
    ASSERT_TRUE(support::runLoopUntil([&] { return settled; }));
    EXPECT_TRUE(controller->isInitialized());
}

}  // namespace
