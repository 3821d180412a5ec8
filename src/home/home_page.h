#pragma once
// The program's one page on GTK: the widgets that show what MyHomePageState (home_page_state.h)
// says, made once. The page is its own navigation root, where the permission dialog appears.

#include "home/home_page_state.h"
#include "toolkit/gobject_ref.h"
#include "toolkit/navigator.h"
#include "toolkit/scoped_timer.h"

#include <gtkmm/overlay.h>
#include <sigc++/connection.h>

#include <memory>

namespace Gtk {
class Box;
class Button;
class Image;
class Label;
class MenuButton;
class Popover;
class Stack;
}  // namespace Gtk

namespace tavimor::browser {
class BrowserView;
}

namespace tavimor::tk {
class SteppedProgressBar;
}

namespace tavimor::home {

// The page's widgets. The app bar lies over the top of the body, so that its shadow falls on it;
// the body is a stack of the two faces, and the browser face lays the progress bar over the top
// of the browser view.
class MyHomePage final : public Gtk::Overlay, private tk::NavigationRoot {
public:
    MyHomePage();
    explicit MyHomePage(HomePageSetup setup);
    ~MyHomePage() override;

private:
    // Shows the state anew, once what the page shows now has been painted: whatever the first
    // build shows is what the first frame shows, however quickly the state changes.
    void requestUpdate();
    void scheduleUpdate();
    // Brings the widgets in line with the state's build.
    void update();
    void watchForFirstPaint();
    void firstPainted();
    void watchWindow();
    void toggleWindowFullScreen();

    Gtk::Window& window() override;

    MyHomePageState state_;
    Gtk::Box* appBar_;
    Gtk::Label* title_;
    Gtk::Label* origin_;
    Gtk::Button* backToService_;
    Gtk::MenuButton* capture_;
    Gtk::Image* microphoneIcon_;
    Gtk::Image* cameraIcon_;
    Gtk::Popover* captureMenu_;
    Gtk::Label* captureMenuText_;
    Gtk::Stack* faces_;
    Gtk::Label* loadingText_;
    Gtk::Overlay* browserCard_;
    tk::SteppedProgressBar* progressBar_;
    Gtk::Box* fullScreenHint_;
    Gtk::Label* fullScreenHintOrigin_;
    // Made when the browser face is first shown: a view needs a browser that is up. Not managed:
    // it must go before the browser it shows, whichever way the page goes.
    std::unique_ptr<browser::BrowserView> browserView_;

    bool updateRequested_ = false;
    bool painted_ = false;
    tk::ScopedTimer updateTimer_;
    tk::ScopedSignal firstPaint_;
    // The face the widgets show: the browser takes the keyboard when its face first appears.
    PageFace shownFace_ = PageFace::loading;
    // The window's close requests and full screen, from the page's first map in it.
    Gtk::Window* watchedWindow_ = nullptr;
    sigc::connection windowCloseRequest_;
    sigc::connection windowFullScreen_;
};

}  // namespace tavimor::home
