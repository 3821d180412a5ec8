// Faults the program must survive without losing the front end's data: the engine's web process
// killed, a front end that cannot be reached, answers with an error, never answers or shows a
// certificate nobody trusts, and a page that floods the program with permission requests.

#include "browser/webkit/testing_access.h"
#include "support/browser_harness.h"
#include "support/process_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>

namespace browser = tavimor::browser;
namespace tk = tavimor::tk;
namespace support = tavimor::testing;
namespace backend = tavimor::browser::webkit::testing;
using backend::ShownPage;
using browser::PageLoadState;
using devserver::Request;
using devserver::Response;
using support::BrowserHarness;
using support::runLoopUntil;

namespace {

// Every `loading` is followed by exactly one `navigationCompleted`, and the last state is a
// completion: nothing would leave a progress bar running.
::testing::AssertionResult settledStates(const std::vector<PageLoadState>& states)
{
    for (std::size_t i = 0; i < states.size(); ++i) {
        const auto expected = i % 2 == 0 ? PageLoadState::loading : PageLoadState::navigationCompleted;
        if (states[i] != expected)
            return ::testing::AssertionFailure() << "state " << i << " is " << browser::name(states[i]);
    }
    if (states.empty() || states.back() != PageLoadState::navigationCompleted)
        return ::testing::AssertionFailure() << "the last navigation never completed (" << states.size() << " states)";
    return ::testing::AssertionSuccess();
}

// The front end keeps a cookie and an item of local storage, and reports what it found of both
// before it wrote them.
const char* kFrontEnd = R"(<!doctype html><html><head><meta charset="utf-8"><title>front end</title></head><body>
<p>front end</p><script>
const cookie = (document.cookie.match(/kept=([^;]*)/) || [, 'missing'])[1];
const local = localStorage.getItem('kept') || 'missing';
document.cookie = 'kept=cookie; max-age=86400; secure; samesite=strict';
localStorage.setItem('kept', 'local');
fetch('/report?' + new URLSearchParams({cookie, local}).toString(), {cache: 'no-store'});
</script></body></html>)";

class BrowserFaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        harness.server.route("/", [](const Request&) { return Response::html(kFrontEnd); });
        harness.server.route("/report", [this](const Request& request) {
            reports.push_back(request.query);
            return Response::text("ok");
        });
    }

    bool start(browser::PermissionHandler handler = {})
    {
        auto options = support::trustingTestServer(harness.storage.path());
        options.navigationTimeout = std::chrono::seconds(2);
        return harness.start(std::move(handler), options);
    }

    // Waits for the front end's next report.
    bool waitForReport(std::size_t count)
    {
        return runLoopUntil([&] { return reports.size() >= count; }, std::chrono::seconds(20));
    }

    bool showing(ShownPage page) { return backend::shownPage(*harness.controller) == page; }

    // Waits until the view shows `page` and its navigation has settled.
    bool waitUntilShowing(ShownPage page, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        return runLoopUntil(
            [&] {
                return showing(page) && !harness.states.empty() &&
                       harness.states.back() == PageLoadState::navigationCompleted;
            },
            timeout);
    }

    // The program still works: it loads the front end and runs its page.
    void expectStillWorking()
    {
        const std::size_t before = reports.size();
        ASSERT_TRUE(harness.loadAndWait(harness.server.url("/")));
        EXPECT_TRUE(waitForReport(before + 1)) << "the front end did not run after the fault";
        EXPECT_TRUE(runLoopUntil([&] { return showing(ShownPage::page) && settledStates(harness.states); }))
            << settledStates(harness.states).message();
    }

    BrowserHarness harness;
    std::vector<std::map<std::string, std::string>> reports;
};

TEST_F(BrowserFaultsTest, KilledWebProcessShowsAnErrorPageAndReloadBringsTheFrontEndBackWithItsData)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(harness.loadAndWait(harness.server.url("/")));
    ASSERT_TRUE(waitForReport(1));
    EXPECT_EQ(reports[0].at("cookie"), "missing");
    EXPECT_EQ(reports[0].at("local"), "missing");

    // Twice: once reloaded with the page's Reload button (from the keyboard), once with F5.
    for (const std::vector<std::string>& reloadKeys : {std::vector<std::string>{"Tab", "Return"},
                                                       std::vector<std::string>{"F5"}}) {
        const auto webProcesses = support::webProcessesOfThisProcess();
        ASSERT_FALSE(webProcesses.empty()) << "no web process found below this test";
        for (pid_t pid : webProcesses)
            ASSERT_EQ(kill(pid, SIGKILL), 0);

        ASSERT_TRUE(waitUntilShowing(ShownPage::webProcessEndedPage)) << "no error page after the web process died";
        EXPECT_TRUE(runLoopUntil([&] { return backend::shownTitle(*harness.controller) == "The page stopped working"; }))
            << backend::shownTitle(*harness.controller);
        EXPECT_TRUE(settledStates(harness.states));
        EXPECT_TRUE(harness.window.get_mapped());

        const std::size_t before = reports.size();
        const std::size_t loads = harness.server.requestCount("/");
        harness.controller->surface().grab_focus();
        ASSERT_TRUE(runLoopUntil([&] { return harness.controller->surface().has_focus(); }));
        ASSERT_TRUE(harness.window.pressKeys(reloadKeys));
        ASSERT_TRUE(waitForReport(before + 1)) << "reloading did not bring the front end back";
        EXPECT_EQ(harness.server.requestCount("/"), loads + 1);
        EXPECT_EQ(reports.back().at("cookie"), "cookie") << "the cookie was lost with the web process";
        EXPECT_EQ(reports.back().at("local"), "local") << "local storage was lost with the web process";
        ASSERT_TRUE(waitUntilShowing(ShownPage::page));
        EXPECT_TRUE(settledStates(harness.states));
    }
}

TEST_F(BrowserFaultsTest, ErrorPageReloadsTheExactAddressWhateverItHolds)
{
    // Quotes and markup in the address: printed into the error page unescaped, they would end
    // its Reload link early (or add to the page), and the reload would go somewhere else.
    const std::string note = R"(x"><b id="injected">y</b>&amp;')";
    gchar* query = g_uri_escape_string(note.c_str(), nullptr, FALSE);
    const std::string address = harness.server.url("/") + "?note=" + query;
    g_free(query);
    ASSERT_TRUE(start());
    ASSERT_TRUE(harness.loadAndWait(address));
    ASSERT_TRUE(waitForReport(1));
    ASSERT_EQ(harness.server.lastQuery("/").at("note"), note);

    for (pid_t pid : support::webProcessesOfThisProcess())
        ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_TRUE(waitUntilShowing(ShownPage::webProcessEndedPage));
    EXPECT_TRUE(runLoopUntil([&] { return backend::shownTitle(*harness.controller) == "The page stopped working"; }));

    harness.controller->surface().grab_focus();
    ASSERT_TRUE(runLoopUntil([&] { return harness.controller->surface().has_focus(); }));
    ASSERT_TRUE(harness.window.pressKeys({"Tab", "Return"}));
    ASSERT_TRUE(harness.waitForRequest("/", 2)) << "the Reload link did not load the front end";
    EXPECT_EQ(harness.server.lastQuery("/").at("note"), note);
    ASSERT_TRUE(waitForReport(2));
}

// A front end that fails in one way; what the view should show then.
struct FrontEndFault {
    const char* name;
    // Makes the server (or a server of its own) fail, and returns the address to load.
    std::function<std::string(BrowserHarness&, std::vector<std::unique_ptr<devserver::HttpsServer>>&)> arrange;
    ShownPage shown;
    // The path whose requests show whether a reload tried the front end again ("" for none).
    std::string retriedPath;
    // Navigations that one load of it completes: a failed or stalled load ends, then the error
    // page loads as a navigation of its own.
    std::size_t completionsPerLoad = 1;
};

std::ostream& operator<<(std::ostream& out, const FrontEndFault& fault)
{
    return out << fault.name;
}

class BrowserFrontEndFaultTest : public BrowserFaultsTest, public ::testing::WithParamInterface<FrontEndFault> {};

TEST_P(BrowserFrontEndFaultTest, ShowsAnErrorPageLeavesNoLoadRunningAndKeepsWorking)
{
    const auto& fault = GetParam();
    std::vector<std::unique_ptr<devserver::HttpsServer>> others;
    const std::string address = fault.arrange(harness, others);
    ASSERT_TRUE(start());

    ASSERT_TRUE(harness.loadAndWait(address)) << "the navigation never completed";
    ASSERT_TRUE(waitUntilShowing(fault.shown)) << "shown: " << static_cast<int>(backend::shownPage(*harness.controller))
                                               << " titled \"" << backend::shownTitle(*harness.controller) << "\"";
    EXPECT_TRUE(settledStates(harness.states));
    EXPECT_FALSE(backend::handlesTlsErrors(*harness.controller)) << "something could let an untrusted certificate through";
    if (fault.shown == ShownPage::noAnswerPage) {
        EXPECT_TRUE(runLoopUntil([&] { return backend::shownTitle(*harness.controller) == "The service did not answer"; }));
    }
    // The error page stands at the front end's address, so that a reload tries it again.
    EXPECT_EQ(backend::shownAddress(*harness.controller), address);

    // F5 tries the front end again, and ends the same way (a certificate error included: there
    // is no way past it).
    {
        const std::size_t before = fault.retriedPath.empty() ? 0 : harness.server.requestCount(fault.retriedPath);
        const std::size_t completions = harness.completions();
        harness.controller->surface().grab_focus();
        ASSERT_TRUE(harness.window.pressKeys({"F5"}));
        if (!fault.retriedPath.empty()) {
            EXPECT_TRUE(harness.waitForRequest(fault.retriedPath, before + 1)) << "reload did not try the front end again";
        }
        ASSERT_TRUE(runLoopUntil(
            [&] {
                return harness.completions() >= completions + fault.completionsPerLoad && showing(fault.shown) &&
                       settledStates(harness.states);
            },
            std::chrono::seconds(20)));
    }
    expectStillWorking();
}

std::string closedPort(BrowserHarness&, std::vector<std::unique_ptr<devserver::HttpsServer>>&)
{
    devserver::HttpsServer closed(TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY);
    const auto port = closed.start(0);
    closed.stop();
    return "https://localhost:" + std::to_string(port) + "/";
}

std::string untrustedCertificate(BrowserHarness&, std::vector<std::unique_ptr<devserver::HttpsServer>>& others)
{
    auto impostor = std::make_unique<devserver::HttpsServer>(TAVIMOR_UNTRUSTED_CERT, TAVIMOR_UNTRUSTED_KEY);
    impostor->route("/", [](const Request&) { return Response::html(kFrontEnd); });
    impostor->start(0);
    // Every request counts, even if one got through: the test checks none did.
    auto* seen = impostor.get();
    impostor->onRequest([seen](const devserver::RecordedRequest&) {
        ADD_FAILURE() << "a request reached the server behind the untrusted certificate (" << seen->port() << ")";
    });
    const std::string address = impostor->url("/");
    others.push_back(std::move(impostor));
    return address;
}

std::function<std::string(BrowserHarness&, std::vector<std::unique_ptr<devserver::HttpsServer>>&)> answering(
    unsigned status)
{
    return [status](BrowserHarness& harness, auto&) {
        harness.server.route("/broken", [status](const Request&) {
            return Response{status, "text/html; charset=utf-8",
                            "<!doctype html><title>front end error</title><p>the front end failed</p>", {}};
        });
        return harness.server.url("/broken");
    };
}

std::string neverAnswering(BrowserHarness& harness, std::vector<std::unique_ptr<devserver::HttpsServer>>&)
{
    // Held for ever: the server accepted the request and says nothing.
    static std::vector<std::shared_ptr<devserver::Reply>> held;
    harness.server.routeDeferred("/stall", [](const Request&, std::shared_ptr<devserver::Reply> reply) {
        held.push_back(std::move(reply));
    });
    return harness.server.url("/stall");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BrowserFrontEndFaultTest,
    ::testing::Values(FrontEndFault{"unreachable", closedPort, ShownPage::unreachablePage, "", 2},
                      FrontEndFault{"untrustedCertificate", untrustedCertificate, ShownPage::untrustedCertificatePage, "", 2},
                      FrontEndFault{"internalServerError", answering(500), ShownPage::page, "/broken"},
                      FrontEndFault{"serviceUnavailable", answering(503), ShownPage::page, "/broken"},
                      FrontEndFault{"neverAnswers", neverAnswering, ShownPage::noAnswerPage, "/stall", 2}),
    [](const ::testing::TestParamInfo<FrontEndFault>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A hundred requests of each kind the page can make without a gesture, fired in one go.
const char* kPermissionBurst = R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
const answered = {notifications: 0, location: 0, microphone: 0};
let pending = 300;
function settle(kind) {
  answered[kind]++;
  if (--pending === 0)
    fetch('/report?' + new URLSearchParams(answered).toString(), {cache: 'no-store'});
}
for (let i = 0; i < 100; i++) {
  Notification.requestPermission().then(() => settle('notifications'), () => settle('notifications'));
  navigator.geolocation.getCurrentPosition(() => settle('location'), () => settle('location'), {timeout: 1000});
  navigator.mediaDevices.getUserMedia({audio: true}).then(stream => {
    stream.getTracks().forEach(track => track.stop());
    settle('microphone');
  }, () => settle('microphone'));
}
fetch('/report?fired=300', {cache: 'no-store'});
</script></body></html>)";

class BrowserPermissionBurstTest : public BrowserFaultsTest {
protected:
    void SetUp() override
    {
        BrowserFaultsTest::SetUp();
        harness.server.route("/burst", [](const Request&) { return Response::html(kPermissionBurst); });
        answeredBefore = backend::permissionRequestsAnswered();
    }

    // The loop still runs promptly: a short timer fires close to its time.
    static bool loopIsResponsive()
    {
        bool fired = false;
        const auto start = std::chrono::steady_clock::now();
        g_timeout_add_once(50, [](gpointer flag) { *static_cast<bool*>(flag) = true; }, &fired);
        runLoopUntil([&] { return fired; }, std::chrono::seconds(5));
        return fired && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1000);
    }

    std::size_t answeredSince() const { return backend::permissionRequestsAnswered() - answeredBefore; }

    std::size_t answeredBefore = 0;
    std::vector<tk::Completer<browser::PermissionDecision>> held;
    std::size_t asked = 0;
};

TEST_F(BrowserPermissionBurstTest, EveryRequestIsAnsweredOnceAndTheProgramStaysResponsive)
{
    // The handler answers each request on a later loop iteration, alternating allow and deny.
    ASSERT_TRUE(start([this](const std::string&, browser::PermissionKind, bool) {
        tk::Completer<browser::PermissionDecision> answer;
        const auto decision = asked++ % 2 == 0 ? browser::PermissionDecision::allow : browser::PermissionDecision::deny;
        tk::postToLoop([answer, decision] { answer.complete(decision); });
        return answer.pending();
    }));
    ASSERT_TRUE(harness.loadAndWait(harness.server.url("/burst")));
    ASSERT_TRUE(runLoopUntil([&] { return !reports.empty(); }));
    EXPECT_TRUE(loopIsResponsive());

    ASSERT_TRUE(runLoopUntil([&] { return reports.size() >= 2; }, std::chrono::seconds(60)))
        << "the page's requests were not all answered; the handler was asked " << asked << " times";
    const auto& answered = reports.back();
    EXPECT_EQ(answered.at("notifications"), "100");
    EXPECT_EQ(answered.at("location"), "100");
    EXPECT_EQ(answered.at("microphone"), "100");
    // Each request the handler was asked about was answered to the engine once, and none is left.
    EXPECT_GT(asked, 0u);
    EXPECT_EQ(answeredSince(), asked);
    EXPECT_EQ(backend::heldPermissionRequests(*harness.controller), 0u);
    EXPECT_TRUE(loopIsResponsive());
    RecordProperty("permissionRequestsAsked", static_cast<int>(asked));
}

TEST_F(BrowserPermissionBurstTest, ClosingTheWindowAnswersEveryRequestStillWaiting)
{
    // The handler never answers: everything waits until the browser goes.
    ASSERT_TRUE(start([this](const std::string&, browser::PermissionKind, bool) {
        ++asked;
        held.emplace_back();
        return held.back().pending();
    }));
    ASSERT_TRUE(harness.loadAndWait(harness.server.url("/burst")));
    ASSERT_TRUE(runLoopUntil([&] { return !reports.empty() && asked > 0; }));
    EXPECT_TRUE(loopIsResponsive());
    ASSERT_EQ(backend::heldPermissionRequests(*harness.controller), asked);
    EXPECT_EQ(answeredSince(), 0u);

    const std::size_t waiting = asked;
    harness.stopBrowser();
    EXPECT_EQ(answeredSince(), waiting) << "requests still waiting were not answered when the browser went";

    // Late answers from the handler reach nothing and answer nothing twice.
    for (auto& answer : held)
        answer.complete(browser::PermissionDecision::allow);
    support::drainLoop();
    EXPECT_EQ(answeredSince(), waiting);
    EXPECT_TRUE(loopIsResponsive());
}

}  // namespace
