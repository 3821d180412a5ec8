#include "home/home_page.h"

#include "browser/browser_view.h"
#include "browser/permission_handler.h"
#include "browser/startup_sequence.h"
#include "home/frontend_config.h"
#include "home/permission_dialog.h"
#include "toolkit/navigator.h"
#include "toolkit/pending.h"

namespace tavimor::home {

using browser::PageLoadState;
using browser::PermissionDecision;
using browser::PermissionKind;

namespace {

class MyHomePageState final : public tk::StateOf<MyHomePage>, public tk::AsyncOwner {
public:
    explicit MyHomePageState(const HomePageSetup& setup)
        : _browser(setup.createBrowser()), prompt_(setup.createPrompt()), startup_(*_browser, setup.frontendAddress)
    {
    }

    void initState() override
    {
        // Started, not awaited: the first build shows the loading face meanwhile. A failure ends
        // up in the report of unhandled asynchronous errors.
        (void)initPlatformState();
    }

    tk::NodePtr build() override
    {
        return tk::appRoot({.supportedLocales = {{"en", "US"}}, .navigatorKey = &_navigatorKey},
                           tk::pageFrame(kPageTitle, tk::center(compositeView())));
    }

private:
    tk::NodePtr compositeView()
    {
        if (!_browser->isInitialized())
            return tk::text(kLoadingText, {.fontSize = kLoadingTextSize, .fontWeight = kLoadingTextWeight});
        return tk::column({tk::expanded(tk::card(
            {.color = tk::Color::transparent(), .elevation = 0, .clip = tk::Clip::antiAliasWithSaveLayer},
            tk::stack(tk::Alignment::topStart, {browserView(), loadingIndicator()})))});
    }

    tk::NodePtr browserView()
    {
        return tk::hostedWidget("browser-view", [this] {
            return std::make_unique<browser::BrowserView>(
                *_browser, [this](const std::string& address, PermissionKind kind, bool isUserInitiated) {
                    return _onPermissionRequested(address, kind, isUserInitiated);
                });
        });
    }

    // A progress bar while the latest loading state is `loading`, nothing otherwise.
    tk::NodePtr loadingIndicator()
    {
        return tk::streamBuilder<PageLoadState>(_browser->loadingState(),
                                                [](const std::optional<PageLoadState>& latest) {
                                                    return latest == PageLoadState::loading ? tk::linearProgress()
                                                                                           : tk::emptyBox();
                                                });
    }

    tk::Pending<void> initPlatformState()
    {
        // The first build comes before the first step: an engine that creates its browser inside
        // the initialise call itself would otherwise set the initialised flag before the loading
        // face was ever built.
        co_await tk::Pending<void>::ready();
        co_await startup_.run();
        // The page may have left the screen while the browser started.
        if (mounted())
            requestRebuild();
    }

    tk::Pending<PermissionDecision> _onPermissionRequested(const std::string& address, PermissionKind kind,
                                                           bool isUserInitiated)
    {
        return browser::handlePermissionRequest(_navigatorKey, *prompt_, address, kind, isUserInitiated);
    }

    tk::NavigatorKey _navigatorKey;
    const std::unique_ptr<browser::BrowserController> _browser;
    const std::unique_ptr<browser::PermissionPrompt> prompt_;
    // Declared last, destroyed first: a sequence still running stops before the browser goes.
    browser::StartupSequence startup_;
};

}  // namespace

browser::BrowserOptions HomePageSetup::buildBrowserOptions()
{
    browser::BrowserOptions options;
    if (!build::kFrontendCertificatePem.empty()) {
        options.trustedCertificatePem = std::string(build::kFrontendCertificatePem);
        options.trustedHost = std::string(build::kFrontendHostName);
    }
    return options;
}

HomePageSetup HomePageSetup::forBuild()
{
    return {
        .createBrowser = [] { return browser::createBrowserController(buildBrowserOptions()); },
        .createPrompt = [] { return createPermissionDialog(); },
        .frontendAddress = std::string(build::kFrontendAddress),
    };
}

MyHomePage::MyHomePage() : MyHomePage(HomePageSetup::forBuild()) {}

MyHomePage::MyHomePage(HomePageSetup setup) : setup_(std::move(setup)) {}

std::unique_ptr<tk::ElementState> MyHomePage::createState() const
{
    return std::make_unique<MyHomePageState>(setup_);
}

}  // namespace tavimor::home
