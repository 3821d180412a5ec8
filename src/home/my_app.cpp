#include "home/my_app.h"

#include "home/app_style.h"

#include <gdkmm/display.h>
#include <glibmm/miscutils.h>
#include <gtkmm/settings.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace tavimor::home {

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

}  // namespace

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

void applyPresentation()
{
    if (auto settings = Gtk::Settings::get_default())
        settings->property_gtk_application_prefer_dark_theme() = false;
    Gtk::Widget::set_default_direction(Gtk::TextDirection::LTR);
    installAppStyle(Gdk::Display::get_default());
}

Glib::RefPtr<MyApp> MyApp::create()
{
    return create(HomePageSetup::forBuild(), kApplicationId);
}

Glib::RefPtr<MyApp> MyApp::create(HomePageSetup setup, const std::string& applicationId)
{
    preferCairoRendererWithoutGpu();
    return Glib::make_refptr_for_instance<MyApp>(new MyApp(std::move(setup), applicationId));
}

MyApp::MyApp(HomePageSetup setup, const std::string& applicationId)
    : Gtk::Application(applicationId), setup_(std::move(setup))
{
}

MyApp::~MyApp() = default;

void MyApp::on_startup()
{
    Gtk::Application::on_startup();
    // GLib takes the name once per process.
    static bool named = false;
    if (!std::exchange(named, true))
        Glib::set_application_name(kApplicationTitle);
    applyPresentation();
}

void MyApp::on_activate()
{
    // A second launch activates the running instance: show the window it already has.
    if (!window_) {
        window_ = std::make_unique<Gtk::ApplicationWindow>();
        window_->set_title(kPageTitle);
        window_->set_default_size(kWindowWidth, kWindowHeight);
        window_->set_child(*Gtk::make_managed<MyHomePage>(setup_));
        add_window(*window_);
        dialogCloser_ = std::make_unique<tk::ModalDialogCloser>(*window_);
    }
    window_->present();
}

}  // namespace tavimor::home
