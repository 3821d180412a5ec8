#pragma once
// The application root: program-wide presentation and the one page the program shows.

#include "home/home_page.h"
#include "toolkit/app_runner.h"
#include "toolkit/screen.h"

#include <memory>

namespace tavimor::home {

// The name the root hands to the platform: a placeholder on purpose, since the window's caption and
// the app bar carry the product's name.
inline constexpr const char* kApplicationTitle = "Web Client";

// The window around the root.
inline const tk::HostWindow kHostWindow{
    .applicationId = "org.tavimor.DoctorApp",
    .caption = kPageTitle,
    .width = 1280,
    .height = 720,
};

class MyApp final : public tk::StatelessElement {
public:
    MyApp();
    // For tests: a page created with another setup.
    explicit MyApp(std::shared_ptr<const MyHomePage> home);

    tk::NodePtr build() const override;

private:
    // One page for the whole run: every build hands over this same object, so rebuilding the root
    // keeps the page's state and its browser.
    const std::shared_ptr<const MyHomePage> home_;
};

}  // namespace tavimor::home
