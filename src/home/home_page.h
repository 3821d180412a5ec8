#pragma once
// The program's one page: an app bar with the product's title over a body that shows a loading
// text until the browser is up, then the browser with a progress bar across its top while pages
// load. The page is its own navigation root, where the permission dialog appears.

#include "browser/browser_controller.h"
#include "browser/permission_prompt.h"
#include "toolkit/screen.h"

#include <functional>
#include <memory>
#include <string>

namespace tavimor::home {

inline constexpr const char* kPageTitle = "Tavimor Doctor APP";
inline constexpr const char* kLoadingText = "Loading....";
inline constexpr double kLoadingTextSize = 24.0;
inline constexpr int kLoadingTextWeight = 900;  // the heaviest

// What the page state is created with. The program always uses forBuild(); tests substitute a
// browser, a prompt, or a front end on a local server.
struct HomePageSetup {
    std::function<std::unique_ptr<browser::BrowserController>()> createBrowser;
    std::function<std::unique_ptr<browser::PermissionPrompt>()> createPrompt;
    std::string frontendAddress;

    // This build's engine (trusting the build's certificate for the front end's host alone), the
    // permission dialog and the build's front-end address.
    static HomePageSetup forBuild();
    // This build's options for the engine.
    static browser::BrowserOptions buildBrowserOptions();
};

class MyHomePage final : public tk::StatefulElement {
public:
    MyHomePage();
    explicit MyHomePage(HomePageSetup setup);

    std::unique_ptr<tk::ElementState> createState() const override;
    const HomePageSetup& setup() const { return setup_; }

private:
    HomePageSetup setup_;
};

}  // namespace tavimor::home
