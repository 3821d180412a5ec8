#pragma once
// The application: program-wide presentation, and one window that shows the one page.

#include "home/home_page.h"
#include "toolkit/modal_dialog_closer.h"

#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>

#include <memory>
#include <string>

namespace tavimor::home {

// Also what makes a second launch show the running window.
inline constexpr const char* kApplicationId = "org.tavimor.DoctorApp";
// The name the application hands to the platform: a placeholder on purpose, since the window's
// caption and the app bar carry the product's name.
inline constexpr const char* kApplicationTitle = "Web Client";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 720;

// The presentation every window of the program shares: GTK's light theme, left-to-right
// layout for the program's one language (English, United States) whatever the system's, the
// style sheet, and no entries in the desktop's recent files. The application applies it at start-up; tests that show the page without the
// application apply it themselves.
void applyPresentation();

// Without a GPU, GTK's cairo renderer rather than GL in software, and no GL opened at all (why:
// my_app.cpp). It has effect only before GTK opens the display. MyApp::create calls it; the window tests call it first,
// so that they draw the way the program does on the same machine.
void preferCairoRendererWithoutGpu();

class MyApp final : public Gtk::Application {
public:
    // The program: this build's page.
    static Glib::RefPtr<MyApp> create();
    // For tests: a page made with another setup, under another application id.
    static Glib::RefPtr<MyApp> create(HomePageSetup setup, const std::string& applicationId);
    ~MyApp() override;

    // The one window, once the application has been activated.
    Gtk::ApplicationWindow* window() const { return window_.get(); }

protected:
    MyApp(HomePageSetup setup, const std::string& applicationId);
    void on_startup() override;
    void on_activate() override;

private:
    const HomePageSetup setup_;
    // One page for the whole run: a second activation shows the same window with the same page.
    std::unique_ptr<Gtk::ApplicationWindow> window_;
    // The window closes when asked to, whatever permission dialogs are open: each is answered
    // `none` first.
    std::unique_ptr<tk::ModalDialogCloser> dialogCloser_;
};

}  // namespace tavimor::home
