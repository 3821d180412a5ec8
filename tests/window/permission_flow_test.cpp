// Permission requests from the end to end: the real home page with its real web view loads a
// front end from a loopback HTTPS server; the front end asks for permissions, the dialog appears
// over the window, a person answers it with real input, and the front end reports to the server
// what it was given.

#include "browser/browser_controller.h"
#include "browser/permission_prompt.h"
#include "browser/webkit/testing_access.h"
#include "devserver/https_server.h"
#include "home/home_page.h"
#include "home/my_app.h"
#include "home/permission_dialog.h"
#include "support/browser_harness.h"
#include "support/loop.h"
#include "support/permission_dialog_driver.h"
#include "support/temp_directory.h"
#include "support/forwarding_browser_controller.h"
#include "support/test_window.h"

#include <gtest/gtest.h>
#include <glibmm/main.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavimor::home {
namespace {

using browser::PermissionDecision;
using browser::PermissionKind;
using namespace tavimor::testing;

// The front end: four rows, one per request, each a button across the page's width, so that a
// click in a row is a real user gesture for that request. `?auto=<row>,...` makes the requests on
// load instead, without any gesture; `?leaveTo=<address>` sends the browser there once loaded, and
// `?askOnCookie=<row>` makes that request once a cookie `left=1` appears (set by where the browser
// was sent; neither a click nor a fetch reached the page here once it was leaving, but cookies are
// shared by every port of a host). Each result goes to /report.
constexpr const char* frontEndPage = R"page(<!doctype html>
<html><head><meta charset="utf-8"><title>front end</title>
<style>
  html, body { margin: 0; height: 100%; }
  body { display: flex; flex-direction: column; }
  button { flex: 1; width: 100%; font-size: 20px; }
</style>
<script>
function report(kind, result) {
  return fetch('/report?kind=' + kind + '&result=' + encodeURIComponent(result), {cache: 'no-store'});
}
function refusal(error) { return error.name === 'NotAllowedError' ? 'denied' : 'error:' + error.name; }
const requests = {
  notifications: async () => report('notifications', await Notification.requestPermission()),
  // No position source runs here: an allowed request ends in "position unavailable" (2), a
  // refused one in "permission denied" (1).
  geoLocation: () => navigator.geolocation.getCurrentPosition(
      () => report('geoLocation', 'granted'),
      (error) => report('geoLocation', error.code === 1 ? 'denied' : 'granted')),
  clipboardRead: async () => {
    try { await navigator.clipboard.readText(); report('clipboardRead', 'granted'); }
    catch (error) { report('clipboardRead', refusal(error)); }
  },
  cameraMicrophone: async () => {
    try {
      const stream = await navigator.mediaDevices.getUserMedia({audio: true, video: true});
      stream.getTracks().forEach((track) => track.stop());
      report('cameraMicrophone', 'granted');
    } catch (error) { report('cameraMicrophone', refusal(error)); }
  },
};
</script></head>
<body>
<button onclick="requests.notifications()">notifications</button>
<button onclick="requests.geoLocation()">geoLocation</button>
<button onclick="requests.clipboardRead()">clipboardRead</button>
<button onclick="requests.cameraMicrophone()">cameraMicrophone</button>
<script>
window.addEventListener('load', async () => {
  const params = new URLSearchParams(location.search);
  const auto = params.get('auto');
  for (const name of auto ? auto.split(',') : []) { requests[name](); report('asked', name); }
  await report('load', 'ok');
  const onCookie = params.get('askOnCookie');
  if (onCookie) {
    const poll = setInterval(() => {
      if (document.cookie.split('; ').includes('left=1')) { clearInterval(poll); requests[onCookie](); }
    }, 20);
  }
  if (params.get('leaveTo')) location.href = params.get('leaveTo');
});
</script>
</body></html>)page";

const std::vector<std::string> rows{"notifications", "geoLocation", "clipboardRead", "cameraMicrophone"};

// The engine refuses what nobody decided: that is what a page sees for `none`.
constexpr const char* engineDefault = "denied";

// One question the real dialog asked, and what it answered.
struct Asked {
    PermissionKind kind;
    std::string origin;
    std::optional<PermissionDecision> decision;
    int answers = 0;
    // The address the web view showed when the question was asked.
    std::string viewAddress;
};
using AskedLog = std::shared_ptr<std::vector<Asked>>;

tk::Pending<PermissionDecision> recordAnswer(tk::Pending<PermissionDecision> answer, AskedLog log, std::size_t index)
{
    PermissionDecision decision = co_await answer;
    (*log)[index].decision = decision;
    ++(*log)[index].answers;
    co_return decision;
}

// The real dialog, watched: records every question and its answer.
class ObservedDialog : public browser::PermissionPrompt {
public:
    ObservedDialog(AskedLog log, std::function<std::string()> viewAddress)
        : log_(std::move(log)), viewAddress_(std::move(viewAddress))
    {
    }
    tk::Pending<PermissionDecision> ask(tk::NavigationRoot& root, PermissionKind kind,
                                        const std::string& origin) override
    {
        log_->push_back({kind, origin, std::nullopt, 0, viewAddress_()});
        return recordAnswer(dialog_->ask(root, kind, origin), log_, log_->size() - 1);
    }
    void withdrawAll() override { dialog_->withdrawAll(); }

private:
    AskedLog log_;
    std::function<std::string()> viewAddress_;
    std::unique_ptr<browser::PermissionPrompt> dialog_ = createPermissionDialog();
};

// The real engine, with its first load held back from the page until the test lets it go, so the
// page keeps its loading face while the front end already runs.
class HeldStartController : public ForwardingBrowserController {
public:
    explicit HeldStartController(std::unique_ptr<browser::BrowserController> engine)
        : ForwardingBrowserController(std::move(engine))
    {
    }
    tk::Pending<void> loadUrl(const std::string& address) override
    {
        return holdLoad(ForwardingBrowserController::loadUrl(address), gate_);
    }
    void release() { gate_.complete(); }

private:
    static tk::Pending<void> holdLoad(tk::Pending<void> loading, tk::Completer<void> gate)
    {
        co_await loading;
        co_await gate.pending();
    }
    tk::Completer<void> gate_;
};

class PermissionFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.start(0);
        server.route("/", [](const devserver::Request&) { return devserver::Response::html(frontEndPage); });
        server.route("/report", [](const devserver::Request&) { return devserver::Response::text("noted"); });
    }

    void TearDown() override
    {
        window.reset();
        drainLoop();
    }

    // The page's setup for the front end at `path`: the real engine trusting the test server
    // (held at its first load when `holdStart`), and the real dialog, observed.
    HomePageSetup setupFor(const std::string& path, bool holdStart = false)
    {
        HomePageSetup setup;
        setup.frontendAddress = server.url(path);
        setup.createBrowser = [this, holdStart]() -> std::unique_ptr<browser::BrowserController> {
            auto engine = browser::createBrowserController(trustingTestServer(storage.path()));
            engine_ = engine.get();
            if (!holdStart)
                return engine;
            auto held = std::make_unique<HeldStartController>(std::move(engine));
            held_ = held.get();
            return held;
        };
        setup.createPrompt = [this] {
            return std::make_unique<ObservedDialog>(asked, [this] { return browser::webkit::testing::shownAddress(*engine_); });
        };
        return setup;
    }

    // Starts the page on the front end at `path`, shows it in its window and waits until the front
    // end has loaded (and, unless held, the browser face is on screen).
    bool startProgram(const std::string& path = "/", bool holdStart = false)
    {
        HomePageSetup setup = setupFor(path, holdStart);
        applyPresentation();
        window = std::make_unique<Gtk::Window>();
        window->set_title(kPageTitle);
        window->set_default_size(kWindowWidth, kWindowHeight);
        window->set_child(*Gtk::make_managed<MyHomePage>(std::move(setup)));
        window->present();
        if (!waitForReport("load"))
            return false;
        return holdStart || runLoopUntil([&] { return webView().get_mapped() && webView().get_height() > 0; });
    }

    Gtk::Widget& webView() { return engine_->surface(); }

    // Clicks the middle of the front end's row for `request`, a real gesture on the page.
    bool clickRow(const std::string& request)
    {
        const auto row = std::find(rows.begin(), rows.end(), request) - rows.begin();
        const double rowHeight = webView().get_height() / static_cast<double>(rows.size());
        return clickAt(webView(), webView().get_width() / 2.0, rowHeight * (row + 0.5));
    }

    std::vector<std::string> reports(const std::string& kind) const
    {
        std::vector<std::string> results;
        for (const auto& request : server.requests())
            if (request.path == "/report" && request.query.count("kind") && request.query.at("kind") == kind)
                results.push_back(request.query.at("result"));
        return results;
    }

    bool waitForReport(const std::string& kind, std::size_t count = 1)
    {
        return runLoopUntil([&] { return reports(kind).size() >= count; }, std::chrono::seconds(30));
    }

    // Saves the whole screen when TAVIMOR_TEST_SCREENSHOT_DIR names a folder.
    void screenshot(const std::string& name)
    {
        const char* folder = std::getenv("TAVIMOR_TEST_SCREENSHOT_DIR");
        if (folder && *folder) {
            EXPECT_TRUE(runCommand({"import", "-window", "root", std::string(folder) + "/" + name + ".png"}));
        }
    }

    devserver::HttpsServer server{TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY};
    EngineDataDirectory storage{"tavimor-permission-flow"};
    AskedLog asked = std::make_shared<std::vector<Asked>>();
    std::unique_ptr<Gtk::Window> window;
    browser::BrowserController* engine_ = nullptr;
    HeldStartController* held_ = nullptr;
};

TEST_F(PermissionFlowTest, TheDialogShowsOverTheWindowWhatAPersonNeedsToDecide)
{
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(clickRow("geoLocation"));
    ASSERT_TRUE(waitForPermissionDialogs(1));
    Gtk::Window* dialog = openPermissionDialogs().front();

    EXPECT_EQ(dialog->get_title(), "WebView permission requested");
    EXPECT_EQ(dialogTexts(*dialog),
              (std::vector<std::string>{"WebView permission requested",
                                        "WebView has requested permission 'PermissionKind.geoLocation'",
                                        "The page wants to know your location.",
                                        "Requested by https://localhost:" + std::to_string(server.port()) +
                                            " or by content embedded in that page"}));
    auto buttons = dialogButtons(*dialog);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->get_label(), "Deny");
    EXPECT_EQ(buttons[1]->get_label(), "Allow");
    EXPECT_EQ(dialog->get_transient_for(), window.get());
    EXPECT_TRUE(dialog->get_modal());
    screenshot("permission_dialog_over_window");

    ASSERT_TRUE(clickButton(*dialog, "Deny"));
    ASSERT_TRUE(waitForReport("geoLocation"));
}

// The page's one button fills it, and its click asks for the location: a click anywhere on the
// page asks, as a page that wants a grant out of a person clicking quickly would.
constexpr const char* clickFastPage = R"page(<!doctype html>
<html><head><meta charset="utf-8"><title>click fast</title>
<style>html, body { margin: 0; height: 100%; } button { width: 100%; height: 100%; font-size: 40px; }</style>
<script>
function report(kind, result) {
  return fetch('/report?kind=' + kind + '&result=' + encodeURIComponent(result), {cache: 'no-store'});
}
function ask() {
  report('clicked', 'yes');
  navigator.geolocation.getCurrentPosition(() => report('geoLocation', 'granted'),
      (error) => report('geoLocation', error.code === 1 ? 'denied' : 'granted'));
}
window.addEventListener('load', () => report('load', 'ok'));
</script></head>
<body><button onclick="ask()">Click as fast as you can</button></body></html>)page";

class WindowRoot : public tk::NavigationRoot {
public:
    explicit WindowRoot(Gtk::Window& window) : window_(window) {}
    Gtk::Window& window() override { return window_; }

private:
    Gtk::Window& window_;
};

// The page asks the person to click fast; its first click asks for the location, and the dialog
// comes up under the pointer, with "Allow" where the clicks keep landing. Twelve clicks 150 to
// 200 ms apart: none of them grants, however long the stream goes on; a click after a second's
// pause does.
TEST_F(PermissionFlowTest, AStreamOfClicksWhereAllowAppearsGrantsNothing)
{
    server.route("/click-fast", [](const devserver::Request&) { return devserver::Response::html(clickFastPage); });
    ASSERT_TRUE(startProgram("/click-fast"));
    const std::string origin = "https://localhost:" + std::to_string(server.port());

    // Where "Allow" comes up over this window: the same question comes up in the same place.
    int allowX = 0, allowY = 0;
    {
        WindowRoot root(*window);
        auto probe = createPermissionDialog();
        auto unanswered = probe->ask(root, PermissionKind::geoLocation, origin);
        ASSERT_TRUE(waitForPermissionDialogs(1));
        Gtk::Window* dialog = openPermissionDialogs().front();
        ASSERT_TRUE(waitUntilDrawn(*dialog));
        int x = 0, y = 0;
        ASSERT_TRUE(centreInSurface(*dialogButton(*dialog, "Allow"), x, y));
        const ScreenRect place = screenRectOf(*dialog);
        allowX = place.x + x;
        allowY = place.y + y;
    }
    ASSERT_TRUE(runLoopUntil([] { return openPermissionDialogs().empty(); }));
    ASSERT_TRUE(asked->empty());

    AllowPressesOfNewDialogs onAllow;
    ASSERT_TRUE(runCommand({"xdotool", "mousemove", std::to_string(allowX), std::to_string(allowY)}));
    std::vector<std::string> clicks;
    for (int i = 0; i < 12; ++i) {
        if (i > 0)
            clicks.insert(clicks.end(), {"sleep", i % 2 ? "0.15" : "0.2"});
        clicks.insert(clicks.end(), {"click", "1"});
    }
    clicks.insert(clicks.begin(), "xdotool");
    ASSERT_TRUE(runCommandWhileLooping(clicks));
    ASSERT_TRUE(waitForReport("clicked")) << "the clicks did not reach the page where Allow appears";
    ASSERT_TRUE(runLoopUntil([&] { return !asked->empty(); }));
    drainLoop();

    // The stream really landed on "Allow" for over a second, long enough for a hold that only
    // counted from the dialog's first frame to have let one through, and without a second's pause
    // anywhere in it: otherwise the press after the pause might rightly grant.
    const auto times = onAllow.times();
    ASSERT_GE(times.size(), 2u) << "too few of the clicks landed on Allow";
    ASSERT_GE(times.back() - times.front(), 1000u) << "the clicks on Allow lasted too short a time to show anything";
    for (std::size_t i = 1; i < times.size(); ++i)
        ASSERT_LT(times[i] - times[i - 1], 1000u) << "xdotool paused " << times[i] - times[i - 1]
                                                  << " ms between two clicks on this loaded machine";
    ASSERT_EQ(asked->size(), 1u);
    EXPECT_EQ(asked->front().answers, 0) << "a click of the stream answered the dialog";
    EXPECT_TRUE(reports("geoLocation").empty()) << "the page was granted its request";

    // The person reads the question and clicks "Allow" on purpose: that counts.
    ASSERT_EQ(openPermissionDialogs().size(), 1u);
    ASSERT_TRUE(clickButton(*openPermissionDialogs().front(), "Allow"));
    ASSERT_TRUE(waitForReport("geoLocation"));
    EXPECT_EQ(asked->front().decision, PermissionDecision::allow);
    EXPECT_EQ(reports("geoLocation"), std::vector<std::string>{"granted"});
}

struct FlowCase {
    const char* request;
    const char* how;  // "Allow", "Deny" (clicked) or "Escape" (pressed)
    const char* pageGets;
    std::vector<PermissionKind> kindsAsked;
};

std::string caseName(const ::testing::TestParamInfo<FlowCase>& info)
{
    return std::string(info.param.request) + "_" + info.param.how;
}

class PermissionFlowAnswers : public PermissionFlowTest, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(PermissionFlowAnswers, ThePageGetsWhatThePersonAnswered)
{
    const FlowCase& c = GetParam();
    if (std::string(c.request) == "clipboardRead")
        setClipboardText("copied elsewhere");  // the engine asks only for what another program copied
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(clickRow(c.request));

    // Answer each dialog as it comes (camera and microphone come one after the other), until the
    // page reports.
    std::size_t answered = 0;
    while (reports(c.request).empty()) {
        ASSERT_TRUE(runLoopUntil(
            [&] {
                return !reports(c.request).empty() ||
                       (openPermissionDialogs().size() == 1 && asked->size() > answered);
            },
            std::chrono::seconds(30)))
            << "neither a dialog nor the page's report came";
        if (!reports(c.request).empty())
            break;
        ++answered;
        Gtk::Window* dialog = openPermissionDialogs().front();
        const std::string how = c.how;
        ASSERT_TRUE(how == "Escape" ? pressKey(*dialog, "Escape") : clickButton(*dialog, how));
    }

    EXPECT_EQ(reports(c.request), std::vector<std::string>{c.pageGets});
    std::vector<PermissionKind> kinds;
    for (const auto& a : *asked) {
        kinds.push_back(a.kind);
        EXPECT_EQ(a.answers, 1);
        EXPECT_EQ(a.origin, "https://localhost:" + std::to_string(server.port()));
    }
    EXPECT_EQ(kinds, c.kindsAsked);
    EXPECT_TRUE(runLoopUntil([] { return openPermissionDialogs().empty(); }));
}

const auto cameraAndMicrophone = std::vector<PermissionKind>{PermissionKind::microphone, PermissionKind::camera};

INSTANTIATE_TEST_SUITE_P(
    Requests, PermissionFlowAnswers,
    ::testing::Values(FlowCase{"notifications", "Allow", "granted", {PermissionKind::notifications}},
                      FlowCase{"notifications", "Deny", "denied", {PermissionKind::notifications}},
                      FlowCase{"notifications", "Escape", engineDefault, {PermissionKind::notifications}},
                      FlowCase{"geoLocation", "Allow", "granted", {PermissionKind::geoLocation}},
                      FlowCase{"geoLocation", "Deny", "denied", {PermissionKind::geoLocation}},
                      FlowCase{"geoLocation", "Escape", engineDefault, {PermissionKind::geoLocation}},
                      FlowCase{"clipboardRead", "Allow", "granted", {PermissionKind::clipboardRead}},
                      FlowCase{"clipboardRead", "Deny", "denied", {PermissionKind::clipboardRead}},
                      FlowCase{"clipboardRead", "Escape", engineDefault, {PermissionKind::clipboardRead}},
                      // Both are asked for, microphone first; a refusal of the first ends the request.
                      FlowCase{"cameraMicrophone", "Allow", "granted", cameraAndMicrophone},
                      FlowCase{"cameraMicrophone", "Deny", "denied", {PermissionKind::microphone}},
                      FlowCase{"cameraMicrophone", "Escape", engineDefault, {PermissionKind::microphone}}),
    caseName);

// The engine holds back what a page asks while its view is not on screen, so a request made
// during the loading face never meets the engine without a handler: it waits, without a dialog,
// and is asked once the browser face (and with it the handler) is up.
TEST_F(PermissionFlowTest, ARequestDuringTheLoadingFaceShowsNoDialogUntilTheBrowserFace)
{
    ASSERT_TRUE(startProgram("/?auto=geoLocation", /*holdStart=*/true));
    ASSERT_TRUE(waitForReport("asked"));
    drainLoop();
    EXPECT_FALSE(webView().get_mapped()) << "the browser face came up early";
    EXPECT_TRUE(openPermissionDialogs().empty());
    EXPECT_TRUE(asked->empty());
    EXPECT_TRUE(reports("geoLocation").empty());

    held_->release();
    ASSERT_TRUE(waitForPermissionDialogs(1));
    ASSERT_TRUE(clickButton(*openPermissionDialogs().front(), "Deny"));
    ASSERT_TRUE(waitForReport("geoLocation"));
    EXPECT_EQ(reports("geoLocation"), std::vector<std::string>{"denied"});
    ASSERT_EQ(asked->size(), 1u);
    EXPECT_EQ(asked->front().kind, PermissionKind::geoLocation);
}

// The page that asks is the one whose document is committed, even while the browser is already
// on its way to another address: the dialog names it. Once another document replaces it, nobody is
// left to receive an answer, so its dialog closes and the request gets the engine's default, once.
TEST_F(PermissionFlowTest, ARequestWhileANavigationIsPendingNamesTheCommittedPageAndClosesWhenItIsReplaced)
{
    // The page leaves for another origin (another port) through two redirects, and the address
    // they end at is held back: the view's address is already on the other origin, but the page
    // that asks is still this one. The second redirect sets the cookie the page waits for, so the
    // engine has already reported the first one by the time the page asks.
    devserver::HttpsServer elsewhere{TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY};
    elsewhere.start(0);
    elsewhere.route("/redirect", [&](const devserver::Request&) {
        return devserver::Response{302, "text/plain; charset=utf-8", "", {{"Location", elsewhere.url("/redirect2")}}};
    });
    elsewhere.route("/redirect2", [&](const devserver::Request&) {
        return devserver::Response{302,
                                   "text/plain; charset=utf-8",
                                   "",
                                   {{"Location", elsewhere.url("/held")}, {"Set-Cookie", "left=1; Path=/; Secure"}}};
    });
    std::shared_ptr<devserver::Reply> held;
    elsewhere.routeDeferred("/held", [&](const devserver::Request&, std::shared_ptr<devserver::Reply> reply) {
        held = std::move(reply);
    });
    gchar* leaveTo = g_uri_escape_string(elsewhere.url("/redirect").c_str(), nullptr, FALSE);
    const std::size_t answeredBefore = browser::webkit::testing::permissionRequestsAnswered();
    ASSERT_TRUE(startProgram(std::string("/?askOnCookie=geoLocation&leaveTo=") + leaveTo));
    g_free(leaveTo);

    ASSERT_TRUE(waitForPermissionDialogs(1));
    ASSERT_EQ(asked->size(), 1u);
    ASSERT_EQ(asked->front().viewAddress.rfind(elsewhere.url("/"), 0), 0u)
        << "the page asked at " << asked->front().viewAddress << ", before the view was on its way, which shows nothing";
    const std::string committed = "https://localhost:" + std::to_string(server.port());
    EXPECT_EQ(asked->front().origin, committed);
    EXPECT_EQ(dialogTexts(*openPermissionDialogs().front()).back(),
              "Requested by " + committed + " or by content embedded in that page");

    ASSERT_TRUE(runLoopUntil([&] { return held != nullptr; }, std::chrono::seconds(20)));
    held->send(devserver::Response::html("<!doctype html><title>elsewhere</title><p>elsewhere</p>"));
    ASSERT_TRUE(runLoopUntil([] { return openPermissionDialogs().empty(); }, std::chrono::seconds(20)))
        << "the dialog stayed open after its page was replaced";
    ASSERT_TRUE(runLoopUntil([&] { return asked->front().answers > 0; }));
    EXPECT_EQ(asked->front().decision, PermissionDecision::none);
    drainLoop();
    EXPECT_EQ(asked->front().answers, 1);
    EXPECT_EQ(browser::webkit::testing::permissionRequestsAnswered(), answeredBefore + 1);
}

TEST_F(PermissionFlowTest, ClosingTheWindowWithDialogsOpenAnswersEachRequestOnceWithTheDefault)
{
    ASSERT_TRUE(startProgram("/?auto=geoLocation,cameraMicrophone"));
    ASSERT_TRUE(waitForPermissionDialogs(2));
    screenshot("permission_dialogs_stacked");

    const std::size_t answeredBefore = browser::webkit::testing::permissionRequestsAnswered();
    window->close();
    // The page has no question to ask: the window closes, and goes, as the application's does.
    ASSERT_TRUE(runLoopUntil([&] { return !window->get_visible(); })) << "the window stayed open";
    window.reset();
    // Each request goes back to the engine once, with the engine's default. What the page then
    // hears is the engine's business once its window has gone: WebKitGTK 2.50 tells it at once,
    // 2.54 holds a hidden page's location callbacks. So the page's reports are checked only for
    // what they must never be: a second answer, or anything but the default.
    ASSERT_TRUE(runLoopUntil(
        [&] { return browser::webkit::testing::permissionRequestsAnswered() == answeredBefore + 2; },
        std::chrono::seconds(20)))
        << "the engine got " << browser::webkit::testing::permissionRequestsAnswered() - answeredBefore
        << " answers for 2 requests";
    EXPECT_TRUE(openPermissionDialogs().empty());
    ASSERT_EQ(asked->size(), 2u);
    EXPECT_TRUE(runLoopUntil([&] {
        return std::all_of(asked->begin(), asked->end(), [](const Asked& a) { return a.answers > 0; });
    })) << "a closed dialog gave no answer";
    for (const auto& a : *asked) {
        EXPECT_EQ(a.decision, PermissionDecision::none);
        EXPECT_EQ(a.answers, 1);
    }
    // Nothing else arrives later.
    drainLoop();
    EXPECT_EQ(browser::webkit::testing::permissionRequestsAnswered(), answeredBefore + 2);
    for (const char* kind : {"geoLocation", "cameraMicrophone"}) {
        const std::vector<std::string> heard = reports(kind);
        EXPECT_LE(heard.size(), 1u) << kind;
        for (const std::string& result : heard)
            EXPECT_EQ(result, engineDefault) << kind;
    }
}

// A page can ask faster than anyone answers. The application's window still closes when the
// window manager asks it to (GTK alone drops that request while a modal dialog is open), and each
// request is answered once.
TEST_F(PermissionFlowTest, TheApplicationClosesWhenAskedWithAFloodOfDialogsOpenAndAnswersEachRequestOnce)
{
    constexpr std::size_t flood = 30;
    // Each frame has a location service of its own, and so a request of its own.
    server.route("/flood", [](const devserver::Request&) {
        std::string page = "<!doctype html><title>flood</title>";
        for (std::size_t i = 0; i < flood; ++i)
            page += "<iframe src=\"/ask\"></iframe>";
        return devserver::Response::html(page);
    });
    server.route("/ask", [](const devserver::Request&) {
        return devserver::Response::html(
            "<!doctype html><script>navigator.geolocation.getCurrentPosition(() => {}, () => {})</script>");
    });
    const std::size_t answeredBefore = browser::webkit::testing::permissionRequestsAnswered();
    auto app = MyApp::create(setupFor("/flood"), "org.tavimor.DoctorApp.FloodTest");
    ASSERT_TRUE(app->register_application());
    app->activate();
    ASSERT_TRUE(waitForPermissionDialogs(flood, std::chrono::seconds(60)))
        << openPermissionDialogs().size() << " dialogs";
    Gtk::Window* appWindow = app->window();
    ASSERT_NE(appWindow, nullptr);

    // The close request comes while the application runs, as it does for the program.
    bool sent = false, timedOut = false;
    auto close = Glib::signal_idle().connect([&] {
        sent = requestClose(*appWindow);
        return false;
    });
    auto deadline = Glib::signal_timeout().connect(
        [&] {
            timedOut = true;
            app->quit();
            return false;
        },
        20000);
    const int status = app->run(0, nullptr);
    close.disconnect();
    deadline.disconnect();
    ASSERT_TRUE(sent);
    ASSERT_FALSE(timedOut) << "the window stayed open";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(openPermissionDialogs().empty());

    drainLoop();
    ASSERT_EQ(asked->size(), flood);
    for (const auto& a : *asked) {
        EXPECT_EQ(a.answers, 1);
        EXPECT_EQ(a.decision, PermissionDecision::none);
    }
    EXPECT_EQ(browser::webkit::testing::permissionRequestsAnswered(), answeredBefore + flood);
}

}  // namespace
}  // namespace tavimor::home
