// The Windows window with a fake browser, under Wine: what it shows (read back from the screen),
// and the permission dialog answered by real clicks and keys.

#include "support/fake_browser_controller.h"
#include "support/loop.h"
#include "windows/support/wine_input.h"
#include "home/permission_question.h"
#include "windows/app_window.h"
#include "windows/download_strip.h"
#include "windows/permission_dialog.h"
#if defined(TAVIMOR_WITH_WEBVIEW2_BACKEND)
#include "browser/webview2/question_dialog.h"
#endif

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tavimor;
using namespace std::chrono_literals;
using browser::PageLoadState;
using browser::PermissionDecision;
using browser::PermissionKind;
using tavimor::testing::FakeBrowserController;
using tavimor::testing::runLoopPollingUntil;
using tavimor::testing::runLoopUntil;

// Reads at most 511 UTF-16 units of the window's text and narrows each one to a char by
// truncation, so only ASCII text comes back unchanged; a window with no text, or a failed call,
// gives an empty string.
std::string textOf(HWND window)
{
    wchar_t buffer[512];
    const int length = GetWindowTextW(window, buffer, 512);
    return std::string(buffer, buffer + length);  // the texts here are ASCII
}

// The colour the screen shows at `point` of `window`'s client area.
COLORREF shownAt(HWND window, POINT point)
{
    // GetPixel below reads the whole screen's DC, so the client point is first moved to screen
    // coordinates; the colour is whatever is actually on screen there, including any window that
    // covers it.
    ClientToScreen(window, &point);
    HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, point.x, point.y);
    // The screen DC from GetDC(nullptr) must be released with the same null window handle.
    ReleaseDC(nullptr, screen);
    return colour;
}

// How many pixels of a row of `window`'s client area (between x from and to) are about `colour`.
int pixelsLike(HWND window, int y, int from, int to, COLORREF colour)
{
    // Every pixel costs one full screen read, so the scanned range is kept to the span the caller
    // needs.
    int count = 0;
    for (int x = from; x < to; ++x) {
        const COLORREF shown = shownAt(window, POINT{x, y});
        // A channel matches when it is within 39 of the target, which lets anti-aliased text edges
        // count: white (255,255,255) matches a shown (220,230,250), whose differences are 35, 25
        // and 5, but not (200,255,255), whose red differs by 55.
        if (std::abs(GetRValue(shown) - GetRValue(colour)) < 40 && std::abs(GetGValue(shown) - GetGValue(colour)) < 40 &&
            std::abs(GetBValue(shown) - GetBValue(colour)) < 40)
            ++count;
    }
    return count;
}

// Returns the strip's vertical scroll range, page and position; when the window has no vertical
// scroll bar the call fails and every field but cbSize is zero, so a wait for nMax == 5 also waits
// for the bar to exist.
SCROLLINFO scrollInfoOf(HWND window)
{
    // Aggregate initialisation sets cbSize and fMask and zeroes the rest, which GetScrollInfo
    // requires before it fills them in.
    SCROLLINFO info{sizeof(info), SIF_ALL};
    if (!GetScrollInfo(window, SB_VERT, &info))
        info = SCROLLINFO{sizeof(info)};
    return info;
}

// The permission dialogs open now, newest first (the order of the windows from the top).
std::vector<HWND> openDialogs()
{
    std::vector<HWND> dialogs;
    // EnumWindows visits top-level windows from the top of the Z order down, so the vector's front
    // is the dialog shown above the others.
    EnumWindows(
        [](HWND window, LPARAM found) -> BOOL {
            wchar_t name[64];
            // Only visible windows of the permission dialog's class count, so a dialog that is
            // hidden or being torn down is left out.
            if (GetClassNameW(window, name, 64) && std::wstring(name) == windows::kPermissionDialogClass &&
                IsWindowVisible(window))
                reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
            // TRUE keeps the enumeration going, so every matching dialog is collected, not only
            // the first.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&dialogs));
    return dialogs;
}

// Collects the texts of the dialog's direct children in their Z order; controls nested inside a
// child are not visited.
std::vector<std::string> textsOf(HWND dialog)
{
    std::vector<std::string> texts;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        texts.push_back(textOf(child));
    return texts;
}

// Each test gets a fresh window over a fake browser whose "initialize" step is held, so every test
// starts on the loading face and moves on only when it calls bringUpBrowser.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Once createBrowser has moved the fake out of `owned`, the window owns it and `fake` is
        // only a view of it, valid while `window` lives.
        auto owned = std::make_unique<FakeBrowserController>();
        fake = owned.get();
        // The hold is set before the window exists, so the browser's start stalls before the
        // window could leave its loading face.
        fake->holdStep("initialize");
        home::HomePageSetup setup{
            .createBrowser = [&owned]() -> std::unique_ptr<browser::BrowserController> { return std::move(owned); },
            .createPrompt = [] { return windows::createPermissionDialog(); },
            .frontendAddress = "https://front.test/",
        };
        // The close callback only raises `closed`, which the stacked-dialogs test waits on after
        // answering the close request.
        window = std::make_unique<windows::AppWindow>(setup, [this] { closed = true; });
        window->show(SW_SHOWNORMAL);
        // Keys sent by pressKeys go to the foreground window, so the new window is brought to the
        // front before any test types.
        SetForegroundWindow(window->handle());
        // A fatal failure here makes gtest skip the test body, so no test runs against a window
        // whose browser never reached its held start.
        ASSERT_TRUE(runLoopUntil([&] { return fake->isHeld("initialize"); }));
    }

    void TearDown() override
    {
        // The window, and with it the fake it owns, is destroyed first; draining the loop
        // afterwards handles the messages the destruction leaves queued.
        window.reset();
        tavimor::testing::drainLoop();
    }

    void bringUpBrowser()
    {
        // Releasing the held step lets the browser's start finish; the wait then ends only once
        // the window shows the browser face.
        fake->release("initialize");
        ASSERT_TRUE(runLoopUntil([&] { return window->shownView().body.face == home::PageFace::browser; }));
    }

    // Asks as the engine would, and keeps the answer when it comes.
    std::shared_ptr<std::optional<PermissionDecision>> request(PermissionKind kind)
    {
        // The answer lives in a shared_ptr because the settle callback may run long after request
        // returns; the test keeps the other reference and polls it.
        auto answer = std::make_shared<std::optional<PermissionDecision>>();
        std::move(fake->permissionHandler()("https://front.test:8443/visit", kind, true))
            .onSettled([answer](tk::Pending<PermissionDecision>& done) {
                // A pending that settles with an error is recorded as `none`, so a failed request
                // still ends the waits on has_value().
                try {
                    *answer = done.take();
                } catch (...) {
                    *answer = PermissionDecision::none;
                }
            });
        return answer;
    }

    void screenshot(const std::string& name)
    {
        // Screenshots are optional: with no folder configured the call does nothing.
        const auto folder = tavimor::testing::screenshotFolder();
        if (folder.empty())
            return;
        // What is due to be painted is painted first: the screen is read while this thread waits,
        // and a control that has not painted yet shows as a black box.
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND shown, LPARAM) {
                // RDW_UPDATENOW with RDW_ALLCHILDREN paints every pending invalid region of each
                // window and its children now, before the screen is read.
                RedrawWindow(shown, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
                return TRUE;
            },
            0);
        // The file is named after the scene, for example "windows-loading.png" inside the folder.
        tavimor::testing::saveScreenshot(folder / (name + ".png"));
    }

    // Raw view of the fake the window owns; set in SetUp before the window takes ownership.
    FakeBrowserController* fake = nullptr;
    std::unique_ptr<windows::AppWindow> window;
    // Set only by the window's close callback.
    bool closed = false;
};

TEST_F(WindowTest, ShowsTheAppBarAndLoadingThenTheBrowserWithTheBarWhileAPageLoads)
{
    HWND handle = window->handle();
    // The window's title is checked as the window text of the top-level handle.
    EXPECT_EQ(textOf(handle), "Tavimor Doctor APP");
    // The loading face: the blue bar with white title text, "Loading...." dark in the middle.
    ASSERT_TRUE(runLoopPollingUntil([&] { return shownAt(handle, POINT{4, 4}) == windows::kPrimaryBlue; }))
        << std::hex << shownAt(handle, POINT{4, 4});
    // Layout constants are in 96-dpi units, so each is scaled by the window's dpi: at 144 dpi,
    // MulDiv(16, 144, 96) is 24 and MulDiv(240, 144, 96) is 360.
    const int dpi = static_cast<int>(GetDpiForWindow(handle));
    const int barMiddle = MulDiv(windows::kAppBarHeight / 2, dpi, 96);
    // More than five near-white pixels on the bar's middle row, between those x positions, count
    // as the title text.
    EXPECT_GT(pixelsLike(handle, barMiddle, MulDiv(16, dpi, 96), MulDiv(240, dpi, 96), RGB(255, 255, 255)), 5)
        << "no white title in the app bar";
    RECT client;
    GetClientRect(handle, &client);
    // The row halfway between the bar's bottom and the client's bottom: with a bar 72 pixels high
    // and a client 600 high, that row is y = 336.
    const int middle = (MulDiv(windows::kAppBarHeight, dpi, 96) + client.bottom) / 2;
    // The scan covers 80 scaled pixels either side of the centre and looks for the dark grey text
    // colour; more than ten such pixels count as the loading text.
    EXPECT_GT(pixelsLike(handle, middle, client.right / 2 - MulDiv(80, dpi, 96), client.right / 2 + MulDiv(80, dpi, 96),
                         RGB(0x1F, 0x1F, 0x1F)),
              10)
        << "no loading text in the middle";
    // While loading, the browser card is hidden.
    EXPECT_FALSE(IsWindowVisible(window->browserCard()));
    screenshot("windows-loading");

    bringUpBrowser();
    // A loading state from the fake must make the thin progress bar appear over the now visible
    // browser card.
    fake->loadingState().emit(PageLoadState::loading);
    ASSERT_TRUE(runLoopUntil([&] { return IsWindowVisible(window->progressBar()) != FALSE; }));
    EXPECT_TRUE(IsWindowVisible(window->browserCard()));
    RECT bar;
    GetWindowRect(window->progressBar(), &bar);
    // The bar's height is compared in physical pixels against kProgressHeight scaled by the dpi.
    EXPECT_EQ(bar.bottom - bar.top, MulDiv(windows::kProgressHeight, dpi, 96)) << "the bar is thin";
    screenshot("windows-browser-loading");

    // A completed navigation must hide the progress bar again.
    fake->loadingState().emit(PageLoadState::navigationCompleted);
    EXPECT_TRUE(runLoopUntil([&] { return !IsWindowVisible(window->progressBar()); }));
}

TEST_F(WindowTest, ThePermissionDialogAsksWithTheTextsAndAnswersDenyAllowAndDismissByClicksAndKeys)
{
    bringUpBrowser();
    struct Case {
        const char* name;
        PermissionKind kind;
        PermissionDecision expected;
    };
    // Each case asks for a different kind and answers it a different way: a click on Deny, a click
    // on Allow, or the Escape key, which answers `none`.
    for (const Case& c : {Case{"Deny", PermissionKind::camera, PermissionDecision::deny},
                          Case{"Allow", PermissionKind::microphone, PermissionDecision::allow},
                          Case{"Escape", PermissionKind::notifications, PermissionDecision::none}}) {
        SCOPED_TRACE(c.name);
        auto answer = request(c.kind);
        // Exactly one dialog must be up; the previous case's dialog must already be gone, which
        // its own last checks make sure of.
        ASSERT_TRUE(runLoopUntil([] { return openDialogs().size() == 1; }));
        HWND dialog = openDialogs().front();
        EXPECT_EQ(textOf(dialog), "WebView permission requested");
        const std::vector<std::string> texts = textsOf(dialog);
        // The question quotes the kind's qualified name, as browser::qualifiedName gives it.
        const std::string question = "WebView has requested permission '" +
                                     std::string(browser::qualifiedName(c.kind)) + "'";
        EXPECT_NE(std::find(texts.begin(), texts.end(), question), texts.end());
        // The origin line names only scheme, host and port of the request's address, not its path.
        EXPECT_NE(std::find(texts.begin(), texts.end(),
                            "Requested by https://front.test:8443 or by content embedded in that page"),
                  texts.end());
        HWND deny = GetDlgItem(dialog, windows::kDenyButtonId);
        HWND allow = GetDlgItem(dialog, windows::kAllowButtonId);
        EXPECT_EQ(textOf(deny), "Deny");
        EXPECT_EQ(textOf(allow), "Allow");
        RECT denyRect, allowRect;
        GetWindowRect(deny, &denyRect);
        GetWindowRect(allow, &allowRect);
        // Compared in screen x, so Deny must stand to the left of Allow.
        EXPECT_LT(denyRect.left, allowRect.left) << "Deny, then Allow";
        // While a dialog asks, its owner window is disabled and takes neither clicks nor keys.
        EXPECT_FALSE(IsWindowEnabled(window->handle())) << "the window takes no input while it asks";

        if (c.expected == PermissionDecision::allow) {
            // Allow holds from its dialog's appearance until a while after it was first drawn.
            const auto appeared = std::chrono::steady_clock::now();
            // Allow starts disabled, so a click already on its way to that spot cannot allow.
            EXPECT_FALSE(IsWindowEnabled(allow)) << "Allow ready at once";
            screenshot("windows-permission-dialog");
            // The wait is capped at five seconds, and the elapsed time since `appeared` must then
            // be at least the hold.
            ASSERT_TRUE(runLoopUntil([&] { return IsWindowEnabled(allow) != FALSE; }, 5s));
            EXPECT_GE(std::chrono::steady_clock::now() - appeared, home::kAllowHold);
            ASSERT_TRUE(tavimor::testing::clickOn(allow));
        } else if (c.expected == PermissionDecision::deny) {
            ASSERT_TRUE(tavimor::testing::clickOn(deny));
        } else {
            // Escape is sent as a real key press to the focused dialog.
            ASSERT_TRUE(tavimor::testing::pressKeys("Escape"));
        }
        // The answer comes back through the settle callback set up in request.
        ASSERT_TRUE(runLoopUntil([&] { return answer->has_value(); }));
        EXPECT_EQ(**answer, c.expected);
        // After each answer the dialog must close and the main window take input again, so the
        // next case starts from one window and no dialog.
        EXPECT_TRUE(runLoopUntil([] { return openDialogs().empty(); }));
        EXPECT_TRUE(IsWindowEnabled(window->handle()));
    }
}

// A page can have the person click again and again where "Allow" is about to appear: every press
// on the dialog starts its hold again, so no click of such a stream allows, and one after a quiet
// hold does.
TEST_F(WindowTest, AStreamOfClicksOnAllowNeverAllowsAndAClickAfterAQuietHoldDoes)
{
    // The browser must be up before a permission can be asked.
    bringUpBrowser();
    auto answer = request(PermissionKind::microphone);
    ASSERT_TRUE(runLoopUntil([] { return openDialogs().size() == 1; }));
    HWND allow = GetDlgItem(openDialogs().front(), windows::kAllowButtonId);
    // From the dialog's appearance until well past its first hold.
    ASSERT_TRUE(tavimor::testing::clickRepeatedly(allow, 16, 170ms));
    // GetTickCount is the clock that stamps input messages, so the quiet hold below is measured on
    // the same clock as the clicks.
    const DWORD streamEnded = GetTickCount();
    // Draining the loop handles every click still queued before the answer is checked.
    tavimor::testing::drainLoop();
    // If any click of the stream had allowed, the answer would already be set.
    ASSERT_FALSE(answer->has_value()) << "a click of the stream allowed";
    // Allow must be enabled by the stream's end; otherwise the stream ended inside the first hold
    // and never clicked an enabled button.
    EXPECT_TRUE(IsWindowEnabled(allow)) << "the stream ended within the first hold: it proves nothing";

    // The message clock, which stamps the clicks, a hold past the stream's last click.
    ASSERT_TRUE(runLoopPollingUntil(
        [&] { return GetTickCount() - streamEnded >= static_cast<DWORD>(home::kAllowHold.count()) + 100; }, 5s));
    // Waiting alone must not answer: only a click does.
    EXPECT_FALSE(answer->has_value());
    ASSERT_TRUE(tavimor::testing::clickOn(allow));
    ASSERT_TRUE(runLoopUntil([&] { return answer->has_value(); }));
    EXPECT_EQ(**answer, PermissionDecision::allow);
    EXPECT_TRUE(runLoopUntil([] { return openDialogs().empty(); }));
}

// Two requests in a row must open two dialogs, the newer on top.
TEST_F(WindowTest, EachRequestGetsItsOwnDialogStackedAndTheUncoveredOneHoldsAllowAgain)
{
    bringUpBrowser();
    auto first = request(PermissionKind::camera);
    auto second = request(PermissionKind::geoLocation);
    ASSERT_TRUE(runLoopUntil([] { return openDialogs().size() == 2; }));
    // openDialogs lists from the top down, so the front is the upper dialog and the back the lower
    // one.
    HWND top = openDialogs().front();
    HWND below = openDialogs().back();
    const auto topTexts = textsOf(top);
    // The top dialog must ask about the second request's kind.
    EXPECT_NE(std::find(topTexts.begin(), topTexts.end(), "WebView has requested permission 'PermissionKind.geoLocation'"),
              topTexts.end())
        << "the newest request's dialog is on top";
    // The lower dialog's hold passes while the top one shows.
    HWND belowAllow = GetDlgItem(below, windows::kAllowButtonId);
    // Once the top dialog's Allow is enabled, the lower dialog's hold has also had time to pass
    // beneath it.
    ASSERT_TRUE(runLoopUntil([&] { return IsWindowEnabled(GetDlgItem(top, windows::kAllowButtonId)) != FALSE; }, 5s));

    // Denying the top dialog answers only the second request.
    ASSERT_TRUE(tavimor::testing::clickOn(GetDlgItem(top, windows::kDenyButtonId)));
    ASSERT_TRUE(runLoopUntil([&] { return second->has_value(); }));
    EXPECT_EQ(**second, PermissionDecision::deny) << "the newest is on top";
    EXPECT_FALSE(first->has_value()) << "one answer per dialog";
    // The lower dialog is then the only one left.
    ASSERT_TRUE(runLoopUntil([] { return openDialogs().size() == 1; }));
    // The dialog that comes back on top starts its hold again, so Allow is disabled once more.
    EXPECT_FALSE(IsWindowEnabled(belowAllow)) << "uncovered: Allow holds again";

    // Closing the window answers what is still open with `none`.
    PostMessageW(window->handle(), WM_CLOSE, 0, 0);
    // The close request waits in the fake until the test answers it, and exactly one must be
    // waiting.
    ASSERT_TRUE(runLoopUntil([&] { return fake->waitingCloseRequests() == 1; }));
    // Answering true lets the close go on, which runs the close callback and sets `closed`.
    fake->answerCloseRequests(true);
    ASSERT_TRUE(runLoopUntil([&] { return closed; }));
    // The dialog still open when the window closed is answered `none`.
    ASSERT_TRUE(runLoopUntil([&] { return first->has_value(); }));
    EXPECT_EQ(**first, PermissionDecision::none);
}

TEST_F(WindowTest, TheBrowsersKeysReachItAndF11GivesTheWholeScreen)
{
    bringUpBrowser();
    // Keys go to the foreground window, so the test waits for the window to be in front before
    // typing.
    ASSERT_TRUE(runLoopUntil([&] { return GetForegroundWindow() == window->handle(); }, 5s));
    // F5 and Ctrl+Plus must reach the browser as a reload and a zoom in, recorded by the fake by
    // call name.
    ASSERT_TRUE(tavimor::testing::pressKeys("F5"));
    ASSERT_TRUE(tavimor::testing::pressKeys("ctrl+plus"));
    // Only zoomIn, the later key, is waited for; reload must be in the record by then.
    ASSERT_TRUE(runLoopUntil([&] {
        const auto& calls = fake->record().calls;
        return std::find(calls.begin(), calls.end(), "zoomIn") != calls.end();
    }));
    const auto& calls = fake->record().calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "reload"), calls.end());

    // F11 toggles full screen in the shown view; pressing it a second time turns it off.
    ASSERT_TRUE(tavimor::testing::pressKeys("F11"));
    ASSERT_TRUE(runLoopUntil([&] { return window->shownView().fullScreen; }));
    ASSERT_TRUE(tavimor::testing::pressKeys("F11"));
    EXPECT_TRUE(runLoopUntil([&] { return !window->shownView().fullScreen; }));
}

TEST_F(WindowTest, AStripBelowTheBrowserTellsWhatBecameOfEachDownloadAndItsButtonsWork)
{
    using State = browser::DownloadStatus::State;
    bringUpBrowser();
    // The strip is owned by the window; this reference stays valid for the whole test.
    const windows::DownloadStrip& strip = window->downloadStrip();
    HWND card = window->browserCard();
    RECT fullCard;
    // The card's rectangle before any download, to compare against once the strip has come and
    // gone.
    GetWindowRect(card, &fullCard);
    // With no download and no notice the strip is hidden.
    EXPECT_FALSE(IsWindowVisible(strip.handle())) << "nothing to say yet";

    // Builds a status the way the browser would report it; progress defaults to -1 and the reason
    // to empty, and a repeated id updates that download's line.
    const auto report = [&](std::uint64_t id, State state, const std::string& name, double progress = -1,
                            const std::string& reason = "") {
        browser::DownloadStatus status;
        status.id = id;
        status.state = state;
        status.name = name;
        status.progress = progress;
        status.reason = reason;
        fake->downloads().emit(status);
    };
    // A progress of 0.4 is shown as "(40%)".
    report(7, State::running, "report.pdf", 0.4);
    ASSERT_TRUE(runLoopUntil([&] { return IsWindowVisible(strip.handle()) != FALSE; }));
    EXPECT_EQ(strip.lines(), std::vector<std::string>{"Downloading report.pdf (40%)"});
    // Below the page, not over it.
    RECT cardNow, stripRect;
    GetWindowRect(card, &cardNow);
    GetWindowRect(strip.handle(), &stripRect);
    EXPECT_LE(cardNow.bottom, stripRect.top);
    EXPECT_LT(cardNow.bottom, fullCard.bottom);

    // Cancel shows while a download runs.
    HWND cancel = GetDlgItem(strip.handle(), windows::kDownloadCancelId);
    ASSERT_TRUE(IsWindowVisible(cancel));
    // A click on Cancel asks the browser to cancel; the recorded call name proves it was passed
    // on.
    ASSERT_TRUE(tavimor::testing::clickOn(cancel));
    ASSERT_TRUE(runLoopUntil([&] {
        const auto& calls = fake->record().calls;
        return std::find(calls.begin(), calls.end(), "cancelDownload") != calls.end();
    }));
    // The fake does not report the cancel by itself, so the test reports it; id 7 again replaces
    // its line rather than adding one.
    report(7, State::cancelled, "report.pdf");
    // Three ids give three lines: one cancelled, one saved at full progress, one failed with its
    // reason.
    report(8, State::saved, "report (1).pdf", 1.0);
    report(9, State::failed, "scan.dcm", -1, "the disk is full");
    ASSERT_TRUE(runLoopUntil([&] { return strip.lines().size() == 3; }));
    EXPECT_EQ(strip.lines(), (std::vector<std::string>{"Cancelled report.pdf", "Saved report (1).pdf",
                                                       "scan.dcm was not saved: the disk is full"}));
    // With nothing left running, Cancel hides.
    EXPECT_TRUE(runLoopUntil([&] { return !IsWindowVisible(cancel); })) << "nothing runs that could be cancelled";
    screenshot("windows-downloads");

    // The downloads' Dismiss takes every line away, hides the strip and gives the card its whole
    // height back.
    HWND dismiss = GetDlgItem(strip.handle(), windows::kDownloadDismissId);
    ASSERT_TRUE(IsWindowVisible(dismiss));
    ASSERT_TRUE(tavimor::testing::clickOn(dismiss));
    ASSERT_TRUE(runLoopUntil([&] { return !IsWindowVisible(strip.handle()); }));
    EXPECT_TRUE(strip.lines().empty());
    GetWindowRect(card, &cardNow);
    EXPECT_EQ(cardNow.bottom, fullCard.bottom) << "the page has its whole place again";
}

// More lines than the strip keeps: the oldest saved, cancelled and notice lines make room; a
// download still running and one that failed keep theirs, however many there are.
TEST_F(WindowTest, WhenTheStripIsFullOnlyLinesTheUserNoLongerNeedsGo)
{
    using State = browser::DownloadStatus::State;
    bringUpBrowser();
    const windows::DownloadStrip& strip = window->downloadStrip();
    // Saved downloads report full progress and the others 0.5, shown as "(50%)"; only failed ones
    // carry a reason.
    const auto report = [&](std::uint64_t id, State state, const std::string& name) {
        browser::DownloadStatus status;
        status.id = id;
        status.state = state;
        status.name = name;
        status.progress = state == State::saved ? 1.0 : 0.5;
        status.reason = state == State::failed ? "the disk is full" : "";
        fake->downloads().emit(status);
    };
    report(1, State::saved, "a.pdf");
    // A notice is taken as key, text and an address to open, empty here.
    fake->notices().emit({"stopped", "The page tried to open a zoommtg: link in another program; it was stopped.", {}});
    report(2, State::running, "b.pdf");
    report(3, State::failed, "c.pdf");
    report(4, State::cancelled, "d.pdf");
    report(5, State::running, "e.pdf");
    report(6, State::running, "f.pdf");
    // Of the seven entries, the three that can go leave, oldest first: saved a.pdf, the notice and
    // cancelled d.pdf, leaving four.
    ASSERT_TRUE(runLoopUntil([&] { return strip.lines().size() == windows::DownloadStrip::kMostLines; }));
    EXPECT_EQ(strip.lines(), (std::vector<std::string>{"Downloading b.pdf (50%)", "c.pdf was not saved: the disk is full",
                                                       "Downloading e.pdf (50%)", "Downloading f.pdf (50%)"}));

    // Two more running: nothing left to spare, so every line stays, and the strip scrolls rather
    // than take more of the page.
    HWND card = window->browserCard();
    // Sizes before the two extra running downloads, to show that the strip scrolls instead of
    // growing.
    RECT before, stripBefore;
    GetWindowRect(card, &before);
    GetWindowRect(strip.handle(), &stripBefore);
    report(7, State::running, "g.pdf");
    report(8, State::running, "h.pdf");
    // With nothing droppable all six lines stay, beyond kMostLines.
    ASSERT_TRUE(runLoopUntil([&] { return strip.lines().size() == 6; }));
    EXPECT_EQ(strip.lines().front(), "Downloading b.pdf (50%)");
    EXPECT_EQ(strip.lines().back(), "Downloading h.pdf (50%)");
    // nMax 5 means six lines, numbered 0 to 5, in the scroll range.
    ASSERT_TRUE(runLoopUntil([&] { return scrollInfoOf(strip.handle()).nMax == 5; }));
    RECT cardNow, stripRect;
    GetWindowRect(card, &cardNow);
    GetWindowRect(strip.handle(), &stripRect);
    EXPECT_EQ(cardNow.bottom, before.bottom) << "the page keeps its place";
    // The strip stays as tall as before, and the card keeps the bottom it had with four lines.
    EXPECT_EQ(stripRect.bottom - stripRect.top, stripBefore.bottom - stripBefore.top) << "four lines high still";
    EXPECT_LE(cardNow.bottom, stripRect.top) << "below the page, not over it";
    screenshot("windows-strip-full");
}

// A failure and five running downloads: six lines the strip may not drop, of which it shows four.
// The failure's line, the first, is the one with the downloads' Cancel and Dismiss, painted red.
class FullStripTest : public WindowTest {
protected:
    // The red the strip is expected to paint a failed download's line in; pixelsLike matches it
    // within its usual tolerance.
    static constexpr COLORREF kFailureRed = RGB(0xB0, 0x00, 0x20);

    // Brings up the browser, fills the strip to four lines and records its size and the card's,
    // then adds two more running downloads, so the six lines can no longer all be shown.
    void fill()
    {
        using State = browser::DownloadStatus::State;
        bringUpBrowser();
        const auto report = [&](std::uint64_t id, State state, const std::string& name) {
            browser::DownloadStatus status;
            status.id = id;
            status.state = state;
            status.name = name;
            status.progress = 0.5;
            status.reason = state == State::failed ? "the disk is full" : "";
            fake->downloads().emit(status);
        };
        report(1, State::failed, "a.pdf");
        for (std::uint64_t id = 2; id <= 4; ++id)
            report(id, State::running, std::string(1, static_cast<char>('a' + id - 1)) + ".pdf");
        ASSERT_TRUE(runLoopUntil([&] { return window->downloadStrip().lines().size() == 4; }));
        // The strip's and the card's rectangles at four lines, compared later with six lines.
        GetWindowRect(strip(), &fourLines);
        GetWindowRect(window->browserCard(), &cardWithFourLines);
        report(5, State::running, "e.pdf");
        report(6, State::running, "f.pdf");
        // Six undroppable lines: one failure and five running downloads.
        ASSERT_TRUE(runLoopUntil([&] { return window->downloadStrip().lines().size() == 6; }));
        cancel = GetDlgItem(strip(), windows::kDownloadCancelId);
        dismiss = GetDlgItem(strip(), windows::kDownloadDismissId);
        // Both buttons exist and are visible windows, though the strip may have scrolled them out
        // of its client area.
        ASSERT_TRUE(IsWindowVisible(cancel) && IsWindowVisible(dismiss));
    }

    // The strip's window handle, looked up from the window each time.
    HWND strip() const { return window->downloadStrip().handle(); }

    // Whether `control` lies wholly inside the strip's client area, or wholly outside it (the strip
    // clips its buttons).
    bool inSight(HWND control) const { return placeOf(control) == Place::inside; }
    bool outOfSight(HWND control) const { return placeOf(control) == Place::outside; }

    // How many pixels of the failure's red the strip's text shows on the row through the middle of
    // `control`.
    int redBeside(HWND control) const
    {
        RECT rect;
        GetWindowRect(control, &rect);
        // MapWindowPoints with a count of 2 treats the RECT as its two corner points and maps both
        // from screen to strip client coordinates.
        MapWindowPoints(nullptr, strip(), reinterpret_cast<POINT*>(&rect), 2);
        // Scans the control's middle row from the strip's left edge up to the control's left edge,
        // where that line's text is painted.
        return pixelsLike(strip(), (rect.top + rect.bottom) / 2, 0, rect.left, kFailureRed);
    }

    // The same over the middle of each line the strip shows.
    int redOnShownLines() const
    {
        RECT client;
        GetClientRect(strip(), &client);
        // Lines are taken as 24 pixels high at 96 dpi, scaled to the strip's dpi.
        const int line = MulDiv(24, GetDpiForWindow(strip()), 96);
        int count = 0;
        // Samples each line three quarters of the way down, over the left half of the client: at
        // 96 dpi, rows 18, 42, 66 and 90 of a client 96 high.
        for (int middle = client.top + line / 2 + line / 4; middle < client.bottom; middle += line)
            count += pixelsLike(strip(), middle, 0, client.right / 2, kFailureRed);
        return count;
    }

    // Filled by fill() at four lines; zero until then.
    RECT fourLines{};
    RECT cardWithFourLines{};
    // The downloads' Cancel and Dismiss, looked up in the strip by fill().
    HWND cancel = nullptr;
    HWND dismiss = nullptr;

private:
    enum class Place { inside, outside, across };
    // Maps the control's rectangle into the strip's client coordinates and compares its top and
    // bottom with the client's; horizontal position is not looked at.
    Place placeOf(HWND control) const
    {
        RECT client, rect;
        GetClientRect(strip(), &client);
        GetWindowRect(control, &rect);
        MapWindowPoints(nullptr, strip(), reinterpret_cast<POINT*>(&rect), 2);
        if (rect.top >= client.top && rect.bottom <= client.bottom)
            return Place::inside;
        if (rect.bottom <= client.top || rect.top >= client.bottom)
            return Place::outside;
        return Place::across;
    }
};

TEST_F(FullStripTest, ShowsFourLinesWithAScrollBarAndTheWheelBringsTheFirstLineAndItsButtonsBack)
{
    // ASSERT_NO_FATAL_FAILURE stops the test when an assertion inside fill() failed.
    ASSERT_NO_FATAL_FAILURE(fill());
    // The newest line came into view: the first, with the buttons, is scrolled away.
    const SCROLLINFO scrolled = scrollInfoOf(strip());
    // Range 0 to 5 with a page of 4: the largest position is 5 − 4 + 1 = 2, so a position of 2
    // means the newest line is in view at the bottom.
    EXPECT_EQ(scrolled.nMax, 5);
    EXPECT_EQ(scrolled.nPage, 4u);
    EXPECT_EQ(scrolled.nPos, 2);
    // The window style shows the vertical scroll bar.
    EXPECT_TRUE(GetWindowLongPtrW(strip(), GWL_STYLE) & WS_VSCROLL);
    RECT now, card;
    GetWindowRect(strip(), &now);
    GetWindowRect(window->browserCard(), &card);
    EXPECT_EQ(now.bottom - now.top, fourLines.bottom - fourLines.top) << "four lines high, not six";
    EXPECT_EQ(card.bottom, cardWithFourLines.bottom) << "the page keeps its place";
    EXPECT_TRUE(outOfSight(cancel));
    EXPECT_TRUE(outOfSight(dismiss));
    // UpdateWindow paints what is pending before the pixels are read.
    UpdateWindow(strip());
    EXPECT_EQ(redOnShownLines(), 0) << "the failure's line is scrolled away";

    // A real turn of the wheel over the strip's text.
    RECT client;
    GetClientRect(strip(), &client);
    // One notch of the wheel, over the left quarter of the strip's text at mid height, must scroll
    // back to the top, from position 2 to 0.
    ASSERT_TRUE(tavimor::testing::turnWheelAt(strip(), POINT{client.right / 4, client.bottom / 2}, 1));
    ASSERT_TRUE(runLoopUntil([&] { return scrollInfoOf(strip()).nPos == 0; }));
    EXPECT_TRUE(inSight(cancel));
    EXPECT_TRUE(inSight(dismiss));
    // The failure's red text is painted on the buttons' row: they moved with their line.
    EXPECT_TRUE(runLoopUntil([&] { return redBeside(cancel) > 5; }));
    screenshot("windows-strip-scrolled");

    // A click on Cancel, now in sight, stops every running download, the newest (sixth line) too.
    ASSERT_TRUE(tavimor::testing::clickOn(cancel));
    ASSERT_TRUE(runLoopUntil([&] {
        const auto& calls = fake->record().calls;
        return std::count(calls.begin(), calls.end(), "cancelDownload") == 5;
    }));
}

TEST_F(FullStripTest, TheScrollBarScrollsAndAButtonThatGetsTheFocusOutOfSightComesIntoView)
{
    // Each check here starts from the strip scrolled to its newest line, as fill() leaves it.
    ASSERT_NO_FATAL_FAILURE(fill());
    ASSERT_TRUE(outOfSight(cancel));
    // Focus given to a button out of sight brings its line into view.
    SetFocus(cancel);
    ASSERT_TRUE(runLoopUntil([&] { return scrollInfoOf(strip()).nPos == 0; }));
    EXPECT_TRUE(inSight(cancel));
    EXPECT_TRUE(runLoopUntil([&] { return redBeside(cancel) > 5; }));

    // Real clicks on the scroll bar's lower arrow take the buttons away again; Cancel keeps the focus.
    SCROLLBARINFO bar{sizeof(bar)};
    // The scroll bar's rectangle comes in screen coordinates and covers both arrows.
    ASSERT_TRUE(GetScrollBarInfo(strip(), OBJID_VSCROLL, &bar));
    // The arrow's height at the strip's dpi locates the lower arrow's centre half an arrow above
    // the bar's bottom.
    const int arrow = GetSystemMetricsForDpi(SM_CYVSCROLL, GetDpiForWindow(strip()));
    POINT downArrow{(bar.rcScrollBar.left + bar.rcScrollBar.right) / 2, bar.rcScrollBar.bottom - arrow / 2};
    // clickAt is given the point relative to the strip's client area; the point lies in the scroll
    // bar, outside the client rectangle.
    ScreenToClient(strip(), &downArrow);
    // Each click on the lower arrow moves one line: 0 to 1, then 1 to 2.
    for (int position : {1, 2}) {
        ASSERT_TRUE(tavimor::testing::clickAt(strip(), downArrow));
        ASSERT_TRUE(runLoopUntil([&] { return scrollInfoOf(strip()).nPos == position; }));
    }
    EXPECT_TRUE(outOfSight(cancel));
    EXPECT_TRUE(outOfSight(dismiss));
    // Scrolling with the bar does not take the focus from Cancel.
    EXPECT_EQ(GetFocus(), cancel);

    // Tab moves to Dismiss, out of sight, and brings it in; Shift+Tab goes back to Cancel.
    ASSERT_TRUE(tavimor::testing::pressKeys("Tab"));
    ASSERT_TRUE(runLoopUntil([&] { return GetFocus() == dismiss; }));
    EXPECT_EQ(scrollInfoOf(strip()).nPos, 0);
    EXPECT_TRUE(inSight(dismiss));
    EXPECT_TRUE(runLoopUntil([&] { return redBeside(dismiss) > 5; }));
    // Shift+Tab goes back to Cancel, which is in view at position 0.
    ASSERT_TRUE(tavimor::testing::pressKeys("shift+Tab"));
    ASSERT_TRUE(runLoopUntil([&] { return GetFocus() == cancel; }));
    EXPECT_TRUE(inSight(cancel));
}

TEST_F(WindowTest, TheBrowsersNoticesAreLinesOfTheStripWithOpenHereAndTheirOwnDismiss)
{
    bringUpBrowser();
    const windows::DownloadStrip& strip = window->downloadStrip();
    HWND card = window->browserCard();
    RECT fullCard;
    GetWindowRect(card, &fullCard);
    // Counts the fake's recorded calls with exactly this name, arguments included.
    const auto loads = [&](const std::string& call) {
        const auto& calls = fake->record().calls;
        return std::count(calls.begin(), calls.end(), call);
    };

    // A notice is given as key, text and an address that "Open here" would load; empty means no
    // such button.
    fake->notices().emit({"stopped", "The page tried to open a zoommtg: link in another program; it was stopped.", {}});
    ASSERT_TRUE(runLoopUntil([&] { return IsWindowVisible(strip.handle()) != FALSE; }));
    // A later notice of the same kind takes its line.
    fake->notices().emit({"stopped", "The page tried to open 3 links in other programs; they were stopped.", {}});
    // The shown text and the address to load differ: the address carries "?id=7", which the line
    // does not show.
    fake->notices().emit({"window", "The page tried to open a window: https://other.test/report", "https://other.test/report?id=7"});
    ASSERT_TRUE(runLoopUntil([&] { return strip.lines().size() == 2; }));
    EXPECT_EQ(strip.lines(), (std::vector<std::string>{"The page tried to open 3 links in other programs; they were stopped.",
                                                       "The page tried to open a window: https://other.test/report"}));
    // A notice with no address gets no "Open here", which the strip reports as nullptr.
    EXPECT_EQ(strip.noticeOpenHereButton("stopped"), nullptr) << "nothing to open for a stopped link";
    HWND openHere = strip.noticeOpenHereButton("window");
    ASSERT_NE(openHere, nullptr);
    EXPECT_EQ(textOf(openHere), "Open here");
    EXPECT_TRUE(IsWindowVisible(openHere));
    // Every notice, with an address or without, has its own Dismiss.
    for (const char* key : {"stopped", "window"}) {
        HWND dismiss = strip.noticeDismissButton(key);
        ASSERT_NE(dismiss, nullptr) << key;
        EXPECT_EQ(textOf(dismiss), "Dismiss") << key;
        EXPECT_TRUE(IsWindowVisible(dismiss)) << key;
    }
    // With no download in the strip, the downloads' Dismiss is hidden.
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(strip.handle(), windows::kDownloadDismissId))) << "no download to dismiss";
    RECT cardNow, stripRect;
    GetWindowRect(card, &cardNow);
    GetWindowRect(strip.handle(), &stripRect);
    EXPECT_LE(cardNow.bottom, stripRect.top) << "below the page, not over it";
    screenshot("windows-notices");

    // "Open here" loads the address in the window, once, and its line goes.
    ASSERT_TRUE(tavimor::testing::clickOn(openHere));
    ASSERT_TRUE(runLoopUntil([&] { return loads("loadUrl(https://other.test/report?id=7)") == 1; }));
    ASSERT_TRUE(runLoopUntil([&] { return strip.lines().size() == 1; }));
    EXPECT_EQ(strip.noticeDismissButton("window"), nullptr);

    // Dismiss takes the other away, and the page has its whole place again.
    ASSERT_TRUE(tavimor::testing::clickOn(strip.noticeDismissButton("stopped")));
    ASSERT_TRUE(runLoopUntil([&] { return !IsWindowVisible(strip.handle()); }));
    EXPECT_TRUE(strip.lines().empty());
    GetWindowRect(card, &cardNow);
    EXPECT_EQ(cardNow.bottom, fullCard.bottom);
    // Draining the loop makes sure no second load is still queued before the count is checked.
    tavimor::testing::drainLoop();
    EXPECT_EQ(loads("loadUrl(https://other.test/report?id=7)"), 1) << "loaded once";

    // A notice beside a download: each keeps its own buttons, and the downloads' Dismiss leaves it.
    browser::DownloadStatus saved;
    saved.id = 3;
    saved.state = browser::DownloadStatus::State::saved;
    saved.name = "report.pdf";
    fake->downloads().emit(saved);
    fake->notices().emit({"no-program:zoommtg", "No program on this computer opens zoommtg: links", {}});
    ASSERT_TRUE(runLoopUntil([&] { return strip.lines().size() == 2; }));
    HWND downloadsDismiss = GetDlgItem(strip.handle(), windows::kDownloadDismissId);
    ASSERT_TRUE(runLoopUntil([&] { return IsWindowVisible(downloadsDismiss) != FALSE; }));
    ASSERT_TRUE(tavimor::testing::clickOn(downloadsDismiss));
    ASSERT_TRUE(runLoopUntil([&] { return strip.lines().size() == 1; }));
    EXPECT_EQ(strip.lines(), std::vector<std::string>{"No program on this computer opens zoommtg: links"});
}

TEST_F(WindowTest, BackToTheServiceShowsOnlyWhileAnotherSiteDoesAndLoadsTheServiceByClickAndAltHome)
{
    bringUpBrowser();
    // The button is a child of the window, shown only while a foreign origin is reported.
    HWND back = window->backToServiceButton();
    ASSERT_TRUE(runLoopUntil([&] { return GetForegroundWindow() == window->handle(); }, 5s));
    // Counts the fake's recorded calls with exactly this name.
    const auto count = [&](const std::string& call) {
        const auto& calls = fake->record().calls;
        return std::count(calls.begin(), calls.end(), call);
    };
    EXPECT_FALSE(IsWindowVisible(back)) << "on the service's own page";
    // Alt+Home is the page's while the button is not there: the F5 after it arrives, Alt+Home did nothing.
    ASSERT_TRUE(tavimor::testing::pressKeys("alt+Home"));
    ASSERT_TRUE(tavimor::testing::pressKeys("F5"));
    ASSERT_TRUE(runLoopUntil([&] { return count("reload") == 1; }));
    EXPECT_EQ(count("loadFrontEnd"), 0);

    // A non-empty origin from the fake stands for the page being on another site, and shows the
    // button.
    fake->foreignOrigin().emit("https://sign-in.test");
    ASSERT_TRUE(runLoopUntil([&] { return IsWindowVisible(back) != FALSE; }));
    EXPECT_EQ(textOf(back), "Back to the service");
    wchar_t tip[128] = {};
    TOOLINFOW tool{};
    // The tooltip is asked for the tool registered on the window with the button's handle as its
    // id; cbSize uses the V2 size of TOOLINFOW.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = window->handle();
    tool.uId = reinterpret_cast<UINT_PTR>(back);
    tool.lpszText = tip;
    // TTM_GETTEXTW copies the tool's text into `tip`, at most 128 characters as wParam says.
    SendMessageW(window->backToServiceTooltip(), TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&tool));
    EXPECT_EQ(std::wstring(tip), L"Load the service again (Alt+Home)");
    // At the app bar's end.
    RECT bar, button;
    GetClientRect(window->handle(), &bar);
    GetWindowRect(back, &button);
    // The button's screen rectangle is mapped into the window's client coordinates, so it compares
    // with the client rectangle.
    MapWindowPoints(nullptr, window->handle(), reinterpret_cast<POINT*>(&button), 2);
    EXPECT_GT(button.left, bar.right / 2);
    // The button lies in the right half and does not reach below the app bar's scaled height.
    EXPECT_LE(button.bottom, MulDiv(windows::kAppBarHeight, static_cast<int>(GetDpiForWindow(window->handle())), 96));
    screenshot("windows-back-to-the-service");

    // A click loads the service's front end once; the foreground is then checked again so Alt+Home
    // goes to the window.
    ASSERT_TRUE(tavimor::testing::clickOn(back));
    ASSERT_TRUE(runLoopUntil([&] { return count("loadFrontEnd") == 1; }));
    ASSERT_TRUE(runLoopUntil([&] { return GetForegroundWindow() == window->handle(); }, 5s));
    ASSERT_TRUE(tavimor::testing::pressKeys("alt+Home"));
    ASSERT_TRUE(runLoopUntil([&] { return count("loadFrontEnd") == 2; }));

    // Full screen shows no app bar, and no button.
    ASSERT_TRUE(tavimor::testing::pressKeys("F11"));
    ASSERT_TRUE(runLoopUntil([&] { return window->shownView().fullScreen; }));
    EXPECT_FALSE(IsWindowVisible(back));
    ASSERT_TRUE(tavimor::testing::pressKeys("F11"));
    ASSERT_TRUE(runLoopUntil([&] { return IsWindowVisible(back) != FALSE; }));

    // Back on the service: gone again.
    fake->foreignOrigin().emit("");
    ASSERT_TRUE(runLoopUntil([&] { return !IsWindowVisible(back); }));
}

#ifdef TAVIMOR_PROGRAM_PATH
// The program itself, started as a person starts it; its process handle is closed with it.
struct ProgramRun {
    // Zeroed until CreateProcessW succeeds, so a null hProcess means the program did not start.
    PROCESS_INFORMATION process{};
    ProgramRun()
    {
        // The path is turned into Windows separators and quoted, so spaces in it do not split the
        // command line.
        std::wstring commandLine = std::filesystem::path(TAVIMOR_PROGRAM_PATH).make_preferred().wstring();
        commandLine = L"\"" + commandLine + L"\"";
        STARTUPINFOW startup{sizeof(startup)};
        // CreateProcessW may write into the command line, hence the non-const buffer; only the
        // thread handle is closed here, and the process handle is kept for waits and exit codes.
        if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
            CloseHandle(process.hThread);
    }
    // A program still running is terminated with exit code 1; the wait, at most ten seconds, lets
    // it end before its handle is closed.
    ~ProgramRun()
    {
        if (!process.hProcess)
            return;
        if (!exited())
            TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 10000);
        CloseHandle(process.hProcess);
    }
    // Copying is deleted so the process handle is closed only once.
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool started() const { return process.hProcess != nullptr; }
    // A wait of zero milliseconds checks whether the process has ended without blocking.
    bool exited() const { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }
    DWORD exitCode() const
    {
        // Starts at 1 so a failed GetExitCodeProcess does not read as success; a process still
        // running reports STILL_ACTIVE.
        DWORD code = 1;
        GetExitCodeProcess(process.hProcess, &code);
        return code;
    }
};

// The program's visible windows of its one class, by process (none of a test's own).
std::vector<HWND> programWindows(std::optional<DWORD> ofProcess = std::nullopt)
{
    // The filter and the result go to the enumeration callback together through one LPARAM.
    struct Search {
        std::optional<DWORD> process;
        std::vector<HWND> found;
    } search{ofProcess, {}};
    EnumWindows(
        [](HWND candidate, LPARAM data) -> BOOL {
            auto* search = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(candidate, &owner);
            wchar_t name[64];
            // Windows of this test process are skipped, so a fixture's window of the same class is
            // never counted; with no process given, every other process's windows count.
            if (owner != GetCurrentProcessId() && (!search->process || owner == *search->process) &&
                GetClassNameW(candidate, name, 64) && std::wstring(name) == windows::kWindowClass &&
                IsWindowVisible(candidate))
                search->found.push_back(candidate);
            // TRUE keeps the enumeration going over every top-level window.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

#if defined(TAVIMOR_WITH_WEBVIEW2_BACKEND)
// The backend's question before a link goes to another program (and before several downloads):
// over the window, the safe answer first and the default, the confirming button held as "Allow" is.
TEST_F(WindowTest, TheBackendsQuestionConfirmsOnlyByItsHeldButtonAndEverythingElseRefuses)
{
    // The backend's question and the permission dialog must hold their confirming button for the
    // same time, checked at compile time.
    static_assert(browser::webview2::kConfirmHold == home::kAllowHold, "the same hold as the permission dialog's");
    bringUpBrowser();
    enum class How { confirm, refuse, escape, enter };
    struct Case {
        const char* name;
        How how;
        bool confirmed;
    };
    // Four ways to answer: the held confirm button, the refuse button, Escape and Enter; only the
    // confirm button confirms.
    for (const Case& c : {Case{"Open", How::confirm, true}, Case{"Don't open", How::refuse, false},
                          Case{"Escape", How::escape, false}, Case{"Enter", How::enter, false}}) {
        SCOPED_TRACE(c.name);
        // The callback records the answer and counts its calls, so an answer given twice shows.
        std::optional<bool> answer;
        int answers = 0;
        // Taken before askOver, so the measured time includes the dialog's whole appearance.
        const auto appeared = std::chrono::steady_clock::now();
        browser::webview2::askOver(window->handle(),
                                   {.title = "Open in another program?",
                                    .text = "The page wants to open a zoommtg: link in Zoom Meetings.",
                                    .refuse = "Don't open",
                                    .confirm = "Open in Zoom Meetings"},
                                   [&](bool confirmed) {
                                       answer = confirmed;
                                       ++answers;
                                   });
        HWND dialog = nullptr;
        // The dialog is found by its class, as a visible top-level window.
        ASSERT_TRUE(runLoopUntil([&] {
            dialog = FindWindowW(browser::webview2::kQuestionDialogClass, nullptr);
            return dialog && IsWindowVisible(dialog);
        }));
        EXPECT_EQ(textOf(dialog), "Open in another program?");
        const std::vector<std::string> texts = textsOf(dialog);
        EXPECT_NE(std::find(texts.begin(), texts.end(), "The page wants to open a zoommtg: link in Zoom Meetings."),
                  texts.end());
        HWND refuse = GetDlgItem(dialog, browser::webview2::kRefuseButtonId);
        HWND confirm = GetDlgItem(dialog, browser::webview2::kConfirmButtonId);
        EXPECT_EQ(textOf(refuse), "Don't open");
        EXPECT_EQ(textOf(confirm), "Open in Zoom Meetings");
        EXPECT_FALSE(IsWindowEnabled(window->handle())) << "the window takes no input while it asks";
        // A click that was meant for the page lands on a button that does not count yet.
        EXPECT_FALSE(IsWindowEnabled(confirm));
        ASSERT_TRUE(tavimor::testing::clickOn(confirm));
        // The click's tick count, from the clock that stamps input messages.
        const DWORD clicked = GetTickCount();
        // Draining the loop lets the click be handled before the answer is checked.
        tavimor::testing::drainLoop();
        EXPECT_FALSE(answer.has_value()) << "confirmed before the hold passed";
        switch (c.how) {
        case How::confirm:
            screenshot("windows-handoff-question");
            ASSERT_TRUE(runLoopUntil([&] { return IsWindowEnabled(confirm) != FALSE; }, 5s));
            EXPECT_GE(std::chrono::steady_clock::now() - appeared, home::kAllowHold);
            // That click started the hold again, too: the next counts once it is a hold behind.
            ASSERT_TRUE(runLoopPollingUntil(
                [&] { return GetTickCount() - clicked >= static_cast<DWORD>(home::kAllowHold.count()) + 100; }, 5s));
            ASSERT_TRUE(tavimor::testing::clickOn(confirm));
            break;
        case How::refuse:
            ASSERT_TRUE(tavimor::testing::clickOn(refuse));
            break;
        case How::escape:
            ASSERT_TRUE(tavimor::testing::pressKeys("Escape"));
            break;
        case How::enter:
            // After the hold, too: Enter is the safe answer's.
            ASSERT_TRUE(runLoopUntil([&] { return IsWindowEnabled(confirm) != FALSE; }, 5s));
            ASSERT_TRUE(tavimor::testing::pressKeys("Return"));
            break;
        }
        ASSERT_TRUE(runLoopUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.confirmed);
        // The dialog closes after its answer; draining the loop then lets any second answer show
        // up in `answers`.
        EXPECT_TRUE(runLoopUntil([] { return FindWindowW(browser::webview2::kQuestionDialogClass, nullptr) == nullptr; }));
        tavimor::testing::drainLoop();
        EXPECT_EQ(answers, 1);
        // The window takes input again once the question is answered.
        EXPECT_TRUE(IsWindowEnabled(window->handle()));
    }

    // A permission request answered while the question is open leaves the window disabled until
    // the question, too, has its answer.
    std::optional<bool> answer;
    // A second question is left open while a permission dialog comes and goes over the same
    // window.
    browser::webview2::askOver(window->handle(),
                               {.title = "Download several files?",
                                .text = "The page wants to download several files, one after the other.",
                                .refuse = "Don't download",
                                .confirm = "Download all"},
                               [&](bool confirmed) { answer = confirmed; });
    HWND question = nullptr;
    // The assignment inside the condition keeps the found handle; a null handle keeps the wait
    // going.
    ASSERT_TRUE(runLoopUntil([&] { return (question = FindWindowW(browser::webview2::kQuestionDialogClass, nullptr)); }));
    auto permission = request(PermissionKind::camera);
    ASSERT_TRUE(runLoopUntil([] { return openDialogs().size() == 1; }));
    ASSERT_TRUE(tavimor::testing::clickOn(GetDlgItem(openDialogs().front(), windows::kDenyButtonId)));
    ASSERT_TRUE(runLoopUntil([&] { return permission->has_value(); }));
    tavimor::testing::drainLoop();
    // Answering the permission must not enable the window while the question is still open.
    EXPECT_FALSE(IsWindowEnabled(window->handle())) << "the window took input under an open question";
    ASSERT_TRUE(tavimor::testing::clickOn(GetDlgItem(question, browser::webview2::kRefuseButtonId)));
    ASSERT_TRUE(runLoopUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    // Only the question's answer, the last one outstanding, makes the window take input again.
    EXPECT_TRUE(IsWindowEnabled(window->handle()));
}
#endif

// The program itself, on a machine without the WebView2 runtime (as under Wine): the browser cannot
// start, so the window keeps its loading face, and it closes when asked.
TEST(Program, WithoutTheRuntimeKeepsLoadingAndClosesWhenAsked)
{
    ProgramRun program;
    ASSERT_TRUE(program.started());
    HWND window = nullptr;
    // The first visible window of the program's class in the started process, or nullptr while
    // there is none.
    const auto findProgramWindow = [&] {
        const auto found = programWindows(program.process.dwProcessId);
        return found.empty() ? nullptr : found.front();
    };
    // The program may be slow to start, so its window is polled for up to 30 seconds.
    ASSERT_TRUE(runLoopPollingUntil([&] { return (window = findProgramWindow()) != nullptr; }, 30s));
    EXPECT_EQ(textOf(window), "Tavimor Doctor APP");

    // Long after the browser's start failed, the loading face is still there: the bar's blue at its
    // top left, "Loading...." dark in the middle, no browser card shown.
    const auto exited = [&] { return program.exited(); };
    // Used as a wait of up to three seconds, which ends early only if the program exits; its
    // result is not looked at.
    runLoopPollingUntil(exited, 3s);
    ASSERT_FALSE(exited()) << "the program ended without being asked";
    // The same screen checks as the fixture's loading test: the blue at the top left and the dark
    // loading text in the middle.
    EXPECT_TRUE(runLoopPollingUntil([&] { return shownAt(window, POINT{4, 4}) == windows::kPrimaryBlue; }));
    RECT client;
    GetClientRect(window, &client);
    const int dpi = static_cast<int>(GetDpiForWindow(window));
    const int middle = (MulDiv(windows::kAppBarHeight, dpi, 96) + client.bottom) / 2;
    EXPECT_GT(pixelsLike(window, middle, client.right / 2 - MulDiv(80, dpi, 96), client.right / 2 + MulDiv(80, dpi, 96),
                         RGB(0x1F, 0x1F, 0x1F)),
              10)
        << "no loading text in the middle";
    // The card is looked up by its class among the window's children; either it does not exist or
    // it is hidden.
    HWND card = FindWindowExW(window, nullptr, L"TavimorBrowserCard", nullptr);
    EXPECT_TRUE(card == nullptr || !IsWindowVisible(card));
    // The screenshot is taken only when a folder is configured, as in the fixture.
    const auto folder = tavimor::testing::screenshotFolder();
    if (!folder.empty())
        tavimor::testing::saveScreenshot(folder / "windows-program-without-runtime.png");

    // A posted WM_CLOSE must end the program within ten seconds with exit code 0.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(runLoopPollingUntil(exited, 10s)) << "the window did not close when asked";
    EXPECT_EQ(program.exitCode(), 0u);
}

// A second launch, as from the Start menu while the program runs minimised: it opens no window of
// its own and ends, and the one window comes back to the front.
TEST(Program, ASecondLaunchBringsTheOpenWindowForwardAndEnds)
{
    ProgramRun first;
    ASSERT_TRUE(first.started());
    HWND window = nullptr;
    ASSERT_TRUE(runLoopPollingUntil([&] {
        const auto found = programWindows(first.process.dwProcessId);
        return !found.empty() && (window = found.front()) != nullptr;
    }, 30s));
    // The first instance's window is minimised, so the second launch has to restore it as well as
    // bring it to the front.
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(runLoopPollingUntil([&] { return IsIconic(window) != FALSE; }));

    ProgramRun second;
    ASSERT_TRUE(second.started());
    // The second launch must end on its own within 30 seconds with exit code 0, having shown no
    // window.
    ASSERT_TRUE(runLoopPollingUntil([&] { return second.exited(); }, 30s)) << "the second launch stayed";
    EXPECT_EQ(second.exitCode(), 0u);
    EXPECT_TRUE(programWindows(second.process.dwProcessId).empty());
    // The first instance's window must be restored and in the foreground within ten seconds.
    EXPECT_TRUE(runLoopPollingUntil([&] { return !IsIconic(window) && GetForegroundWindow() == window; }, 10s))
        << "the open window was not brought forward";
    // With no process filter, every program window outside this test process is counted, and there
    // must be exactly one.
    EXPECT_EQ(programWindows().size(), 1u) << "one window";
    EXPECT_FALSE(first.exited());

    // Closing the one window ends the first instance; ProgramRun's destructor terminates it if it
    // does not.
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(runLoopPollingUntil([&] { return first.exited(); }, 10s));
}
#endif

}  // namespace
