#include "toolkit/app_runner.h"

#include "toolkit/screen_gtk.h"

#include <gtkmm/application.h>
#include <gtkmm/settings.h>
#include <gtkmm/window.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

namespace tavimor::tk {

namespace {

// Whether the machine has a GPU that GL could draw with: a DRM render node. Without one, Mesa's GL
// is its software rasteriser.
bool hasGpuRenderNode()
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
        if (entry.path().filename().string().starts_with("renderD"))
            return true;
    return false;
}

// GTK 4.8 draws windows with OpenGL whenever a GL context can be made, even when that GL is Mesa's
// software rasteriser (no GPU: virtual machines, remote desktops, CI). There every frame repaints
// the whole window, web view included, on the CPU; measured on a 2-core machine without a GPU, the
// page's progress bar cost 12 % of a core (under 1 % with cairo), the first frame came about twice
// as late and the program held about 100 MiB more than with GTK's cairo renderer, which redraws
// only what changed. So without a GPU the program asks for cairo; a GSK_RENDERER the user set
// wins. Remove this once the program requires GTK 4.14 or later, which itself passes over GL
// renderers that run in software.
void preferCairoRendererWithoutGpu()
{
    if (std::getenv("GSK_RENDERER") || hasGpuRenderNode())
        return;
    // Before GTK makes its first renderer: it reads the variable once.
    setenv("GSK_RENDERER", "cairo", 0);
}

}  // namespace

int runApp(const HostWindow& host, NodePtr root)
{
    preferCairoRendererWithoutGpu();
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
