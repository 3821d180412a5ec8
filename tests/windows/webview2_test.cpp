// The WebView2 backend's dealings with the engine, against test doubles of the engine's COM
// objects: permission requests answered exactly once through their deferral, and the page's
// navigations and the windows it asks for routed by the link rules.

#include "browser/webview2/link_routing.h"
#include "browser/webview2/permission_requests.h"
#include "support/loop.h"

#include <gtest/gtest.h>

#include <objbase.h>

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
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    ULONG references = 1;
};

class FakeDeferral final : public Double<ICoreWebView2Deferral> {
public:
    HRESULT STDMETHODCALLTYPE Complete() override
    {
        ++completions;
        return S_OK;
    }
    int completions = 0;
};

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
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override
    {
        deferral_.AddRef();
        *deferral = &deferral_;
        return S_OK;
    }

    std::vector<COREWEBVIEW2_PERMISSION_STATE> states;
    const FakeDeferral& deferral() const { return deferral_; }

private:
    COREWEBVIEW2_PERMISSION_KIND kind_;
    std::wstring uri_;
    FakeDeferral deferral_;
};

TEST(WebView2Permissions, EachKindIsAskedAsItsOwnAndTheAnswerGoesBackOnceThroughTheDeferral)
{
    struct Case {
        COREWEBVIEW2_PERMISSION_KIND engineKind;
        PermissionKind kind;
        PermissionDecision decision;
        COREWEBVIEW2_PERMISSION_STATE state;
    };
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
        std::optional<PermissionKind> asked;
        std::string askedAddress;
        tk::Completer<PermissionDecision> answer;
        browser::webview2::answerPermissionRequest(
            &request, [&](const std::string& address, PermissionKind kind, bool) {
                asked = kind;
                askedAddress = address;
                return answer.pending();
            });
        ASSERT_EQ(asked, c.kind);
        EXPECT_EQ(askedAddress, "https://front.test/visit");
        EXPECT_TRUE(request.states.empty()) << "answered before the user";
        EXPECT_EQ(request.deferral().completions, 0);

        answer.complete(c.decision);
        ASSERT_TRUE(runLoopUntil([&] { return request.deferral().completions > 0; }));
        drainLoop();
        EXPECT_EQ(request.states, std::vector<COREWEBVIEW2_PERMISSION_STATE>{c.state});
        EXPECT_EQ(request.deferral().completions, 1);
        EXPECT_EQ(request.references, 1u) << "the request is still held";
    }
}

TEST(WebView2Permissions, AFailedOrMissingAnswerIsTheEnginesDefaultGivenOnce)
{
    FakePermissionRequest failed(COREWEBVIEW2_PERMISSION_KIND_CAMERA, L"https://front.test/");
    browser::webview2::answerPermissionRequest(&failed, [](const std::string&, PermissionKind, bool) {
        return tk::Pending<PermissionDecision>::failed(std::runtime_error("nobody to ask"));
    });
    ASSERT_TRUE(runLoopUntil([&] { return failed.deferral().completions > 0; }));
    drainLoop();
    EXPECT_EQ(failed.states, std::vector<COREWEBVIEW2_PERMISSION_STATE>{COREWEBVIEW2_PERMISSION_STATE_DEFAULT});
    EXPECT_EQ(failed.deferral().completions, 1);

    // Without a handler the engine's default answers at once, with no deferral taken.
    FakePermissionRequest unhandled(COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, L"https://front.test/");
    browser::webview2::answerPermissionRequest(&unhandled, {});
    EXPECT_EQ(unhandled.states, std::vector<COREWEBVIEW2_PERMISSION_STATE>{COREWEBVIEW2_PERMISSION_STATE_DEFAULT});
    EXPECT_EQ(unhandled.deferral().completions, 0);
}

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

TEST(WebView2NewWindows, OnlyWhatTheUserOpensElsewhereLeavesAndNoWindowEverOpens)
{
    struct Case {
        const wchar_t* uri;
        bool byUser;
        bool toDesktop;
    };
    const Case cases[] = {
        {L"https://elsewhere.example/article", true, true},
        {L"https://elsewhere.example/ad", false, false},
        {L"https://front.test/report", true, false},
        {L"mailto:dr@example.org", true, true},
        {L"file:///C:/Windows/win.ini", true, false},
        {L"javascript:alert(1)", true, false},
        // A scheme that starts some program of the computer's would need the user's confirmation,
        // which the Windows window does not ask yet: it stays here.
        {L"ms-msdt:/id PCWDiagnostic", true, false},
        {L"\\\\server\\share\\run.exe", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.uri, c.uri + wcslen(c.uri)));
        FakeNewWindowRequest request(c.uri, c.byUser);
        std::vector<std::string> opened;
        browser::webview2::routeNewWindow(&request, "https://front.test",
                                          [&](const std::string& address) { opened.push_back(address); });
        EXPECT_TRUE(request.handled) << "the engine would open a window of its own";
        EXPECT_FALSE(request.newWindowGiven);
        EXPECT_EQ(opened.size(), c.toDesktop ? 1u : 0u);
    }
}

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

TEST(WebView2Navigations, TheFrontEndAndTheWebLoadWhileFilesPlainHttpAndOtherProgramsNeverReplaceIt)
{
    struct Case {
        const wchar_t* uri;
        bool byUser;
        bool loads;
        bool toDesktop;
    };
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.uri, c.uri + wcslen(c.uri)) + (c.byUser ? " by the user" : " by the page"));
        FakeNavigation navigation(c.uri, c.byUser);
        std::vector<std::string> opened;
        const bool loads = browser::webview2::routeNavigation(
            &navigation, "https://front.test", [&](const std::string& address) { opened.push_back(address); });
        EXPECT_EQ(loads, c.loads);
        EXPECT_EQ(navigation.cancelled, !c.loads);
        EXPECT_EQ(opened.size(), c.toDesktop ? 1u : 0u);
    }
}

}  // namespace
