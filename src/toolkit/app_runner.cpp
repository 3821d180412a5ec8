#include "toolkit/app_runner.h"

#include "toolkit/screen_gtk.h"

#include <gtkmm/application.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>

#include <memory>

namespace tavimor::tk {

int runApp(const HostWindow& host, NodePtr root)
{
    auto application = Gtk::Application::create(host.applicationId);
    std::unique_ptr<Gtk::Window> window;
    std::unique_ptr<ScreenHost> screen;
    std::vector<sigc::connection> settingsChanged;

    application->signal_activate().connect([&] {
        // A second launch activates the running instance: show the window it already has.
        if (window) {
            window->present();
            return;
        }
        window = std::make_unique<Gtk::Window>();
        window->set_title(host.caption);
        window->set_default_size(host.width, host.height);
        screen = std::make_unique<ScreenHost>(root);
        window->set_child(screen->widget());
        // The root is built again when the system's look changes, as the platform reports it.
        if (auto settings = Gtk::Settings::get_default()) {
            settingsChanged.push_back(
                settings->property_gtk_theme_name().signal_changed().connect([&] { screen->rebuildRoot(); }));
            settingsChanged.push_back(
                settings->property_gtk_font_name().signal_changed().connect([&] { screen->rebuildRoot(); }));
        }
        application->add_window(*window);
        window->present();
    });

    const int status = application->run(0, nullptr);
    for (auto& connection : settingsChanged)
        connection.disconnect();
    screen.reset();
    window.reset();
    return status;
}

}  // namespace tavimor::tk
