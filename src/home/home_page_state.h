#pragma once
// What the program's one page is, apart from the widgets that show it: the app bar's title over a
// body that shows a loading text until the browser is up, then the browser with a progress bar
// across its top while pages load.
//
// MyHomePageState is what the page is (its browser, the browser's start-up, the latest loading
// state) and says what the page shows for it; it holds no widgets and includes no toolkit, so its
// tests need no display and it is the same on every platform. Each platform's page
// (home/home_page.h with GTK, the Windows window) shows what build() says. A change of state asks
// the page for an update, and an update applies what the state says now.

#include "browser/browser_controller.h"
#include "browser/permission_prompt.h"
#include "browser/startup_sequence.h"
#include "home/unresponsive_dialog.h"
#include "toolkit/event_stream.h"
#include "toolkit/navigator.h"
#include "toolkit/pending.h"
#include "toolkit/scoped_timer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavimor::home {

inline constexpr const char* kPageTitle = "Tavimor Doctor APP";
inline constexpr const char* kLoadingText = "Loading....";
inline constexpr double kLoadingTextSize = 24.0;
inline constexpr int kLoadingTextWeight = 900;  // the heaviest

// How long a page may take to answer a request to close its window (its beforeunload handlers)
// before the window closes without it: a page stuck in a script never keeps the window open.
// The time the user takes to answer the page's own question does not count.
inline constexpr std::chrono::milliseconds kCloseDeadline = std::chrono::seconds(5);

// What the page state is created with. The program always uses forBuild(); tests substitute a
// browser, a prompt, or a front end on a local server.
struct HomePageSetup {
    std::function<std::unique_ptr<browser::BrowserController>()> createBrowser;
    std::function<std::unique_ptr<browser::PermissionPrompt>()> createPrompt;
    std::string frontendAddress;
    // Asks the user whether to leave a page that wants its leaving confirmed (true: leave). Empty:
    // the engine asks in its own way.
    std::function<tk::Pending<bool>(tk::NavigationRoot&)> askToLeave;
    // Asks the user whether to wait for a page that stopped responding or reload it (true:
    // reload). Empty: a stuck page is waited for.
    std::function<OpenQuestion(tk::NavigationRoot&)> askAboutUnresponsivePage;
    std::chrono::milliseconds closeDeadline = kCloseDeadline;

    // This build's engine (trusting the build's certificate for the front end's host alone), the
    // permission dialog and the build's front-end address. Defined by each platform's page.
    static HomePageSetup forBuild();
    // This build's options for the engine.
    static browser::BrowserOptions buildBrowserOptions();
};

// The page's two faces: the loading text while the browser starts, then the browser.
enum class PageFace { loading, browser };

// What the page shows below its app bar.
struct PageBody {
    PageFace face = PageFace::loading;
    bool showsProgressBar = false;  // across the top of the browser
    bool operator==(const PageBody&) const = default;
};

// The app bar's note while the browser shows another site than the service's front end.
inline constexpr const char* kBackToServiceText = "Back to the service";
// Its key, written as screen readers announce keys, and its tooltip.
inline constexpr const char* kBackToServiceKeys = "Alt+Home";
inline constexpr const char* kBackToServiceTooltip = "Load the service again (Alt+Home)";

// Over a page that has gone full screen, for kFullScreenHintDuration from each entry: who is
// showing full screen (the origin, on a line of its own) and how to leave.
inline constexpr const char* kFullScreenHintText = "Press Esc to leave full screen";
inline constexpr std::chrono::milliseconds kFullScreenHintDuration = std::chrono::seconds(4);

// The app bar's sign that the page uses the microphone or the camera, read out by screen readers
// and shown as its tooltip, and the one thing its menu offers.
inline constexpr const char* kStopCaptureText = "Stop";
std::string captureDescription(const browser::MediaCapture& capture);

// What the page shows.
struct PageView {
    std::string_view appBarTitle;
    // The origin the browser shows when it is not the front end's ("https://sign-in.example.org"),
    // shown next to the title with the way back; empty on the front end.
    std::string foreignOrigin;
    PageBody body;
    // The browser fills the window, with no app bar and no inset around it: the window is full
    // screen, or the page shows one of its elements full screen.
    bool fullScreen = false;
    // The origin of the page that has just gone full screen, named over it with the way out;
    // empty: no hint.
    std::string fullScreenHint;
    // The devices the page captures from, shown in the app bar while there are any.
    browser::MediaCapture capture;
    bool operator==(const PageView&) const = default;
};

class MyHomePageState final : public tk::AsyncOwner {
public:
    // `requestRebuild` asks the page to show the state anew; it is called on the loop, never
    // from build().
    MyHomePageState(const HomePageSetup& setup, std::function<void()> requestRebuild);
    ~MyHomePageState();

    // Starts the browser without waiting for it. Called once, before the first build.
    void initState();

    // What the page shows for the present state. No side effects.
    PageView build() const;

    // For the browser face: the browser its view shows, and the handlers that view is given.
    browser::BrowserController& browser() { return *_browser; }
    browser::PermissionHandler permissionHandler();
    browser::PermissionWithdrawalHandler permissionWithdrawalHandler();
    // Loads the front end's address again, from whatever site the browser shows.
    void returnToFrontEnd();
    // Ends the page's use of the microphone and the camera.
    void stopMediaCapture();
    // The page attaches its navigation root here while it is on screen.
    tk::NavigatorKey& navigatorKey() { return _navigatorKey; }

    // A request to close the window the page is in. True: the window closes now (the browser is
    // not up yet, the page agreed to go, or the page was asked before and has not answered, or
    // its "leave this page?" question is open: a second request means it). False: the page is
    // asked first, and the window is closed through `closeWindow` once it agrees, or once it has
    // not answered within the setup's close deadline; a user who chooses to stay on the page
    // keeps the window.
    bool closeRequested();
    void setCloseWindow(std::function<void()> closeWindow) { closeWindow_ = std::move(closeWindow); }
    // For the browser: asks the user whether to leave the page (empty when the setup has no way).
    browser::LeaveConfirmationHandler leaveConfirmationHandler();
    // For the browser: asks the user about a page that stopped responding (empty when the setup
    // has no way), and takes the question back when the page answers again.
    browser::UnresponsivePageHandler unresponsivePageHandler();
    browser::UnresponsivePageWithdrawal unresponsivePageWithdrawal();
    // Whether the page's window is full screen, as the window reports it.
    void setWindowFullScreen(bool fullScreen);

private:
    PageBody compositeView() const;
    tk::Pending<void> initPlatformState();
    tk::Pending<browser::PermissionDecision> _onPermissionRequested(const std::string& address,
                                                                    browser::PermissionKind kind,
                                                                    bool isUserInitiated);

    const std::function<void()> requestRebuild_;
    tk::NavigatorKey _navigatorKey;
    const std::unique_ptr<browser::BrowserController> _browser;
    const std::unique_ptr<browser::PermissionPrompt> prompt_;
    std::optional<browser::PageLoadState> latestLoadingState_;
    tk::Subscription loadingStates_;
    std::string foreignOrigin_;
    tk::Subscription foreignOrigins_;
    tk::Pending<bool> askToLeave();
    tk::Pending<void> awaitPageOnClose();
    void closeWindowNow();
    void startCloseDeadline();

    const std::function<tk::Pending<bool>(tk::NavigationRoot&)> askToLeave_;
    const std::function<OpenQuestion(tk::NavigationRoot&)> askAboutUnresponsivePage_;
    // Closes the open question about a stuck page, if any.
    std::function<void()> closeUnresponsiveQuestion_;
    const std::chrono::milliseconds closeDeadline_;
    std::function<void()> closeWindow_;
    // Where a request to close the window is: nobody asked, the page is asked (with the deadline
    // running), the user is asked by the page (without it), or the window may close.
    enum class Closing { no, askingPage, askingUser, agreed };
    Closing closing_ = Closing::no;
    tk::ScopedTimer closeTimer_;
    bool windowFullScreen_ = false;
    bool pageFullScreen_ = false;
    tk::Subscription pageFullScreenChanges_;
    void pageFullScreenChanged(bool fullScreen);
    const std::string frontendOrigin_;
    // While the hint shows: the origin it names.
    std::string fullScreenHint_;
    tk::ScopedTimer fullScreenHintTimer_;
    browser::MediaCapture capture_;
    tk::Subscription captureChanges_;
    // Declared last, destroyed first: a sequence still running stops before the browser goes.
    browser::StartupSequence startup_;
};

}  // namespace tavimor::home
