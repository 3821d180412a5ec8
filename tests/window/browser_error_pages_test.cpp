// The browser's own pages for what went wrong: one look for every failure, read from the page's
// DOM under a dark desktop theme; trying again by itself while the service is unreachable (and
// never after a certificate failure or an error answer); a page stuck in an endless loop.

#include "browser/webkit/testing_access.h"
#include "support/browser_harness.h"
#include "support/process_tree.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

namespace browser = tavimor::browser;
namespace support = tavimor::testing;
namespace backend = tavimor::browser::webkit::testing;
namespace tk = tavimor::tk;
using backend::ShownPage;
using browser::PageLoadState;
using devserver::Request;
using devserver::Response;
using support::BrowserHarness;
using support::runLoopUntil;

namespace {

// The whole suite runs under a dark theme: the view is transparent, so a page without colours of
// its own would show dark text on the theme's dark background. Set before GTK reads it in main().
const bool kDarkTheme = g_setenv("GTK_THEME", "Adwaita:dark", TRUE);

// The front end reports that it ran.
const char* kFrontEnd = R"(<!doctype html><html><head><meta charset="utf-8"><title>front end</title></head>
<body><p>front end</p><script>fetch('/report?ran=1', {cache: 'no-store'});</script></body></html>)";

// What the page in the view shows, read from its DOM.
struct ShownError {
    std::string heading;
    std::string address;
    std::string button;
    bool retryShown = false;
    int retrySeconds = 0;
    std::string retryText;
    bool injected = false;
    double backgroundAlpha = 0;
    double contrast = 0;
    // The background as 0xRRGGBB.
    std::uint32_t background = 0;
};

// One line a field, in ShownError's order.
const char* kReadErrorPage = R"((() => {
  const text = id => { const e = document.getElementById(id); return e ? e.textContent.trim() : '(none)'; };
  const retry = document.getElementById('retry');
  const rgba = colour => (colour.match(/[\d.]+/g) || []).map(Number);
  const luminance = ([r, g, b]) => {
    const lin = c => { c /= 255; return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
  };
  const body = getComputedStyle(document.body);
  const background = rgba(body.backgroundColor);
  const light = [luminance(background), luminance(rgba(body.color))].sort((a, b) => b - a);
  const button = document.querySelector('button#reload');
  return [text('heading'), text('address'), button ? button.textContent.trim() : '(none)',
          retry && !retry.hidden ? 1 : 0, retry ? retry.dataset.seconds : 0, retry ? retry.textContent : '',
          document.querySelector('i, b, script[src]') ? 1 : 0,
          background.length === 4 ? background[3] : (background.length === 3 ? 1 : 0),
          (light[0] + 0.05) / (light[1] + 0.05),
          (background[0] << 16) | (background[1] << 8) | background[2]].join('\n');
})())";

class BrowserErrorPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kDarkTheme);
        harness.server.route("/", [](const Request&) { return Response::html(kFrontEnd); });
        harness.server.route("/report", [](const Request&) { return Response::text("ok"); });
    }

    bool start(std::chrono::milliseconds firstRetryPause = std::chrono::seconds(1))
    {
        auto options = support::trustingTestServer(harness.storage.path());
        options.frontendAddress = harness.server.url("/");
        options.navigationTimeout = std::chrono::seconds(2);
        options.firstRetryPause = firstRetryPause;
        return harness.start({}, options);
    }

    bool showing(ShownPage page) { return backend::shownPage(*harness.controller) == page; }

    std::string describeShown()
    {
        return "shown " + std::to_string(static_cast<int>(backend::shownPage(*harness.controller))) + " titled \"" +
               backend::shownTitle(*harness.controller) + "\"";
    }

    // Runs the script in the page; false when it failed (the page was being replaced) or timed out.
    bool evaluate(const std::string& script, std::string& result)
    {
        bool done = false;
        bool ok = false;
        backend::runScript(*harness.controller, script, [&](const std::string& text) {
            ok = text.rfind("error: ", 0) != 0;
            if (ok)
                result = text;
            done = true;
        });
        runLoopUntil([&] { return done; }, std::chrono::seconds(10));
        return ok;
    }

    // Reads our page once it shows `heading` (it may be replaced by a retry meanwhile).
    std::optional<ShownError> readErrorPage(const std::string& heading)
    {
        std::optional<ShownError> shown;
        runLoopUntil(
            [&] {
                std::string text;
                if (!evaluate(kReadErrorPage, text))
                    return false;
                std::istringstream lines(text);
                ShownError page;
                std::string retryShown, retrySeconds, injected, alpha, contrast, background;
                std::getline(lines, page.heading);
                std::getline(lines, page.address);
                std::getline(lines, page.button);
                std::getline(lines, retryShown);
                std::getline(lines, retrySeconds);
                std::getline(lines, page.retryText);
                std::getline(lines, injected);
                std::getline(lines, alpha);
                std::getline(lines, contrast);
                std::getline(lines, background);
                page.retryShown = retryShown == "1";
                page.retrySeconds = std::atoi(retrySeconds.c_str());
                page.injected = injected == "1";
                page.backgroundAlpha = std::atof(alpha.c_str());
                page.contrast = std::atof(contrast.c_str());
                page.background = static_cast<std::uint32_t>(std::strtoul(background.c_str(), nullptr, 10));
                shown = page;
                return page.heading == heading;
            },
            std::chrono::seconds(20));
        return shown;
    }

    // The number of the page's retry pause, as it says on the page, once it reaches `seconds`.
    bool waitForRetryPause(int seconds, std::chrono::milliseconds timeout)
    {
        return runLoopUntil(
            [&] {
                std::string text;
                return evaluate("document.getElementById('retry')?.dataset.seconds ?? ''", text) &&
                       std::atoi(text.c_str()) >= seconds;
            },
            timeout);
    }

public:
    BrowserHarness harness;
    // Servers a case set up besides the harness's.
    std::vector<std::unique_ptr<devserver::HttpsServer>> others;
};

std::uint16_t closedPort()
{
    devserver::HttpsServer closed(TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY);
    const auto port = closed.start(0);
    closed.stop();
    return port;
}

// Markup and an ampersand in the address: the page must show them as text.
const char* kAwkwardPath = "/a&b'c?note=<i>x</i>&amp;";

// A failure, and the page it ends in.
struct ErrorCase {
    const char* name;
    // Sets the failure up and returns the address to load.
    std::function<std::string(BrowserErrorPagesTest&)> arrange;
    ShownPage shown;
    // Our page's heading ("" for the server's own page).
    const char* heading;
    bool retries;
    // What happens after the load, if anything (the web process is killed).
    std::function<void(BrowserErrorPagesTest&)> provoke = {};
};

std::ostream& operator<<(std::ostream& out, const ErrorCase& errorCase)
{
    return out << errorCase.name;
}

class BrowserErrorPageKindTest : public BrowserErrorPagesTest, public ::testing::WithParamInterface<ErrorCase> {
public:
    void runCase()
    {
        const auto& errorCase = GetParam();
        const std::string address = errorCase.arrange(*this);
        ASSERT_TRUE(start());
        ASSERT_TRUE(harness.loadAndWait(address)) << "the navigation never completed";
        if (errorCase.provoke)
            errorCase.provoke(*this);
        ASSERT_TRUE(runLoopUntil([&] { return showing(errorCase.shown); }, std::chrono::seconds(20))) << describeShown();
        // The page stands at the address that failed: a reload or Back goes there.
        const std::string shownAddress = backend::shownAddress(*harness.controller);

        if (*errorCase.heading) {
            const auto page = readErrorPage(errorCase.heading);
            ASSERT_TRUE(page) << "could not read the page";
            // And the engine paints it so: the page's corner is its own opaque background.
            backend::PageImage image;
            bool painted = false;
            backend::snapshotPage(*harness.controller, [&](backend::PageImage shot) {
                image = std::move(shot);
                painted = true;
            });
            ASSERT_TRUE(runLoopUntil([&] { return painted; }));
            ASSERT_GT(image.width, 10);
            EXPECT_EQ(image.at(5, 5), 0xff000000u | page->background) << std::hex << image.at(5, 5);
            EXPECT_EQ(page->heading, errorCase.heading);
            EXPECT_EQ(page->address, shownAddress) << "the address is not shown as it is";
            EXPECT_EQ(page->button, "Reload");
            EXPECT_FALSE(page->injected) << "markup from the address became part of the page";
            EXPECT_EQ(page->backgroundAlpha, 1.0) << "the page has no background of its own";
            EXPECT_GE(page->contrast, 7.0) << "the text does not stand out from the background";
            EXPECT_EQ(page->retryShown, errorCase.retries);
            if (errorCase.retries) {
                EXPECT_GE(page->retrySeconds, 1);
                EXPECT_NE(page->retryText.find("Trying again"), std::string::npos) << page->retryText;
            }
        }

        if (errorCase.retries) {
            // It tries again after 1 s, fails again and says it waits longer: 2 s, then 4 s.
            EXPECT_TRUE(waitForRetryPause(4, std::chrono::seconds(30))) << "no retry with a growing pause";
            EXPECT_TRUE(showing(errorCase.shown) || harness.states.back() == PageLoadState::loading) << describeShown();
        } else {
            // Three times the first pause, and nothing was loaded again.
            const std::size_t completions = harness.completions();
            runLoopUntil([] { return false; }, std::chrono::seconds(3));
            EXPECT_EQ(harness.completions(), completions) << "it loaded the address again by itself";
            EXPECT_TRUE(showing(errorCase.shown)) << describeShown();
        }
    }
};

TEST_P(BrowserErrorPageKindTest, ShowsWhatHappenedTheAddressAndReloadAndRetriesOnlyWhatMayPass)
{
    runCase();
}

std::string unreachable(BrowserErrorPagesTest&)
{
    return "https://localhost:" + std::to_string(closedPort()) + kAwkwardPath;
}

std::string unknownHost(BrowserErrorPagesTest&)
{
    // .invalid never resolves (RFC 2606).
    return std::string("https://no-such-host.invalid") + kAwkwardPath;
}

std::string blockedPort(BrowserErrorPagesTest&)
{
    // Port 25 is mail's: browsers refuse to send a web request there.
    return std::string("https://localhost:25") + kAwkwardPath;
}

std::string untrustedCertificate(BrowserErrorPagesTest& test)
{
    auto impostor = std::make_unique<devserver::HttpsServer>(TAVIMOR_UNTRUSTED_CERT, TAVIMOR_UNTRUSTED_KEY);
    impostor->route("/", [](const Request&) { return Response::html(kFrontEnd); });
    impostor->start(0);
    impostor->onRequest([](const devserver::RecordedRequest&) {
        ADD_FAILURE() << "a request reached the server behind the untrusted certificate";
    });
    const std::string address = impostor->url("/") + std::string(kAwkwardPath).substr(1);
    test.others.push_back(std::move(impostor));
    return address;
}

std::string neverAnswering(BrowserErrorPagesTest& test)
{
    test.harness.server.routeDeferred("/stall", [](const Request&, std::shared_ptr<devserver::Reply> reply) {
        static std::vector<std::shared_ptr<devserver::Reply>> held;
        held.push_back(std::move(reply));
    });
    return test.harness.server.url("/stall");
}

std::string errorAnswer(BrowserErrorPagesTest& test)
{
    test.harness.server.route("/broken", [](const Request&) {
        return Response{503, "text/html; charset=utf-8", "<!doctype html><title>busy</title><p>busy</p>", {}};
    });
    return test.harness.server.url("/broken");
}

std::string frontEnd(BrowserErrorPagesTest& test)
{
    return test.harness.server.url("/");
}

void killWebProcess(BrowserErrorPagesTest&)
{
    const auto processes = support::webProcessesOfThisProcess();
    ASSERT_FALSE(processes.empty());
    for (pid_t pid : processes)
        ASSERT_EQ(kill(pid, SIGKILL), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, BrowserErrorPageKindTest,
    ::testing::Values(
        ErrorCase{"connectionRefused", unreachable, ShownPage::unreachablePage, "The service cannot be reached", true},
        ErrorCase{"unknownHost", unknownHost, ShownPage::unknownHostPage, "The service's address was not found", true},
        ErrorCase{"blockedPort", blockedPort, ShownPage::blockedPortPage, "This address is blocked", false},
        ErrorCase{"untrustedCertificate", untrustedCertificate, ShownPage::untrustedCertificatePage,
                  "The service's identity could not be verified", false},
        ErrorCase{"neverAnswers", neverAnswering, ShownPage::noAnswerPage, "The service did not answer", true},
        ErrorCase{"errorAnswer", errorAnswer, ShownPage::page, "", false},
        ErrorCase{"webProcessKilled", frontEnd, ShownPage::webProcessEndedPage, "The page stopped working", false,
                  killWebProcess}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// The front end is down when the browser starts, then comes up on its address; nobody touches the
// window. `comeBack` is what makes the browser try again.
class BrowserFrontEndComesUpTest : public BrowserErrorPagesTest {
protected:
    void run(std::chrono::milliseconds firstRetryPause, const std::function<void()>& comeBack)
    {
        const auto port = closedPort();
        const std::string address = "https://localhost:" + std::to_string(port) + "/";
        ASSERT_TRUE(start(firstRetryPause));
        ASSERT_TRUE(harness.loadAndWait(address));
        ASSERT_TRUE(runLoopUntil([&] { return showing(ShownPage::unreachablePage); })) << describeShown();

        devserver::HttpsServer frontEnd(TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY);
        frontEnd.route("/", [](const Request&) { return Response::html(kFrontEnd); });
        frontEnd.route("/report", [](const Request&) { return Response::text("ok"); });
        ASSERT_EQ(frontEnd.start(port), port);
        comeBack();
        ASSERT_TRUE(runLoopUntil([&] { return frontEnd.received("/report"); }, std::chrono::seconds(30)))
            << "the front end was not loaded again by itself; " << describeShown();
        ASSERT_TRUE(runLoopUntil([&] { return showing(ShownPage::page); })) << describeShown();
        EXPECT_EQ(backend::shownAddress(*harness.controller), address);

        // Loaded, it stays loaded: no retry is left waiting (three of the shortest pauses).
        const std::size_t loads = frontEnd.requestCount("/");
        runLoopUntil([] { return false; }, std::chrono::seconds(3));
        EXPECT_EQ(frontEnd.requestCount("/"), loads);
    }
};

TEST_F(BrowserFrontEndComesUpTest, LoadedWhenThePauseIsOver)
{
    run(std::chrono::seconds(1), [] {});
}

TEST_F(BrowserFrontEndComesUpTest, LoadedAtOnceWhenTheNetworkChanges)
{
    // A pause far longer than the test waits: only the network monitor's news can bring it back.
    run(std::chrono::minutes(5), [] {
        g_signal_emit_by_name(g_network_monitor_get_default(), "network-changed", TRUE);
    });
}

// A page that runs an endless loop once it has told the test it is about to. Served at /stuck the
// first time only; after that the address serves the front end.
class BrowserUnresponsivePageTest : public BrowserErrorPagesTest {
protected:
    void SetUp() override
    {
        BrowserErrorPagesTest::SetUp();
        harness.server.route("/stuck", [this](const Request&) {
            if (std::exchange(stuckNext, false))
                return Response::html(R"(<!doctype html><html><body><p>busy</p><script>
fetch('/report?looping=1', {cache: 'no-store'}).then(() => { for (;;) {} });
</script></body></html>)");
            return Response::html(kFrontEnd);
        });
    }

    // Loads the stuck page and waits until it loops.
    void loadStuckPage()
    {
        stuckNext = true;
        const std::size_t reports = harness.server.requestCount("/report");
        ASSERT_TRUE(harness.loadAndWait(harness.server.url("/stuck")));
        ASSERT_TRUE(harness.waitForRequest("/report", reports + 1));
        ASSERT_EQ(harness.server.lastQuery("/report").count("looping"), 1u);
    }

    // The front end ran in the view again, at the address that got stuck.
    void expectFrontEndBack(std::size_t reportsBefore)
    {
        ASSERT_TRUE(harness.waitForRequest("/report", reportsBefore + 1, std::chrono::seconds(30)))
            << "the front end did not come back; " << describeShown();
        EXPECT_EQ(harness.server.lastQuery("/report").count("ran"), 1u);
        EXPECT_TRUE(runLoopUntil([&] { return showing(ShownPage::page); })) << describeShown();
    }

    bool stuckNext = false;
};

// The user is asked about the stuck page, which stays until they answer; "Reload page" ends it and
// loads the address again.
TEST_F(BrowserUnresponsivePageTest, AStuckPageIsAskedAboutAndReloadPageBringsTheFrontEndBack)
{
    ASSERT_TRUE(start());
    int questions = 0;
    std::optional<tk::Completer<bool>> answer;
    harness.controller->setUnresponsivePageHandler(
        [&] {
            ++questions;
            answer.emplace();
            return answer->pending();
        },
        [] {});
    loadStuckPage();
    // The engine notices a stuck page when it has something to give it: a key.
    harness.controller->surface().grab_focus();
    ASSERT_TRUE(runLoopUntil([&] { return harness.controller->surface().has_focus(); }));
    ASSERT_TRUE(harness.window.pressKeys({"Down"}));
    ASSERT_TRUE(runLoopUntil([&] { return questions == 1; }, std::chrono::seconds(30))) << describeShown();
    EXPECT_TRUE(showing(ShownPage::page)) << describeShown();

    const std::size_t reports = harness.server.requestCount("/report");
    answer->complete(true);
    expectFrontEndBack(reports);
    EXPECT_EQ(questions, 1);
}

TEST_F(BrowserUnresponsivePageTest, F5OnAStuckPageEndsItAndLoadsTheAddressAgain)
{
    ASSERT_TRUE(start());
    loadStuckPage();
    const std::size_t reports = harness.server.requestCount("/report");
    harness.controller->surface().grab_focus();
    ASSERT_TRUE(runLoopUntil([&] { return harness.controller->surface().has_focus(); }));
    ASSERT_TRUE(harness.window.pressKeys({"F5"}));
    expectFrontEndBack(reports);
    EXPECT_EQ(harness.server.requestCount("/stuck"), 2u);
}

// A page that allocates without end: the engine ends its web process at the memory limit (2 to 4
// GiB), and the view says the page stopped working. It takes that much memory and about half a
// minute, so it runs by hand only: --gtest_also_run_disabled_tests --gtest_filter='*Runaway*'.
TEST_F(BrowserErrorPagesTest, DISABLED_RunawayPageEndsInThePageStoppedWorkingPage)
{
    harness.server.route("/hog", [](const Request&) {
        return Response::html(R"(<!doctype html><script>
const kept = [];
function grow() {
  for (let i = 0; i < 8; i++) kept.push(new Float64Array(16 * 1024 * 1024).fill(Math.random()));
  setTimeout(grow, 50);
}
grow();
</script>)");
    });
    ASSERT_TRUE(start());
    ASSERT_TRUE(harness.loadAndWait(harness.server.url("/hog")));
    EXPECT_TRUE(runLoopUntil([&] { return showing(ShownPage::webProcessEndedPage); }, std::chrono::minutes(2)))
        << describeShown();
}

}  // namespace
