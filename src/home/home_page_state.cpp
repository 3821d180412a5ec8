#include "home/home_page_state.h"

#include "browser/link_policy.h"
#include "browser/permission_handler.h"
#include "home/frontend_config.h"

#include <utility>

namespace tavimor::home {

using browser::PageLoadState;
using browser::PermissionDecision;
using browser::PermissionKind;

MyHomePageState::MyHomePageState(const HomePageSetup& setup, std::function<void()> requestRebuild)
    : requestRebuild_(std::move(requestRebuild)),
      _browser(setup.createBrowser()),
      prompt_(setup.createPrompt()),
      askToLeave_(setup.askToLeave),
      askAboutUnresponsivePage_(setup.askAboutUnresponsivePage),
      closeDeadline_(setup.closeDeadline),
      frontendOrigin_(browser::webOrigin(setup.frontendAddress)),
      startup_(*_browser, setup.frontendAddress)
{
}

MyHomePageState::~MyHomePageState() = default;

void MyHomePageState::initState()
{
    // Started, not awaited: the first build shows the loading face meanwhile. A failure ends up
    // in the report of unhandled asynchronous errors.
    (void)initPlatformState();
}

PageView MyHomePageState::build() const
{
    const PageBody body = compositeView();
    // The loading face always shows the app bar with its title.
    const bool fullScreen = body.face == PageFace::browser && (windowFullScreen_ || pageFullScreen_);
    return {.appBarTitle = kPageTitle,
            .foreignOrigin = foreignOrigin_,
            .body = body,
            .fullScreen = fullScreen,
            .fullScreenHint = fullScreen && pageFullScreen_ ? fullScreenHint_ : std::string(),
            .capture = body.face == PageFace::browser ? capture_ : browser::MediaCapture{}};
}

PageBody MyHomePageState::compositeView() const
{
    if (!_browser->isInitialized())
        return {.face = PageFace::loading};
    // The bar while the latest loading state is `loading`, none before the first state arrives.
    return {.face = PageFace::browser, .showsProgressBar = latestLoadingState_ == PageLoadState::loading};
}

browser::PermissionHandler MyHomePageState::permissionHandler()
{
    return [this](const std::string& address, PermissionKind kind, bool isUserInitiated) {
        return _onPermissionRequested(address, kind, isUserInitiated);
    };
}

browser::PermissionWithdrawalHandler MyHomePageState::permissionWithdrawalHandler()
{
    return [this] { prompt_->withdrawAll(); };
}

tk::Pending<void> MyHomePageState::initPlatformState()
{
    // The first build comes before the first step: an engine that creates its browser inside the
    // initialise call itself would otherwise set the initialised flag before the loading face
    // was ever built.
    co_await tk::Pending<void>::ready();
    co_await startup_.run();
    // The browser face follows the loading states from now on. The stream keeps what came
    // before, so the load just asked for shows from its start.
    loadingStates_ = _browser->loadingState().listen([this](const PageLoadState& state) {
        latestLoadingState_ = state;
        requestRebuild_();
    });
    foreignOrigins_ = _browser->foreignOrigin().listen([this](const std::string& origin) {
        foreignOrigin_ = origin;
        requestRebuild_();
    });
    pageFullScreenChanges_ = _browser->pageFullScreen().listen([this](const bool& fullScreen) {
        pageFullScreenChanged(fullScreen);
    });
    captureChanges_ = _browser->mediaCapture().listen([this](const browser::MediaCapture& capture) {
        capture_ = capture;
        requestRebuild_();
    });
    requestRebuild_();
}

void MyHomePageState::pageFullScreenChanged(bool fullScreen)
{
    // Each entry names who is showing, however often the page goes in and out; leaving takes
    // the hint away with the full screen.
    if (fullScreen && !pageFullScreen_) {
        fullScreenHint_ = foreignOrigin_.empty() ? frontendOrigin_ : foreignOrigin_;
        fullScreenHintTimer_.start(kFullScreenHintDuration, [this] {
            fullScreenHint_.clear();
            requestRebuild_();
        });
    } else if (!fullScreen) {
        fullScreenHint_.clear();
        fullScreenHintTimer_.cancel();
    }
    pageFullScreen_ = fullScreen;
    requestRebuild_();
}

void MyHomePageState::stopMediaCapture()
{
    _browser->stopMediaCapture();
}

std::string captureDescription(const browser::MediaCapture& capture)
{
    if (capture.microphone && capture.camera)
        return "The page is using your microphone and camera";
    if (capture.microphone)
        return "The page is using your microphone";
    if (capture.camera)
        return "The page is using your camera";
    return {};
}

void MyHomePageState::returnToFrontEnd()
{
    // Not awaited: the load shows in the loading states; a failure ends up in the report of
    // unhandled asynchronous errors, as the start-up's do.
    (void)_browser->loadFrontEnd();
}

tk::Pending<PermissionDecision> MyHomePageState::_onPermissionRequested(const std::string& address,
                                                                        PermissionKind kind, bool isUserInitiated)
{
    return browser::handlePermissionRequest(_navigatorKey, *prompt_, address, kind, isUserInitiated);
}

bool MyHomePageState::closeRequested()
{
    switch (closing_) {
    case Closing::agreed:
        return true;
    case Closing::askingPage:
        // Asked again before the page answered: the user means it, and the page may be stuck.
        closing_ = Closing::agreed;
        closeTimer_.cancel();
        return true;
    case Closing::askingUser:
        // Asked again while the page's question is open (the request took the question down as
        // "Stay" on its way here): the user means it. The page stays unanswered and goes with the
        // window.
        closing_ = Closing::agreed;
        closeTimer_.cancel();
        return true;
    case Closing::no:
        break;
    }
    if (!_browser->isInitialized()) {
        closing_ = Closing::agreed;
        return true;
    }
    closing_ = Closing::askingPage;
    startCloseDeadline();
    (void)awaitPageOnClose();
    return false;
}

tk::Pending<void> MyHomePageState::awaitPageOnClose()
{
    bool agreed = true;
    try {
        agreed = co_await _browser->requestClose();
    } catch (...) {
        // The page could not be asked: nothing of it can keep the window open.
    }
    if (closing_ == Closing::agreed)
        co_return;
    if (agreed) {
        closeWindowNow();
    } else {
        closing_ = Closing::no;
        closeTimer_.cancel();
    }
}

void MyHomePageState::startCloseDeadline()
{
    closeTimer_.start(closeDeadline_, [this] { closeWindowNow(); });
}

void MyHomePageState::closeWindowNow()
{
    closing_ = Closing::agreed;
    closeTimer_.cancel();
    if (closeWindow_)
        closeWindow_();
}

browser::LeaveConfirmationHandler MyHomePageState::leaveConfirmationHandler()
{
    if (!askToLeave_)
        return {};
    return [this] { return askToLeave(); };
}

tk::Pending<bool> MyHomePageState::askToLeave()
{
    tk::NavigationRoot* root = _navigatorKey.currentRoot();
    if (!root)
        co_return false;  // nobody to ask: the page stays
    // The page answered a close request with a question: the user takes their time.
    const bool closing = closing_ == Closing::askingPage;
    if (closing) {
        closing_ = Closing::askingUser;
        closeTimer_.cancel();
    }
    bool leave = false;
    try {
        leave = co_await askToLeave_(*root);
    } catch (...) {
        // Not answered: the page stays.
    }
    if (closing && closing_ == Closing::askingUser) {
        if (leave) {
            // The page's unload handlers run now; they get the same deadline.
            closing_ = Closing::askingPage;
            startCloseDeadline();
        } else {
            closing_ = Closing::no;
        }
    }
    co_return leave;
}

browser::UnresponsivePageHandler MyHomePageState::unresponsivePageHandler()
{
    if (!askAboutUnresponsivePage_)
        return {};
    return [this]() -> tk::Pending<bool> {
        tk::NavigationRoot* root = _navigatorKey.currentRoot();
        if (!root)
            return tk::Pending<bool>::ready(false);  // nobody to ask: the page is waited for
        OpenQuestion question = askAboutUnresponsivePage_(*root);
        closeUnresponsiveQuestion_ = std::move(question.close);
        return std::move(question.answer);
    };
}

browser::UnresponsivePageWithdrawal MyHomePageState::unresponsivePageWithdrawal()
{
    return [this] {
        if (auto close = std::exchange(closeUnresponsiveQuestion_, {}))
            close();
    };
}

void MyHomePageState::setWindowFullScreen(bool fullScreen)
{
    if (windowFullScreen_ == fullScreen)
        return;
    windowFullScreen_ = fullScreen;
    requestRebuild_();
}

browser::BrowserOptions HomePageSetup::buildBrowserOptions()
{
    browser::BrowserOptions options;
    options.frontendAddress = std::string(build::kFrontendAddress);
    if (!build::kFrontendCertificatePem.empty()) {
        options.trustedCertificatePem = std::string(build::kFrontendCertificatePem);
        options.trustedHost = std::string(build::kFrontendHostName);
    }
    return options;
}

}  // namespace tavimor::home
