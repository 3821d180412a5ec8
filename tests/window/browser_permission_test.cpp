// Permission requests from real pages in the real engine, answered by the handler in every way
// it can answer, and checked by what the page itself observes.

#include "support/browser_harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <regex>

namespace browser = tavimor::browser;
namespace tk = tavimor::tk;
namespace support = tavimor::testing;
using browser::PermissionDecision;
using browser::PermissionKind;
using devserver::Request;
using devserver::Response;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// none becomes PermissionDecision::none; failure becomes a failed pending result instead of a
// decision.
enum class Answer { allow, deny, none, failure };

// Builds the parameterised test names; "?" is returned only for a value outside the enumerators.
const char* answerName(Answer a)
{
    switch (a) {
    case Answer::allow: return "allow";
    case Answer::deny: return "deny";
    case Answer::none: return "none";
    case Answer::failure: return "failure";
    }
    return "?";
}

// One record for each time the browser calls the handler.
struct Call {
    std::string address;
    PermissionKind kind;
    bool userInitiated;
};

// Answers each request with the next of its answers, on a later loop iteration as a real dialog
// would, and records what it was asked.
class ScriptedHandler {
public:
    explicit ScriptedHandler(std::vector<Answer> answers) : answers_(answers.begin(), answers.end()) {}

    // The lambda captures this, so the ScriptedHandler must stay alive for as long as the browser
    // may call the handler.
    browser::PermissionHandler handler()
    {
        return [this](const std::string& address, PermissionKind kind, bool userInitiated) {
            calls.push_back({address, kind, userInitiated});
            // When the scripted answers run out, every further request gets none.
            const Answer answer = answers_.empty() ? Answer::none : answers_.front();
            if (!answers_.empty())
                answers_.pop_front();
            switch (answer) {
            case Answer::allow: return tk::Pending<PermissionDecision>::ready(PermissionDecision::allow);
            case Answer::deny: return tk::Pending<PermissionDecision>::ready(PermissionDecision::deny);
            case Answer::none: return tk::Pending<PermissionDecision>::ready(PermissionDecision::none);
            case Answer::failure: break;
            }
            // Reached only for Answer::failure.
            return tk::Pending<PermissionDecision>::failed(std::runtime_error("no place for the dialog"));
        };
    }

    // Public, so tests can compare what was asked, in order.
    std::vector<Call> calls;

private:
    std::deque<Answer> answers_;
};

// What each kind's page does when pressed; every one reports result=granted or result=denied.
struct KindPage {
    // Used in parameterised test names.
    const char* name;
    // The kinds the engine asks the handler for, in its order. The size also sets how many answers
    // a test scripts.
    std::vector<PermissionKind> asked;
    // The press handler's body. It must call report() with result=granted or result=denied.
    const char* script;
};

// Any error other than PERMISSION_DENIED, such as the two-second timeout, still counts as granted,
// because the permission itself was given.
const KindPage geolocationPage{
    "geolocation", {PermissionKind::geoLocation}, R"(
    navigator.geolocation.getCurrentPosition(
        () => report('result=granted'),
        (error) => report('result=' + (error.code === error.PERMISSION_DENIED ? 'denied' : 'granted')),
        {timeout: 2000});)"};
// raw records the engine's own permission string, for diagnosis.
const KindPage notificationsPage{
    "notifications", {PermissionKind::notifications}, R"(
    const permission = await Notification.requestPermission();
    report('result=' + (permission === 'granted' ? 'granted' : 'denied') + '&raw=' + permission);)"};
// Reads the text that the test puts on the clipboard beforehand.
const KindPage clipboardPage{
    "clipboard", {PermissionKind::clipboardRead}, R"(
    try {
        const text = await navigator.clipboard.readText();
        report('result=granted&text=' + encodeURIComponent(text));
    } catch (error) {
        report('result=denied&error=' + error.name);
    })"};
// A template whose CONSTRAINTS is replaced below to make the camera, microphone and combined
// pages.
const std::string mediaScript = R"(
    try {
        const stream = await navigator.mediaDevices.getUserMedia(CONSTRAINTS);
        report('result=granted&tracks=' + stream.getTracks().map((t) => t.kind).sort().join(','));
    } catch (error) {
        report('result=denied&error=' + error.name);
    })";
const std::string cameraScript = std::regex_replace(mediaScript, std::regex("CONSTRAINTS"), "{video: true}");
const std::string microphoneScript = std::regex_replace(mediaScript, std::regex("CONSTRAINTS"), "{audio: true}");
const std::string bothScript = std::regex_replace(mediaScript, std::regex("CONSTRAINTS"), "{audio: true, video: true}");
// c_str() points into the strings above. Those are defined earlier in this file, so they are
// initialised first and outlive every test.
const KindPage cameraPage{"camera", {PermissionKind::camera}, cameraScript.c_str()};
const KindPage microphonePage{"microphone", {PermissionKind::microphone}, microphoneScript.c_str()};
// Microphone comes before camera because that is the order in which the tests expect the engine to
// ask.
const KindPage bothPage{"cameraAndMicrophone", {PermissionKind::microphone, PermissionKind::camera}, bothScript.c_str()};

// Shared setup, combined with either Test or TestWithParam by the fixtures below.
class PermissionPageTest {
protected:
    // The default onLoad reports ready=1, so the first /report request means the page has loaded.
    // The route copies both scripts.
    void serve(const std::string& onClick, const std::string& onLoad = "report('ready=1')")
    {
        harness.server.route("/", [=](const Request&) { return Response::html(support::buttonPage(onClick, onLoad)); });
        harness.server.route("/report", [](const Request&) { return Response::text("ok"); });
    }

    // Loads the page, presses it, and returns the page's report of the outcome.
    std::map<std::string, std::string> pressAndWaitForResult(browser::PermissionHandler handler)
    {
        // EXPECT rather than ASSERT, because gtest's ASSERT needs a function returning void.
        EXPECT_TRUE(harness.start(std::move(handler)));
        EXPECT_TRUE(harness.loadAndWait(harness.server.url("/")));
        EXPECT_TRUE(harness.waitForRequest("/report"));
        EXPECT_TRUE(harness.clickPage());
        // The second /report request is the press's result, following the load's ready report.
        EXPECT_TRUE(harness.waitForRequest("/report", 2));
        return harness.server.lastQuery("/report");
    }

    support::BrowserHarness harness;
};

struct KindCase {
    const KindPage* page;
    Answer answer;
};

class BrowserPermissionTest : public PermissionPageTest, public ::testing::TestWithParam<KindCase> {};

TEST_P(BrowserPermissionTest, HandlerAnswerDecidesWhatThePageGets)
{
    const auto& [page, answer] = GetParam();
    serve(page->script);
    // The clipboard text is set before the press, so an allowed read returns it.
    if (page == &clipboardPage)
        support::setClipboardText("copied elsewhere");
    // One identical answer for each kind the page asks for.
    ScriptedHandler handler(std::vector<Answer>(page->asked.size(), answer));

    auto report = pressAndWaitForResult(handler.handler());

    // Only `allow` grants; `deny`, no decision and a failed handler all leave the engine's
    // default, which refuses.
    EXPECT_EQ(report["result"], answer == Answer::allow ? "granted" : "denied");
    // Only allow leads to every kind being asked. Any other answer ends the request after the
    // first kind; for example, the combined page answered deny records one call, for the
    // microphone.
    const std::size_t askedFor = answer == Answer::allow ? page->asked.size() : 1;
    ASSERT_EQ(handler.calls.size(), askedFor);
    for (std::size_t i = 0; i < askedFor; ++i) {
        EXPECT_EQ(handler.calls[i].kind, page->asked[i]) << i;
        // The handler gets the page's address, not the origin.
        EXPECT_EQ(handler.calls[i].address, harness.server.url("/"));
        EXPECT_TRUE(handler.calls[i].userInitiated);
    }
    if (page == &clipboardPage && answer == Answer::allow) {
        EXPECT_EQ(report["text"], "copied elsewhere");
    }
    if (page == &bothPage && answer == Answer::allow) {
        EXPECT_EQ(report["tracks"], "audio,video");
    }
}

// Six pages times four answers gives 24 cases, named like camera_deny.
std::vector<KindCase> everyKindTimesEveryAnswer()
{
    std::vector<KindCase> cases;
    for (const KindPage* page : {&geolocationPage, &notificationsPage, &clipboardPage, &cameraPage, &microphonePage, &bothPage})
        for (Answer answer : {Answer::allow, Answer::deny, Answer::none, Answer::failure})
            cases.push_back({page, answer});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Kinds, BrowserPermissionTest, ::testing::ValuesIn(everyKindTimesEveryAnswer()),
                         [](const auto& info) {
                             return std::string(info.param.page->name) + "_" + answerName(info.param.answer);
                         });

class BrowserPermissionCases : public PermissionPageTest, public ::testing::Test {};

// Allowing the microphone but refusing the camera refuses the whole request, and both kinds are
// still asked.
TEST_F(BrowserPermissionCases, CameraAndMicrophoneNeedBothAllowed)
{
    serve(bothPage.script);
    ScriptedHandler handler({Answer::allow, Answer::deny});
    auto report = pressAndWaitForResult(handler.handler());
    EXPECT_EQ(report["result"], "denied");
    ASSERT_EQ(handler.calls.size(), 2u);
    EXPECT_EQ(handler.calls[0].kind, PermissionKind::microphone);
    EXPECT_EQ(handler.calls[1].kind, PermissionKind::camera);
}

TEST_F(BrowserPermissionCases, RequestWithoutAUserGestureSaysSo)
{
    // Asked from the page's load, not from a press.
    serve("", std::string(geolocationPage.script));
    ScriptedHandler handler({Answer::allow});
    ASSERT_TRUE(harness.start(handler.handler()));
    ASSERT_TRUE(harness.loadAndWait(harness.server.url("/")));
    ASSERT_TRUE(harness.waitForRequest("/report"));
    EXPECT_EQ(harness.server.lastQuery("/report").at("result"), "granted");
    ASSERT_EQ(handler.calls.size(), 1u);
    EXPECT_FALSE(handler.calls[0].userInitiated);
}

TEST_F(BrowserPermissionCases, NoHandlerLeavesTheEngineDefault)
{
    serve(cameraPage.script);
    // An empty handler leaves every request to the engine's default.
    auto report = pressAndWaitForResult({});
    EXPECT_EQ(report["result"], "denied");
}

TEST_F(BrowserPermissionCases, RequestOfNoKindOfOursNeverReachesTheHandler)
{
    // Locking the pointer makes the engine ask a request the program has no kind for; the
    // engine's own default for it is to allow. Watch the engine's signal directly to prove it
    // was asked.
    serve(R"(
        document.addEventListener('pointerlockchange', () => report('result=' + (document.pointerLockElement ? 'locked' : 'unlocked')));
        document.addEventListener('pointerlockerror', () => report('result=error'));
        document.body.requestPointerLock();)");
    ScriptedHandler handler({Answer::allow});
    ASSERT_TRUE(harness.start(handler.handler()));
    std::vector<std::string> engineRequests;
    // Returning FALSE lets the engine go on with its own handling, so only the type of each
    // request is recorded.
    g_signal_connect(harness.controller->surface().gobj(), "permission-request",
                     G_CALLBACK(+[](GObject*, GObject* request, gpointer seen) -> gboolean {
                         static_cast<std::vector<std::string>*>(seen)->push_back(G_OBJECT_TYPE_NAME(request));
                         return FALSE;
                     }),
                     &engineRequests);
    ASSERT_TRUE(harness.loadAndWait(harness.server.url("/")));
    ASSERT_TRUE(harness.waitForRequest("/report"));
    ASSERT_TRUE(harness.clickPage());
    ASSERT_TRUE(harness.waitForRequest("/report", 2));
    EXPECT_EQ(harness.server.lastQuery("/report").at("result"), "locked");
    EXPECT_THAT(engineRequests, ElementsAre("WebKitPointerLockPermissionRequest"));
    // The pointer lock request never reached the handler.
    EXPECT_TRUE(handler.calls.empty());
}

TEST_F(BrowserPermissionCases, ControllerDestroyedWhileTheHandlerWaits)
{
    serve(cameraPage.script);
    // The answer stays pending until the browser has been stopped.
    tk::Completer<PermissionDecision> answer;
    int calls = 0;
    ASSERT_TRUE(harness.start([&](const std::string&, PermissionKind, bool) {
        ++calls;
        return answer.pending();
    }));
    ASSERT_TRUE(harness.loadAndWait(harness.server.url("/")));
    ASSERT_TRUE(harness.waitForRequest("/report"));
    ASSERT_TRUE(harness.clickPage());
    // Waits until the request is actually held by the handler before stopping the browser.
    ASSERT_TRUE(support::runLoopUntil([&] { return calls == 1; }));

    // The request is answered with the default as the controller goes; the late answer is dropped.
    harness.stopBrowser();
    // Completing after stopBrowser() must do nothing; drainLoop gives any late delivery the chance
    // to run.
    answer.complete(PermissionDecision::allow);
    support::drainLoop();
    // The handler was not asked again during or after shutdown.
    EXPECT_EQ(calls, 1);
}

// How long the engine keeps what the handler allowed, as the README tells the doctor: until the page
// is loaded again, and a new request then asks again. Notifications are the exception: once allowed,
// the engine tells the origin's pages they are granted until the program ends, so a page that only
// looks shows them without asking (one that asks again is asked about again).
struct KeptCase {
    const KindPage* page;
    // The Notification.permission value the page reads on its load after reload.
    const char* notificationsAfterReload;
};

class PermissionKeptTest : public PermissionPageTest, public ::testing::TestWithParam<KeptCase> {};

TEST_P(PermissionKeptTest, AnAllowedKindIsAskedForAgainOnceThePageIsLoadedAgain)
{
    const auto& [page, notificationsAfterReload] = GetParam();
    // Every load reports the current notifications permission, so the reload's ready report
    // carries it.
    serve(page->script, "report('ready=1&notifications=' + Notification.permission)");
    if (page == &clipboardPage)
        support::setClipboardText("copied elsewhere");
    // Enough allow answers for a press before the reload and another after it.
    ScriptedHandler handler(std::vector<Answer>(2 * page->asked.size(), Answer::allow));
    ASSERT_EQ(pressAndWaitForResult(handler.handler())["result"], "granted");
    ASSERT_EQ(handler.calls.size(), page->asked.size());

    harness.controller->reload();
    // The third /report request is the reloaded page's ready report; the fourth is the second
    // press's result.
    ASSERT_TRUE(harness.waitForRequest("/report", 3));
    EXPECT_EQ(harness.server.lastQuery("/report").at("notifications"), notificationsAfterReload);
    ASSERT_TRUE(harness.clickPage());
    ASSERT_TRUE(harness.waitForRequest("/report", 4));
    EXPECT_EQ(harness.server.lastQuery("/report").at("result"), "granted");
    // Each kind was asked once again after the reload.
    EXPECT_EQ(handler.calls.size(), 2 * page->asked.size());
}

// The combined camera and microphone page is not among these cases.
INSTANTIATE_TEST_SUITE_P(Kinds, PermissionKeptTest,
                         ::testing::Values(KeptCase{&geolocationPage, "default"},
                                           KeptCase{&notificationsPage, "granted"},
                                           KeptCase{&clipboardPage, "default"}, KeptCase{&cameraPage, "default"},
                                           KeptCase{&microphonePage, "default"}),
                         [](const auto& info) { return std::string(info.param.page->name); });

}  // namespace
