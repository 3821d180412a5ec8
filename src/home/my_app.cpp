#include "home/my_app.h"

namespace tavimor::home {

MyApp::MyApp() : MyApp(std::make_shared<const MyHomePage>()) {}

MyApp::MyApp(std::shared_ptr<const MyHomePage> home) : home_(std::move(home)) {}

tk::NodePtr MyApp::build() const
{
    return tk::appRoot(
        {
            .title = kApplicationTitle,
            .theme = tk::Theme{.brightness = tk::Theme::Brightness::light, .primary = tk::kStandardBlue},
            .supportedLocales = {{"en", "US"}},
        },
        home_);
}

}  // namespace tavimor::home
