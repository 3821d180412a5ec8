#include "home/my_app.h"

#include "home/app_style.h"
#include "toolkit/gpu.h"
#include "toolkit/program_environment.h"
#include "toolkit/recent_files.h"

#include <gdkmm/display.h>
#include <glibmm/miscutils.h>
#include <gtkmm/settings.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace tavimor::home {

namespace {

// GTK opens GL when it opens an X11 display, whichever renderer then draws: it picks the window's
// visual through GL. Without a GPU that loads Mesa's software driver and LLVM for nothing once
// cairo draws: measured on a 2-core machine, about 135 ms of start-up and a few MiB. The flag that
// keeps GTK from GL is GDK_DISABLE=gl from GTK 4.16 on, GDK_DEBUG=gl-disable before; either is
// added to what the variable already holds.
void keepGtkFromGl()
{
    const bool disableVariable = gtk_get_major_version() > 4 || gtk_get_minor_version() >= 16;
    const char* name = disableVariable ? "GDK_DISABLE" : "GDK_DEBUG";
    const std::string flag = disableVariable ? "gl" : "gl-disable";
    const char* current = std::getenv(name);
    tk::setProgramVariable(name, current && *current ? std::string(current) + "," + flag : flag);
}

}  // namespace

// GTK 4.8 draws windows with OpenGL whenever a GL context can be made, even when that GL is Mesa's
// software rasteriser (no GPU: virtual machines, remote desktops, CI). There every frame repaints
// the whole window, web view included, on the CPU; measured on a 2-core machine without a GPU, the
// page's progress bar cost 12 % of a core (under 1 % with cairo), the first frame came about twice
// as late and the program held about 100 MiB more than with GTK's cairo renderer, which redraws
// only what changed. So without a GPU the program asks for cairo and keeps GTK from opening GL at
// all; a GSK_RENDERER the user set wins, and with it GTK's own GL handling. The engine makes the
// same choice for the page (the browser backend, on the same test). GTK 4.14 and later pass over
// GL renderers that run in software themselves, but still open GL to find that out.
void preferCairoRendererWithoutGpu()
{
    if (std::getenv("GSK_RENDERER") || tk::hasGpuRenderNode())
        return;
    // Before GTK opens the display and makes its first renderer: it reads the variables once.
    // Both through the record of what the program changed: the programs it hands links and files
    // to start with what the user had (desktop_handoff.cpp).
    tk::setProgramVariableUnlessSet("GSK_RENDERER", "cairo");
    keepGtkFromGl();
}

void applyPresentation()
{
    if (auto settings = Gtk::Settings::get_default())
        settings->property_gtk_application_prefer_dark_theme() = false;
    // The names of what the doctor prints to a file or uploads (letters, reports, named after
    // patients) stay out of the desktop's list of recent files, which every other program's file
    // chooser shows under "Recent".
    tk::keepOutOfRecentFiles();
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
