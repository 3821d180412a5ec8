// The WebView2 backend's dealings with the engine, against test doubles of the engine's COM
// objects: permission requests answered exactly once through their deferral, the page's
// navigations and the windows it asks for routed by the link rules, and downloads saved without
// replacing a file and ended exactly once.

#include "browser/webview2/downloads.h"
#include "browser/webview2/environment_options.h"
#include "browser/webview2/link_routing.h"
#include "browser/webview2/permission_requests.h"
#include "support/loop.h"
#include "support/temp_directory.h"
#include "toolkit/scoped_timer.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tavimor;
using browser::PermissionDecision;
using browser::PermissionKind;
using tavimor::testing::drainLoop;
using tavimor::testing::runLoopUntil;

// Returns a copy in CoTaskMemAlloc memory, as COM getters do, so the code under test can free it
// with CoTaskMemFree; the size counts the terminating null.
LPWSTR comString(const std::wstring& text)
{
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    wcscpy(copy, text.c_str());
    return copy;
}

// Reference counting as COM's, for objects the test owns.
template <class Interface>
class Double : public Interface {
public:
    // No interface is offered, so the code under test can use each double only through the pointer
    // it was given.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    // Starts at 1 for the test's own hold and never frees the object, which lives on the test's
    // stack. The tests check that it is back at 1 to show that each AddRef by the code under test
    // was matched by a Release.
    ULONG references = 1;
};

// Counts Complete calls, so the tests can check that a held event was let go exactly once, or not
// at all.
class FakeDeferral final : public Double<ICoreWebView2Deferral> {
public:
    HRESULT STDMETHODCALLTYPE Complete() override
    {
        ++completions;
        return S_OK;
    }
    int completions = 0;
};

// Records each state put on it in order, so a test sees both the answer and whether more than one
// was given.
class FakePermissionRequest final : public Double<ICoreWebView2PermissionRequestedEventArgs> {
public:
    FakePermissionRequest(COREWEBVIEW2_PERMISSION_KIND kind, std::wstring uri) : kind_(kind), uri_(std::move(uri)) {}

    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override
    {
        *uri = comString(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override
    {
        *kind = kind_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* initiated) override
    {
        *initiated = TRUE;
        return S_OK;
    }
    // Reports the last state put, or DEFAULT before any.
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override
    {
        *state = states.empty() ? COREWEBVIEW2_PERMISSION_STATE_DEFAULT : states.back();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override
    {
        states.push_back(state);
        return S_OK;
    }
    // With refusesDeferral set it fails with E_FAIL; otherwise it hands out its single deferral
    // with a reference added, which the code under test must release again for references to
    // return to 1.
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override
    {
        if (refusesDeferral) {
            *deferral = nullptr;
            return E_FAIL;
        }
        deferral_.AddRef();
        *deferral = &deferral_;
        return S_OK;
    }

    // Each put_State call in order; one entry means one answer.
    std::vector<COREWEBVIEW2_PERMISSION_STATE> states;
    bool refusesDeferral = false;
    const FakeDeferral& deferral() const { return deferral_; }

private:
    COREWEBVIEW2_PERMISSION_KIND kind_;
    std::wstring uri_;
    FakeDeferral deferral_;
};

// For each engine kind, the handler must be asked with the matching PermissionKind and the
// request's address. Nothing may be written before the user answers, and afterwards exactly one
// state is written and the deferral is completed once.
TEST(WebView2Permissions, EachKindIsAskedAsItsOwnAndTheAnswerGoesBackOnceThroughTheDeferral)
{
    struct Case {
        COREWEBVIEW2_PERMISSION_KIND engineKind;
        PermissionKind kind;
        PermissionDecision decision;
        COREWEBVIEW2_PERMISSION_STATE state;
    };
    // deny maps to DENY, allow to ALLOW, and none leaves the engine's DEFAULT written explicitly,
    // as the last row shows.
    const Case cases[] = {
        {COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION, PermissionKind::unknown, PermissionDecision::deny,
         COREWEBVIEW2_PERMISSION_STATE_DENY},
        {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, PermissionKind::microphone, PermissionDecision::allow,
         COREWEBVIEW2_PERMISSION_STATE_ALLOW},
        {COREWEBVIEW2_PERMISSION_KIND_CAMERA, PermissionKind::camera, PermissionDecision::none,
         COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
        {COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, PermissionKind::geoLocation, PermissionDecision::allow,
         COREWEBVIEW2_PERMISSION_STATE_ALLOW},
        {COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, PermissionKind::notifications, PermissionDecision::deny,
         COREWEBVIEW2_PERMISSION_STATE_DENY},
        {COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS, PermissionKind::otherSensors, PermissionDecision::allow,
         COREWEBVIEW2_PERMISSION_STATE_ALLOW},
        {COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, PermissionKind::clipboardRead, PermissionDecision::deny,
         COREWEBVIEW2_PERMISSION_STATE_DENY},
        // A kind newer than the program's list is asked about, as one it does not know.
        {COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS, PermissionKind::unknown, PermissionDecision::allow,
         COREWEBVIEW2_PERMISSION_STATE_ALLOW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.engineKind));
        FakePermissionRequest request(c.engineKind, L"https://front.test/visit");
        // Stays empty if the handler is never called, which the ASSERT below then reports rather
        // than comparing to a kind.
        std::optional<PermissionKind> asked;
        std::string askedAddress;
        tk::Completer<PermissionDecision> answer;
        browser::webview2::answerPermissionRequest(
            &request, [&](const std::string& address, PermissionKind kind, bool) {
                asked = kind;
                askedAddress = address;
                // The decision is left pending, so the test can see that nothing reaches the
                // request before it completes.
                return answer.pending();
            });
        ASSERT_EQ(asked, c.kind);
        EXPECT_EQ(askedAddress, "https://front.test/visit");
        EXPECT_TRUE(request.states.empty()) << "answered before the user";
        EXPECT_EQ(request.deferral().completions, 0);

        // The answer reaches the request on a later loop turn, so the test runs the loop until the
        // deferral completes.
        answer.complete(c.decision);
        ASSERT_TRUE(runLoopUntil([&] { return request.deferral().completions > 0; }));
        // Drains the loop so that a second, late answer would show in states and completions.
        drainLoop();
        EXPECT_EQ(request.states, std::vector<COREWEBVIEW2_PERMISSION_STATE>{c.state});
        EXPECT_EQ(request.deferral().completions, 1);
        // Back at 1 means the deferral and the request were released after answering.
        EXPECT_EQ(request.references, 1u) << "the request is still held";
    }
}

// Three ways no answer comes from the user: the handler fails, there is no handler, or no deferral
// can be taken. Each must end with the engine's DEFAULT written once.
TEST(WebView2Permissions, AFailedOrMissingAnswerIsTheEnginesDefaultGivenOnce)
{
    FakePermissionRequest failed(COREWEBVIEW2_PERMISSION_KIND_CAMERA, L"https://front.test/");
    // A pending that has already failed must still end the request, through the deferral, with
    // DEFAULT.
    browser::webview2::answerPermissionRequest(&failed, [](const std::string&, PermissionKind, bool) {
        return tk::Pending<PermissionDecision>::failed(std::runtime_error("nobody to ask"));
    });
    ASSERT_TRUE(runLoopUntil([&] { return failed.deferral().completions > 0; }));
    drainLoop();
    EXPECT_EQ(failed.states, std::vector<COREWEBVIEW2_PERMISSION_STATE>{COREWEBVIEW2_PERMISSION_STATE_DEFAULT});
    EXPECT_EQ(failed.deferral().completions, 1);

    // Without a handler the engine's default answers at once, with no deferral taken.
    FakePermissionRequest unhandled(COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, L"https://front.test/");
    // {} is an empty handler; the DEFAULT is expected before any loop turn runs.
    browser::webview2::answerPermissionRequest(&unhandled, {});
    EXPECT_EQ(unhandled.states, std::vector<COREWEBVIEW2_PERMISSION_STATE>{COREWEBVIEW2_PERMISSION_STATE_DEFAULT});
    EXPECT_EQ(unhandled.deferral().completions, 0);

    // Without a deferral the engine takes the answer as the handler returns: the user is not asked
    // a question whose answer would reach nobody, and the engine's default is given then.
    FakePermissionRequest undeferrable(COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, L"https://front.test/");
    // GetDeferral will fail, so the answer can only be given while the event is still being
    // handled.
    undeferrable.refusesDeferral = true;
    bool asked = false;
    tk::Completer<PermissionDecision> unanswered;
    browser::webview2::answerPermissionRequest(&undeferrable, [&](const std::string&, PermissionKind, bool) {
        asked = true;
        return unanswered.pending();
    });
    // The handler is not called at all, so no dialog opens for this request.
    EXPECT_FALSE(asked);
    EXPECT_EQ(undeferrable.states, std::vector<COREWEBVIEW2_PERMISSION_STATE>{COREWEBVIEW2_PERMISSION_STATE_DEFAULT});
    drainLoop();
    // Draining first makes a late second answer, posted for a later turn, show up here.
    EXPECT_EQ(undeferrable.states.size(), 1u) << "answered again after the event";
    EXPECT_EQ(undeferrable.references, 1u) << "the request is still held";
}

// Records whether the event was marked handled and whether a window was given to the engine.
// GetDeferral and WindowFeatures are unsupported, so the routing is tested without them.
class FakeNewWindowRequest final : public Double<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    FakeNewWindowRequest(std::wstring uri, bool byUser) : uri_(std::move(uri)), byUser_(byUser) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override
    {
        *uri = comString(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override
    {
        newWindowGiven = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override
    {
        *window = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override
    {
        handled = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override
    {
        *value = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override
    {
        *value = byUser_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override { return E_NOTIMPL; }

    bool handled = false;
    bool newWindowGiven = false;

private:
    std::wstring uri_;
    bool byUser_;
};

// The desktop and the user as the routing sees them: programs for some schemes, a question that
// is answered on a later loop turn (as the dialog is), and the user's actions.
struct FakeDesktop {
    // Addresses handed to another program, in order.
    std::vector<std::string> opened;
    std::vector<browser::webview2::Question> asked;
    std::vector<browser::PageNotice> notices;
    std::optional<bool> answer;  // what the user answers; nothing: the question stays open
    // Counts questions withdrawn while still open; one that was already answered does not count.
    int withdrawn = 0;
    // The id of the user's current action as the routing sees it; tests change it to make a later
    // click.
    std::uint64_t action = 1;
    // Holds the posted answers, so each runs on a later loop turn, as the dialog's would.
    tk::ScopedPosts answers;

    // Each question gets its own open flag, shared by the posted answer and the Withdraw it
    // returns. Whichever runs first clears it, so a question is either answered or withdrawn,
    // never both.
    browser::webview2::Ask ask()
    {
        return [this](const browser::webview2::Question& question, browser::webview2::Answered answered) {
            asked.push_back(question);
            auto open = std::make_shared<bool>(true);
            if (answer)
                answers.post([open, answered, confirmed = *answer] {
                    // std::exchange reads and clears the flag in one step: the answer runs only if
                    // nothing withdrew the question before its turn came.
                    if (std::exchange(*open, false))
                        answered(confirmed);
                });
            // The returned Withdraw is what the routing calls when it gives up a question; it
            // counts only once, and only while the question is open.
            return browser::webview2::Withdraw([this, open] {
                if (std::exchange(*open, false))
                    ++withdrawn;
            });
        };
    }

    browser::webview2::OutwardLinks links()
    {
        return browser::webview2::OutwardLinks(
            "https://front.test",
            {.open = [this](const std::string& address) {
                 opened.push_back(address);
                 return true;
             },
             .programFor = [](const std::string& address) -> std::string {
                 // Only zoommtg: addresses have a program; any other scheme has none, shown as an
                 // empty name.
                 return address.starts_with("zoommtg:") ? "Zoom Meetings" : "";
             },
             .ask = ask()},
            [this] { return browser::webview2::UserAction{action, std::chrono::milliseconds(100)}; },
            [this](const browser::PageNotice& notice) { notices.push_back(notice); });
    }
};

// Each new-window request must be marked handled and never given a window. Only user-started ones
// to another https site, mailto:, or a scheme with a program after the user confirms, reach the
// desktop; page-started ones, the front end's own, file:, javascript:, smb: and UNC paths never
// do.
TEST(WebView2NewWindows, OnlyWhatTheUserOpensElsewhereLeavesAndNoWindowEverOpens)
{
    struct Case {
        const wchar_t* uri;
        bool byUser;
        bool toDesktop;
        bool asked;
    };
    // Each case gets its own desktop and routing, so the at-most-one-hand-over-per-action rule
    // never carries from one case into the next.
    const Case cases[] = {
        {L"https://elsewhere.example/article", true, true, false},
        {L"https://elsewhere.example/ad", false, false, false},
        {L"https://front.test/report", true, false, false},
        {L"mailto:dr@example.org", true, true, false},
        {L"file:///C:/Windows/win.ini", true, false, false},
        {L"javascript:alert(1)", true, false, false},
        // Another program only once the user has confirmed it, and only one that is registered.
        {L"zoommtg://zoom.us/join?confno=1", true, true, true},
        {L"ms-msdt:/id PCWDiagnostic", true, false, false},
        {L"smb://server/share/run.exe", true, false, false},
        {L"\\\\server\\share\\run.exe", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.uri, c.uri + wcslen(c.uri)));
        FakeNewWindowRequest request(c.uri, c.byUser);
        FakeDesktop desktop;
        // Every question is confirmed, so a case that opens nothing shows the routing refused on
        // its own.
        desktop.answer = true;
        auto links = desktop.links();
        links.routeNewWindow(&request);
        // Lets the posted confirmation run before the desktop is checked.
        drainLoop();
        EXPECT_TRUE(request.handled) << "the engine would open a window of its own";
        EXPECT_FALSE(request.newWindowGiven);
        EXPECT_EQ(desktop.opened.size(), c.toDesktop ? 1u : 0u);
        EXPECT_EQ(desktop.asked.size(), c.asked ? 1u : 0u);
    }
}

// Records Cancel in cancelled; the navigation id is always 1 and it is never a redirect.
class FakeNavigation final : public Double<ICoreWebView2NavigationStartingEventArgs> {
public:
    FakeNavigation(std::wstring uri, bool byUser) : uri_(std::move(uri)), byUser_(byUser) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override
    {
        *uri = comString(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override
    {
        *value = byUser_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override
    {
        *value = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override
    {
        *value = cancelled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override
    {
        cancelled = value != FALSE;
        return S_OK;
    }
    // A fixed id, as each case uses its own routing.
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override
    {
        *id = 1;
        return S_OK;
    }

    bool cancelled = false;

private:
    std::wstring uri_;
    bool byUser_;
};

// Navigations either load in the window or are cancelled; none is allowed to replace the page with
// a file, plain http or another program.
TEST(WebView2Navigations, TheFrontEndAndTheWebLoadWhileFilesPlainHttpAndOtherProgramsNeverReplaceIt)
{
    struct Case {
        const wchar_t* uri;
        bool byUser;
        bool loads;
        bool toDesktop;
    };
    // The front end, about:blank and an https sign-in load. http, file: and data: are cancelled
    // with nothing handed over. mailto: and a scheme with a program are cancelled in the window
    // and go to the desktop only when the user started them.
    const Case cases[] = {
        {L"https://front.test/patients", false, true, false},
        // A sign-in elsewhere and its way back load in the window, as on Linux.
        {L"https://sign-in.example/authorize", true, true, false},
        {L"about:blank", false, true, false},
        {L"http://elsewhere.example/", true, false, false},
        {L"file:///C:/Users/doctor/Documents/letter.html", true, false, false},
        {L"data:text/html,<p>hello</p>", true, false, false},
        {L"mailto:dr@example.org", true, false, true},
        {L"mailto:dr@example.org", false, false, false},
        {L"ms-msdt:/id PCWDiagnostic", true, false, false},
        {L"zoommtg://zoom.us/join?confno=1", true, false, true},
        {L"zoommtg://zoom.us/join?confno=1", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.uri, c.uri + wcslen(c.uri)) + (c.byUser ? " by the user" : " by the page"));
        FakeNavigation navigation(c.uri, c.byUser);
        FakeDesktop desktop;
        desktop.answer = true;
        auto links = desktop.links();
        // The returned decision must agree with the Cancel flag the routing sets on the event.
        const bool loads = links.routeNavigation(&navigation);
        drainLoop();
        EXPECT_EQ(loads, c.loads);
        EXPECT_EQ(navigation.cancelled, !c.loads);
        EXPECT_EQ(desktop.opened.size(), c.toDesktop ? 1u : 0u);
    }
}

// Checks the question's wording and that the link goes over only after a yes. A question left open
// when the routing goes must be withdrawn once.
TEST(WebView2HandOff, AnotherProgramGetsTheLinkOnlyWhenTheUserConfirmsNamingTheSchemeAndTheProgram)
{
    using Answer = std::optional<bool>;
    struct Case {
        const char* what;
        Answer answer;     // nothing: the window goes while the question is open
        bool handedOver;
    };
    // An empty answer leaves the question open, so the routing has to withdraw it when the inner
    // block destroys it.
    const Case cases[] = {
        {"confirmed", true, true},
        {"refused or dismissed", false, false},
        {"still open when the window goes", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDesktop desktop;
        desktop.answer = c.answer;
        {
            // links lives only in this block, so the routing is destroyed before the second drain,
            // as when the window goes.
            auto links = desktop.links();
            FakeNavigation navigation(L"zoommtg://zoom.us/join?confno=1", true);
            // The navigation itself never loads; any hand-over waits for the answer.
            EXPECT_FALSE(links.routeNavigation(&navigation));
            EXPECT_TRUE(desktop.opened.empty()) << "handed over before the user answered";
            drainLoop();
        }
        // Runs whatever was still posted after the routing has gone.
        drainLoop();
        ASSERT_EQ(desktop.asked.size(), 1u);
        EXPECT_EQ(desktop.asked[0].title, "Open in another program?");
        EXPECT_EQ(desktop.asked[0].text, "The page wants to open a zoommtg: link in Zoom Meetings.");
        EXPECT_EQ(desktop.asked[0].refuse, "Don't open");
        EXPECT_EQ(desktop.asked[0].confirm, "Open in Zoom Meetings");
        EXPECT_EQ(desktop.opened, c.handedOver ? std::vector<std::string>{"zoommtg://zoom.us/join?confno=1"}
                                               : std::vector<std::string>{});
        // This tests whether an answer exists, not its value: a refusal counts 0 withdrawals, and
        // only the question still open counts 1.
        EXPECT_EQ(desktop.withdrawn, c.answer ? 0 : 1);
    }

    // No program for the scheme: nothing to ask, nothing handed over, and the strip says so.
    FakeDesktop desktop;
    // An answer is ready, to show that no question is asked at all when no program exists.
    desktop.answer = true;
    auto links = desktop.links();
    FakeNavigation navigation(L"ms-msdt:/id PCWDiagnostic", true);
    links.routeNavigation(&navigation);
    drainLoop();
    EXPECT_TRUE(desktop.asked.empty());
    EXPECT_TRUE(desktop.opened.empty());
    ASSERT_EQ(desktop.notices.size(), 1u);
    // The notice key joins no-program: and the scheme, here ms-msdt.
    EXPECT_EQ(desktop.notices[0].key, "no-program:ms-msdt");
}

// One user action may hand a link over at most once; further links of that action are stopped and
// counted in one notice.
TEST(WebView2HandOff, OneUserActionHandsOverAtMostOnce)
{
    FakeDesktop desktop;
    auto links = desktop.links();
    // A burst from one click: a page, mail, a meeting. Only the first goes.
    FakeNewWindowRequest web(L"https://elsewhere.example/a", true);
    FakeNavigation mail(L"mailto:dr@example.org", true);
    FakeNewWindowRequest meeting(L"zoommtg://zoom.us/join?confno=1", true);
    // All three come under action 1 and one drain: the first hand-over uses up the action, the
    // meeting is not asked about, and the notice counts the two stopped links.
    links.routeNewWindow(&web);
    links.routeNavigation(&mail);
    links.routeNewWindow(&meeting);
    drainLoop();
    EXPECT_EQ(desktop.opened, std::vector<std::string>{"https://elsewhere.example/a"});
    EXPECT_TRUE(desktop.asked.empty());
    ASSERT_FALSE(desktop.notices.empty());
    EXPECT_EQ(desktop.notices.back().text, "The page tried to open 2 links in other programs; they were stopped.");

    // The next action asks; while the question is open, nothing else goes or is asked.
    desktop.action = 2;
    // Action 2 asks about the meeting; with no answer set the question stays open. The link of
    // action 3 is then neither opened nor asked about, so opened still holds only the first
    // address.
    FakeNewWindowRequest meetingAgain(L"zoommtg://zoom.us/join?confno=1", true);
    links.routeNewWindow(&meetingAgain);
    desktop.action = 3;
    FakeNewWindowRequest meanwhile(L"https://elsewhere.example/b", true);
    links.routeNewWindow(&meanwhile);
    drainLoop();
    EXPECT_EQ(desktop.asked.size(), 1u);
    EXPECT_EQ(desktop.opened.size(), 1u);
}

// A download as the engine runs it: it writes the file where the host said (or, when told, beside
// it, as an engine that numbers a taken name would), and says so on a later loop turn.
class FakeDownload final : public Double<ICoreWebView2DownloadOperation> {
public:
    // Keeps the single handler with a shared reference. With refusesStateHandler it fails, so the
    // download's end can never be heard.
    HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                               EventRegistrationToken* token) override
    {
        // E_FAIL here is what the test of a download whose end cannot be told relies on.
        if (refusesStateHandler)
            return E_FAIL;
        stateChanged_ = browser::webview2::ComRef<ICoreWebView2StateChangedEventHandler>::share(handler);
        token->value = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken) override
    {
        stateChanged_ = {};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler* handler,
                                                       EventRegistrationToken* token) override
    {
        bytesChanged_ = browser::webview2::ComRef<ICoreWebView2BytesReceivedChangedEventHandler>::share(handler);
        token->value = 2;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken) override
    {
        bytesChanged_ = {};
        return S_OK;
    }
    // The estimated end time is unsupported, so the code under test is tested without it.
    HRESULT STDMETHODCALLTYPE add_EstimatedEndTimeChanged(ICoreWebView2EstimatedEndTimeChangedEventHandler*,
                                                          EventRegistrationToken*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_EstimatedEndTimeChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override
    {
        *uri = comString(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR* value) override
    {
        *value = comString(L"");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* value) override
    {
        *value = comString(L"application/pdf");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* value) override
    {
        *value = total;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* value) override
    {
        *value = received;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_EstimatedEndTime(LPWSTR* value) override
    {
        *value = comString(L"");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* value) override
    {
        *value = comString(resultPath.wstring());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* value) override
    {
        *value = state;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* value) override
    {
        *value = reason;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Cancel() override
    {
        // Counts every call, including one on a completed download, which leaves the file in
        // place.
        ++cancels;
        // What it wrote goes, also when it was interrupted before.
        if (state != COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
            std::error_code ignored;
            std::filesystem::remove(partialPath(), ignored);
            // A download already ended as cancelled is not ended again, so handlers hear of its
            // end once.
            if (reason != COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED)
                end(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Pause() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Resume() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CanResume(BOOL* value) override
    {
        *value = FALSE;
        return S_OK;
    }

    // Some bytes arrive, into the engine's own partial file.
    void receive(INT64 bytes)
    {
        received += bytes;
        // Each byte becomes an x appended to the partial file beside the result path.
        std::ofstream(partialPath(), std::ios::binary | std::ios::app) << std::string(static_cast<std::size_t>(bytes), 'x');
        if (bytesChanged_)
            bytesChanged_->Invoke(this, nullptr);
    }
    // The whole file is there: the engine moves its partial file to the result path, or, when
    // `elsewhere`, to a numbered name beside it.
    void complete(const std::string& content, bool elsewhere = false)
    {
        std::error_code ignored;
        std::filesystem::remove(partialPath(), ignored);
        // Example: a result path of folder\a.pdf gives folder\a (1).pdf, written alongside
        // whatever is at the first path.
        if (elsewhere)
            resultPath = resultPath.parent_path() / (resultPath.stem().wstring() + L" (1)" + resultPath.extension().wstring());
        std::ofstream(resultPath, std::ios::binary | std::ios::trunc) << content;
        end(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE);
    }
    // The download stops; one the engine cancels (from its own UI) takes its partial file along.
    void interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON why)
    {
        std::error_code ignored;
        if (why == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED)
            std::filesystem::remove(partialPath(), ignored);
        end(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, why);
    }
    // The engine says its state again (it may, for each property that changes).
    void repeatState()
    {
        if (stateChanged_)
            stateChanged_->Invoke(this, nullptr);
    }
    // True while either handler is still registered; tests expect false once a download has ended
    // or been let go.
    bool watched() const { return stateChanged_ || bytesChanged_; }

    // Set from the suggestion by FakeDownloadStarting and replaced by put_ResultFilePath; the
    // partial file is this path plus .crdownload.
    std::filesystem::path resultPath;
    std::wstring uri_ = L"https://front.test/files/report";
    COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
    INT64 total = 0;
    INT64 received = 0;
    int cancels = 0;
    // The engine will not say how the download goes (as one whose browser has gone).
    bool refusesStateHandler = false;

private:
    // Example: report.pdf gives report.pdf.crdownload.
    std::filesystem::path partialPath() const { return resultPath.wstring() + L".crdownload"; }
    void end(COREWEBVIEW2_DOWNLOAD_STATE newState, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON why)
    {
        // The getters see the new state at once, while handlers hear of it only when the
        // zero-delay timer fires on a later loop turn, so tests must run the loop before checking
        // reports.
        state = newState;
        reason = why;
        // Told on a later turn, as the engine posts its events.
        tell_.start(std::chrono::milliseconds(0), [this] { repeatState(); });
    }

    browser::webview2::ComRef<ICoreWebView2StateChangedEventHandler> stateChanged_;
    browser::webview2::ComRef<ICoreWebView2BytesReceivedChangedEventHandler> bytesChanged_;
    tk::ScopedTimer tell_;
};

// Writes the suggestion straight into the download's resultPath, so the code under test reads and
// replaces that path through the event. A deferral can always be taken.
class FakeDownloadStarting final : public Double<ICoreWebView2DownloadStartingEventArgs> {
public:
    FakeDownloadStarting(FakeDownload& download, std::wstring suggested) : download_(download)
    {
        download_.resultPath = std::move(suggested);
    }
    HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override
    {
        // The reference added here is what the code under test has to release; the tests check it
        // through references.
        download_.AddRef();
        *operation = &download_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override
    {
        *value = cancelled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override
    {
        cancelled = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* value) override
    {
        *value = comString(download_.resultPath.wstring());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override
    {
        download_.resultPath = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override
    {
        *value = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override
    {
        handled = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override
    {
        deferral_.AddRef();
        *deferral = &deferral_;
        return S_OK;
    }

    bool cancelled = false;
    bool handled = false;
    FakeDeferral deferral_;

private:
    FakeDownload& download_;
};

// The folder's files and what each holds.
std::map<std::wstring, std::string> filesIn(const std::filesystem::path& folder)
{
    // Maps each entry's file name to its whole content, read as bytes; a leftover placeholder or
    // partial file shows up as an extra entry.
    std::map<std::wstring, std::string> files;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(item.path(), std::ios::binary);
        files[item.path().filename().wstring()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// Every download follows a user action of its own: the tests about names and endings.
browser::webview2::DownloadGate everyDownload()
{
    // The counter lives in the lambda, so it goes 1, 2, 3 for the downloads of one gate. No
    // question handler is given.
    return {.permit = [action = std::uint64_t{0}](const std::string&) mutable { return std::optional(++action); },
            .ask = {}};
}

struct DownloadReports {
    std::vector<browser::DownloadStatus> all;
    // Counts the reports whose state is not running, so a test can check that a download ended
    // exactly once.
    std::size_t ends() const
    {
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const browser::DownloadStatus& s) {
            return s.state != browser::DownloadStatus::State::running;
        }));
    }
};

// Cases: with report.pdf taken the new file is report (1).pdf; with report (1).pdf taken too, and
// the engine numbering the placeholder itself, it still lands as report (2).pdf. The leading dots
// are dropped, and an empty suggestion becomes download, numbered here because download exists.
TEST(WebView2Downloads, TheFileGetsASafeFreeNameAndNoFileIsEverReplaced)
{
    struct Case {
        const wchar_t* suggested;  // the engine's suggestion: a path in its own Downloads folder
        std::vector<std::wstring> existing;
        bool engineNumbersThePlaceholder;
        std::wstring saved;
    };
    const Case cases[] = {
        {L"C:\\Users\\doctor\\Downloads\\report.pdf", {}, false, L"report.pdf"},
        {L"C:\\Users\\doctor\\Downloads\\report.pdf", {L"report.pdf"}, false, L"report (1).pdf"},
        {L"C:\\Users\\doctor\\Downloads\\report.pdf", {L"report.pdf", L"report (1).pdf"}, true, L"report (2).pdf"},
        // No hidden file, and a name is never a path.
        {L"C:\\Users\\doctor\\Downloads\\..lab results.pdf", {}, false, L"lab results.pdf"},
        {L"", {L"download"}, false, L"download (1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.saved.begin(), c.saved.end()));
        tavimor::testing::ScopedTempDirectory folder("tavimor-downloads");
        for (const std::wstring& name : c.existing)
            std::ofstream(folder.path() / name, std::ios::binary) << "the doctor's own file";
        DownloadReports reports;
        FakeDownload download;
        // With 200 bytes to come, the two receives of 100 give the 0.5 and 1.0 steps checked
        // below.
        download.total = 200;
        {
            browser::webview2::Downloads downloads(
                folder.path(), [&](const browser::DownloadStatus& s) { reports.all.push_back(s); }, everyDownload());
            FakeDownloadStarting starting(download, c.suggested);
            downloads.start(&starting);
            EXPECT_FALSE(starting.cancelled);
            EXPECT_TRUE(starting.handled) << "the engine's own flyout would show the placeholder";
            // The engine writes only to a file that was made for it, in the folder.
            EXPECT_EQ(download.resultPath.parent_path(), folder.path());
            // The placeholder exists before the first byte arrives.
            EXPECT_TRUE(std::filesystem::exists(download.resultPath));

            download.receive(100);
            download.receive(100);
            download.complete("the new report", c.engineNumbersThePlaceholder);
            ASSERT_TRUE(tavimor::testing::runLoopUntil([&] { return reports.ends() > 0; }));
            // A state repeated after the end must not report a second end.
            download.repeatState();
            tavimor::testing::drainLoop();
            EXPECT_EQ(downloads.running(), 0u);
            EXPECT_FALSE(download.watched());
            EXPECT_EQ(download.references, 1u) << "the operation is still held";
        }
        std::map<std::wstring, std::string> expected;
        for (const std::wstring& name : c.existing)
            expected[name] = "the doctor's own file";
        expected[c.saved] = "the new report";
        // Each existing file keeps its content and only the expected new name is added.
        EXPECT_EQ(filesIn(folder.path()), expected);

        ASSERT_EQ(reports.ends(), 1u);
        const browser::DownloadStatus& saved = reports.all.back();
        EXPECT_EQ(saved.state, browser::DownloadStatus::State::saved);
        EXPECT_EQ(saved.file, folder.path() / c.saved);
        // name is UTF-8 text, compared as a path with the expected wide name.
        EXPECT_EQ(std::filesystem::path(std::u8string(saved.name.begin(), saved.name.end())), c.saved);
        // Running at 0 %, 50 %, 100 %, then saved: one report per step, all about one download.
        std::vector<double> progress;
        for (const auto& s : reports.all)
            progress.push_back(s.progress);
        EXPECT_EQ(progress, (std::vector<double>{0.0, 0.5, 1.0, 1.0}));
        for (const auto& s : reports.all)
            EXPECT_EQ(s.id, reports.all.front().id);
    }
}

// Whether the user, the engine, the network or the disk ends it, a download is reported once, with
// nothing left in the folder.
TEST(WebView2Downloads, ACancelledOrFailedDownloadIsReportedOnceAndLeavesNothing)
{
    enum class How { userCancels, engineCancels, networkFails, diskFull };
    struct Case {
        How how;
        browser::DownloadStatus::State ended;
        std::string reason;
    };
    // Cancels end as cancelled with no reason; a lost connection and a full disk end as failed
    // with a reason in words.
    const Case cases[] = {
        {How::userCancels, browser::DownloadStatus::State::cancelled, ""},
        {How::engineCancels, browser::DownloadStatus::State::cancelled, ""},
        {How::networkFails, browser::DownloadStatus::State::failed, "the connection was lost"},
        {How::diskFull, browser::DownloadStatus::State::failed, "the disk is full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.how));
        tavimor::testing::ScopedTempDirectory folder("tavimor-downloads");
        DownloadReports reports;
        FakeDownload download;
        browser::webview2::Downloads downloads(
            folder.path(), [&](const browser::DownloadStatus& s) { reports.all.push_back(s); }, everyDownload());
        FakeDownloadStarting starting(download, L"C:\\Users\\doctor\\Downloads\\scan.dcm");
        downloads.start(&starting);
        download.receive(10);
        // One report at the start and one for the 10 bytes; the first report's id names the
        // download for cancel.
        ASSERT_EQ(reports.all.size(), 2u);
        switch (c.how) {
        case How::userCancels:
            downloads.cancel(reports.all.front().id);
            break;
        case How::engineCancels:
            download.interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED);
            break;
        case How::networkFails:
            download.interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_DISCONNECTED);
            break;
        case How::diskFull:
            download.interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE);
            break;
        }
        ASSERT_TRUE(tavimor::testing::runLoopUntil([&] { return reports.ends() > 0; }));
        // The engine says it again, and the user presses Cancel on what has ended.
        download.repeatState();
        // A cancel on a download that has ended, after a repeated state, must not report again or
        // cancel the engine a second time.
        downloads.cancel(reports.all.front().id);
        tavimor::testing::drainLoop();

        ASSERT_EQ(reports.ends(), 1u);
        EXPECT_EQ(reports.all.back().state, c.ended);
        EXPECT_EQ(reports.all.back().name, "scan.dcm");
        EXPECT_EQ(reports.all.back().reason, c.reason);
        // An interrupted download is given up: the engine drops its partial file too.
        EXPECT_EQ(download.cancels, c.how == How::engineCancels ? 0 : 1);
        EXPECT_TRUE(filesIn(folder.path()).empty()) << "a placeholder or a partial file was left behind";
        EXPECT_EQ(downloads.running(), 0u);
    }
}

TEST(WebView2Downloads, AFolderThatCannotBeWrittenStopsTheDownloadAndSaysWhy)
{
    tavimor::testing::ScopedTempDirectory parent("tavimor-downloads");
    // A file where the folder should be: it cannot be made.
    std::ofstream(parent.path() / L"Downloads") << "not a folder";
    DownloadReports reports;
    FakeDownload download;
    // The folder lies below a file, so it cannot be created: start must cancel the event and
    // report failed once, with a reason containing cannot be written, without watching the
    // download.
    browser::webview2::Downloads downloads(
        parent.path() / L"Downloads" / L"inner", [&](const browser::DownloadStatus& s) { reports.all.push_back(s); },
        everyDownload());
    FakeDownloadStarting starting(download, L"C:\\Users\\doctor\\Downloads\\letter.pdf");
    downloads.start(&starting);
    tavimor::testing::drainLoop();
    EXPECT_TRUE(starting.cancelled);
    ASSERT_EQ(reports.all.size(), 1u);
    EXPECT_EQ(reports.all[0].state, browser::DownloadStatus::State::failed);
    EXPECT_EQ(reports.all[0].name, "letter.pdf");
    EXPECT_NE(reports.all[0].reason.find("cannot be written"), std::string::npos) << reports.all[0].reason;
    EXPECT_FALSE(download.watched());
}

TEST(WebView2Downloads, ADownloadWhoseEndCouldNeverBeToldIsStoppedBeforeItStarts)
{
    tavimor::testing::ScopedTempDirectory folder("tavimor-downloads");
    DownloadReports reports;
    FakeDownload download;
    // add_StateChanged will fail: the download must be cancelled at start, reported failed once,
    // no handler left registered, and its placeholder removed.
    download.refusesStateHandler = true;
    browser::webview2::Downloads downloads(
        folder.path(), [&](const browser::DownloadStatus& s) { reports.all.push_back(s); }, everyDownload());
    FakeDownloadStarting starting(download, L"C:\\Users\\doctor\\Downloads\\letter.pdf");
    downloads.start(&starting);
    tavimor::testing::drainLoop();
    EXPECT_TRUE(starting.cancelled);
    EXPECT_EQ(downloads.running(), 0u);
    ASSERT_EQ(reports.ends(), 1u);
    EXPECT_EQ(reports.all.back().state, browser::DownloadStatus::State::failed);
    EXPECT_EQ(reports.all.back().name, "letter.pdf");
    EXPECT_FALSE(download.watched());
    EXPECT_TRUE(filesIn(folder.path()).empty()) << "the placeholder was left behind";
}

TEST(WebView2Downloads, ClosingTheWindowStopsRunningDownloadsAndRemovesTheirFilesSilently)
{
    tavimor::testing::ScopedTempDirectory folder("tavimor-downloads");
    DownloadReports reports;
    FakeDownload download;
    {
        browser::webview2::Downloads downloads(
            folder.path(), [&](const browser::DownloadStatus& s) { reports.all.push_back(s); }, everyDownload());
        FakeDownloadStarting starting(download, L"C:\\Users\\doctor\\Downloads\\big.zip");
        downloads.start(&starting);
        download.receive(10);
        EXPECT_EQ(downloads.running(), 1u);
    }
    // Destroying Downloads while one runs cancels the operation once, drops both handlers and
    // releases it, and reports no end.
    tavimor::testing::drainLoop();
    EXPECT_EQ(download.cancels, 1);
    EXPECT_FALSE(download.watched());
    EXPECT_EQ(download.references, 1u) << "the operation is still held";
    EXPECT_EQ(reports.ends(), 0u);
    EXPECT_TRUE(filesIn(folder.path()).empty());
}

// downloadPermit returns the id of the user action that lets a download happen, or nothing when
// none may.
TEST(WebView2Downloads, ADownloadNeedsARecentUserActionOrIsTheFrontEndsOwnOnTheFrontEnd)
{
    using std::chrono::seconds;
    // Shorthand for no permit in the table.
    const std::optional<std::uint64_t> none;
    struct Case {
        const char* address;
        const char* mainAddress;
        std::uint64_t action;  // 0: no input seen on the window
        seconds age;
        std::optional<std::uint64_t> permit;
    };
    const Case cases[] = {
        // The front end's own, on the front end: with or without the user.
        {"https://front.test/files/report", "https://front.test/patients", 0, seconds(0), 0},
        {"blob:https://front.test/6c1f", "https://front.test/patients", 7, seconds(600), 7},
        // After a click, whatever the main frame downloads.
        {"https://files.example/scan.dcm", "https://front.test/patients", 7, seconds(9), 7},
        {"https://files.example/scan.dcm", "https://front.test/patients", 7, seconds(11), none},
        {"https://files.example/scan.dcm", "https://front.test/patients", 0, seconds(0), none},
        // Another site in the main frame needs the user.
        {"https://sign-in.example/form.pdf", "https://sign-in.example/", 3, seconds(2), 3},
        {"https://front.test/files/report", "https://sign-in.example/", 3, seconds(30), none},
        // A frame of another site made it: not the main frame's, even right after a click.
        {"blob:https://ads.example/91aa", "https://front.test/patients", 7, seconds(1), none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " on " + c.mainAddress);
        EXPECT_EQ(browser::webview2::downloadPermit(c.address, c.mainAddress, "https://front.test",
                                                    {c.action, std::chrono::duration_cast<std::chrono::milliseconds>(c.age)}),
                  c.permit);
    }
}

// Several downloads of one action ask the user once; the answer decides the held ones and later
// ones of the same action, and a download with no action is refused without asking.
TEST(WebView2Downloads, SeveralDownloadsOfOneActionAskOnceAndNoneStartsWithoutTheUser)
{
    for (const bool downloadAll : {true, false}) {
        SCOPED_TRACE(downloadAll ? "Download all" : "Don't download");
        tavimor::testing::ScopedTempDirectory folder("tavimor-downloads");
        DownloadReports reports;
        FakeDesktop desktop;
        desktop.answer = downloadAll;
        // Every start is permitted as action 1 until the reset below, so these downloads all
        // belong to one action.
        std::optional<std::uint64_t> permit = 1;
        FakeDownload first, second, third, fourth, unasked;
        {
            browser::webview2::Downloads downloads(
                folder.path(), [&](const browser::DownloadStatus& s) { reports.all.push_back(s); },
                {.permit = [&](const std::string&) { return permit; }, .ask = desktop.ask()});
            FakeDownloadStarting startFirst(first, L"a.pdf"), startSecond(second, L"b.pdf"), startThird(third, L"c.pdf");
            downloads.start(&startFirst);
            downloads.start(&startSecond);
            downloads.start(&startThird);
            // The first goes at once; the others wait for the answer, the engine with them.
            EXPECT_FALSE(startFirst.cancelled);
            EXPECT_EQ(downloads.running(), 1u);
            // The second and third are held on their deferrals while the question is open.
            EXPECT_EQ(startSecond.deferral_.completions + startThird.deferral_.completions, 0);
            // The answer is posted, so the loop runs until the third held download is let go.
            ASSERT_TRUE(tavimor::testing::runLoopUntil(
                [&] { return startThird.deferral_.completions > 0; }));
            ASSERT_EQ(desktop.asked.size(), 1u);
            EXPECT_EQ(desktop.asked[0].title, "Download several files?");
            EXPECT_EQ(desktop.asked[0].text, "The page wants to download several files, one after the other.");
            EXPECT_EQ(desktop.asked[0].refuse, "Don't download");
            EXPECT_EQ(desktop.asked[0].confirm, "Download all");
            for (FakeDownloadStarting* held : {&startSecond, &startThird}) {
                EXPECT_EQ(held->deferral_.completions, 1);
                EXPECT_EQ(held->cancelled, !downloadAll);
            }
            // With Download all, all three run; with Don't download, only the first.
            EXPECT_EQ(downloads.running(), downloadAll ? 3u : 1u);

            // A further one of the same action follows the answer, without asking again.
            FakeDownloadStarting startFourth(fourth, L"d.pdf");
            // The fourth follows the answer already given, at once, and no second question is
            // asked.
            downloads.start(&startFourth);
            EXPECT_EQ(startFourth.cancelled, !downloadAll);
            EXPECT_EQ(desktop.asked.size(), 1u);

            // No action let this one: stopped before anything is written or shown.
            permit.reset();
            // Taken after the reset, so the check below shows the unpermitted start added no
            // report.
            const std::size_t reported = reports.all.size();
            FakeDownloadStarting startUnasked(unasked, L"e.pdf");
            downloads.start(&startUnasked);
            EXPECT_TRUE(startUnasked.cancelled);
            EXPECT_EQ(reports.all.size(), reported);
            EXPECT_EQ(desktop.asked.size(), 1u);
        }
        // The downloads were closed with the block; draining runs whatever the closing posted
        // before the folder is checked.
        drainLoop();
        // Closing left nothing behind, and nothing ever reached the folder of the refused ones.
        EXPECT_TRUE(filesIn(folder.path()).empty());
    }
}

TEST(WebView2Downloads, ClosingWhileTheUserIsAskedAboutSeveralCancelsTheHeldOnesOnce)
{
    tavimor::testing::ScopedTempDirectory folder("tavimor-downloads");
    FakeDesktop desktop;  // the question stays open
    FakeDownload first, second;
    // Made outside the block so their deferral counts and references can be read after Downloads
    // is destroyed.
    FakeDownloadStarting startFirst(first, L"a.pdf"), startSecond(second, L"b.pdf");
    {
        browser::webview2::Downloads downloads(
            folder.path(), [](const browser::DownloadStatus&) {},
            {.permit = [](const std::string&) { return std::optional<std::uint64_t>(1); }, .ask = desktop.ask()});
        downloads.start(&startFirst);
        downloads.start(&startSecond);
        EXPECT_EQ(desktop.asked.size(), 1u);
        EXPECT_EQ(startSecond.deferral_.completions, 0);
    }
    drainLoop();
    // Closing withdraws the open question once, cancels the held second download, completes its
    // deferral once and releases it.
    EXPECT_EQ(desktop.withdrawn, 1);
    EXPECT_TRUE(startSecond.cancelled);
    EXPECT_EQ(startSecond.deferral_.completions, 1);
    EXPECT_EQ(startSecond.deferral_.references, 1u) << "the deferral is still held";
    EXPECT_TRUE(filesIn(folder.path()).empty());
}

// When the engine's process ends, the one running download ends once as failed and the held ones
// are cancelled and let go, even when the user presses Cancel on each afterwards.
TEST(WebView2Downloads, WhenTheBrowserProcessEndsEachRunningDownloadEndsOnceAndTheHeldOnesAreLetGo)
{
    tavimor::testing::ScopedTempDirectory folder("tavimor-downloads");
    DownloadReports reports;
    FakeDesktop desktop;  // "Download several files?" stays open
    FakeDownload running, second, third;
    FakeDownloadStarting startRunning(running, L"a.pdf"), startSecond(second, L"b.pdf"), startThird(third, L"c.pdf");
    browser::webview2::Downloads downloads(
        folder.path(), [&](const browser::DownloadStatus& s) { reports.all.push_back(s); },
        {.permit = [](const std::string&) { return std::optional<std::uint64_t>(1); }, .ask = desktop.ask()});
    downloads.start(&startRunning);
    downloads.start(&startSecond);
    downloads.start(&startThird);
    ASSERT_EQ(desktop.asked.size(), 1u);
    ASSERT_EQ(downloads.running(), 1u);

    // The reports are copied before the cancels, since the status callback appends to reports.all
    // and a report made during the loop would grow the vector being walked.
    downloads.browserGone();
    // A dead engine tells nothing more; the user presses Cancel on what still shows.
    for (const auto& report : std::vector<browser::DownloadStatus>(reports.all))
        downloads.cancel(report.id);
    drainLoop();

    EXPECT_EQ(desktop.withdrawn, 1);
    for (FakeDownloadStarting* held : {&startSecond, &startThird}) {
        EXPECT_TRUE(held->cancelled);
        EXPECT_EQ(held->deferral_.completions, 1);
    }
    EXPECT_EQ(downloads.running(), 0u);
    // Only the running download ends, once, as failed with the reason the browser stopped; the
    // held ones are never reported as ended.
    ASSERT_EQ(reports.ends(), 1u);
    EXPECT_EQ(reports.all.back().state, browser::DownloadStatus::State::failed);
    EXPECT_EQ(reports.all.back().name, "a.pdf");
    EXPECT_EQ(reports.all.back().reason, "the browser stopped");
    EXPECT_FALSE(running.watched());
    EXPECT_TRUE(filesIn(folder.path()).empty()) << "the placeholder was left behind";
}

// Only a well-formed first display language reaches the engine; anything else leaves it empty, so
// the engine keeps its own.
TEST(WebView2Language, TheEngineTakesTheUsersFirstDisplayLanguageOrKeepsItsOwn)
{
    struct Case {
        const wchar_t* list;  // as GetUserPreferredUILanguages gives it
        const wchar_t* language;
    };
    // Each list is a run of null-terminated names ending in an empty one, and only the first
    // counts. Header syntax, a leading, trailing or doubled dash, or an 11-letter part such as
    // toolongpart gives empty, as do an empty list and a null pointer.
    const Case cases[] = {
        {L"de-CH\0fr-CH\0en-US\0", L"de-CH"},
        {L"zh-Hans-CN\0", L"zh-Hans-CN"},
        {L"fi\0", L"fi"},
        {L"\0", L""},
        {nullptr, L""},
        // Never a header's worth of anything else.
        {L"en-US;q=1, de\0", L""},
        {L"-en\0", L""},
        {L"en--US\0", L""},
        {L"en-\0", L""},
        {L"toolongpart-US\0", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list ? std::string(c.list, c.list + wcslen(c.list)) : "(none)");
        EXPECT_EQ(browser::webview2::firstLanguage(c.list), c.language);
    }

    // The options the engine is started with carry it, and the SDK's version.
    IUnknown* asUnknown = nullptr;
    // The options come with one reference held by the caller, which the final Release must bring
    // to 0.
    ICoreWebView2EnvironmentOptions* options = browser::webview2::makeEnvironmentOptions(L"de-CH");
    ASSERT_EQ(options->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&asUnknown)), S_OK);
    asUnknown->Release();
    // The getters hand out CoTaskMemAlloc strings that the caller frees.
    LPWSTR language = nullptr;
    LPWSTR version = nullptr;
    ASSERT_EQ(options->get_Language(&language), S_OK);
    ASSERT_EQ(options->get_TargetCompatibleBrowserVersion(&version), S_OK);
    EXPECT_STREQ(language, L"de-CH");
    // Checks only that a version string longer than four characters is set.
    EXPECT_GT(wcslen(version), 4u);
    CoTaskMemFree(language);
    CoTaskMemFree(version);
    // 0 here means nothing else kept a reference to the options.
    EXPECT_EQ(options->Release(), 0u);
}

}  // namespace
