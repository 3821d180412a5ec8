#include "home/home_page.h"

#include "browser/browser_view.h"
#include "browser/link_policy.h"
#include "browser/permission_handler.h"
#include "home/app_style.h"
#include "home/frontend_config.h"
#include "home/leave_dialog.h"
#include "home/permission_dialog.h"
#include "toolkit/stepped_progress_bar.h"

#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/shortcuttrigger.h>
#include <gtkmm/stack.h>
#include <gtkmm/window.h>
#include <pangomm/attrlist.h>

#include <stdexcept>
#include <utility>

namespace tavimor::home {

using browser::PageLoadState;
using browser::PermissionDecision;
using browser::PermissionKind;

namespace {

// The app bar's height: the body starts below it.
constexpr int kAppBarHeight = 56;

}  // namespace

HomePageSetup HomePageSetup::forBuild()
{
    return {
        .createBrowser = [] { return browser::createBrowserController(buildBrowserOptions()); },
        .createPrompt = [] { return createPermissionDialog(); },
        .frontendAddress = std::string(build::kFrontendAddress),
        .askToLeave = askToLeavePage,
        .askAboutUnresponsivePage = home::askAboutUnresponsivePage,
    };
}

MyHomePage::MyHomePage() : MyHomePage(HomePageSetup::forBuild()) {}

MyHomePage::MyHomePage(HomePageSetup setup)
    : state_(setup, [this] { requestUpdate(); }),
      appBar_(Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL)),
      title_(Gtk::make_managed<Gtk::Label>()),
      origin_(Gtk::make_managed<Gtk::Label>()),
      backToService_(Gtk::make_managed<Gtk::Button>(kBackToServiceText)),
      capture_(Gtk::make_managed<Gtk::MenuButton>()),
      microphoneIcon_(Gtk::make_managed<Gtk::Image>()),
      cameraIcon_(Gtk::make_managed<Gtk::Image>()),
      captureMenu_(Gtk::make_managed<Gtk::Popover>()),
      captureMenuText_(Gtk::make_managed<Gtk::Label>()),
      faces_(Gtk::make_managed<Gtk::Stack>()),
      loadingText_(Gtk::make_managed<Gtk::Label>(kLoadingText)),
      browserCard_(Gtk::make_managed<Gtk::Overlay>()),
      progressBar_(Gtk::make_managed<tk::SteppedProgressBar>()),
      fullScreenHint_(Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4)),
      fullScreenHintOrigin_(Gtk::make_managed<Gtk::Label>())
{
    faces_->set_margin_top(kAppBarHeight);
    set_child(*faces_);

    Pango::AttrList attributes;
    auto size = Pango::Attribute::create_attr_size_absolute(static_cast<int>(kLoadingTextSize * PANGO_SCALE));
    attributes.insert(size);
    auto weight = Pango::Attribute::create_attr_weight(static_cast<Pango::Weight>(kLoadingTextWeight));
    attributes.insert(weight);
    loadingText_->set_attributes(attributes);
    loadingText_->set_halign(Gtk::Align::CENTER);
    loadingText_->set_valign(Gtk::Align::CENTER);
    faces_->add(*loadingText_);

    browserCard_->add_css_class(style::browserCard);
    // Clipped to the card's rounded corners.
    browserCard_->set_overflow(Gtk::Overflow::HIDDEN);
    progressBar_->add_css_class(style::pageProgress);
    browserCard_->add_overlay(*progressBar_);
    // Over the page, where the page cannot draw over it, and out of the way of its input.
    fullScreenHint_->add_css_class(style::fullScreenHint);
    fullScreenHint_->set_halign(Gtk::Align::CENTER);
    fullScreenHint_->set_valign(Gtk::Align::START);
    fullScreenHint_->set_can_target(false);
    fullScreenHint_->set_visible(false);
    fullScreenHintOrigin_->add_css_class(style::fullScreenHintOrigin);
    fullScreenHintOrigin_->set_use_markup(false);
    fullScreenHintOrigin_->set_wrap(true);
    fullScreenHintOrigin_->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    fullScreenHintOrigin_->set_max_width_chars(60);
    fullScreenHint_->append(*fullScreenHintOrigin_);
    fullScreenHint_->append(*Gtk::make_managed<Gtk::Label>(kFullScreenHintText));
    browserCard_->add_overlay(*fullScreenHint_);
    faces_->add(*browserCard_);

    appBar_->add_css_class(style::appBar);
    appBar_->set_size_request(-1, kAppBarHeight);
    appBar_->set_valign(Gtk::Align::START);
    title_->add_css_class(style::appBarTitle);
    title_->set_halign(Gtk::Align::START);
    title_->set_valign(Gtk::Align::CENTER);
    title_->set_ellipsize(Pango::EllipsizeMode::END);
    appBar_->append(*title_);
    // Where the browser is when it has left the service, and the way back.
    origin_->add_css_class(style::appBarOrigin);
    origin_->set_valign(Gtk::Align::CENTER);
    origin_->set_ellipsize(Pango::EllipsizeMode::START);
    origin_->set_hexpand(true);
    origin_->set_halign(Gtk::Align::START);
    origin_->set_visible(false);
    appBar_->append(*origin_);
    backToService_->add_css_class(style::appBarButton);
    backToService_->add_css_class("flat");
    backToService_->set_valign(Gtk::Align::CENTER);
    backToService_->set_halign(Gtk::Align::END);
    backToService_->set_visible(false);
    backToService_->signal_clicked().connect([this] { state_.returnToFrontEnd(); });
    backToService_->set_tooltip_text(kBackToServiceTooltip);
    // Announced with the button, so that a screen reader's user learns the key too.
    gtk_accessible_update_property(GTK_ACCESSIBLE(backToService_->gobj()), GTK_ACCESSIBLE_PROPERTY_KEY_SHORTCUTS,
                                   kBackToServiceKeys, -1);
    // While the page uses the microphone or the camera: an icon for each, and the way to stop it.
    microphoneIcon_->set_from_icon_name("audio-input-microphone-symbolic");
    cameraIcon_->set_from_icon_name("camera-web-symbolic");
    auto* icons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    icons->append(*microphoneIcon_);
    icons->append(*cameraIcon_);
    capture_->set_child(*icons);
    capture_->add_css_class(style::appBarButton);
    capture_->add_css_class(style::appBarCapture);
    capture_->set_valign(Gtk::Align::CENTER);
    capture_->set_halign(Gtk::Align::END);
    capture_->set_hexpand(true);
    capture_->set_visible(false);
    auto* stop = Gtk::make_managed<Gtk::Button>(kStopCaptureText);
    stop->signal_clicked().connect([this] {
        captureMenu_->popdown();
        state_.stopMediaCapture();
    });
    stop->set_halign(Gtk::Align::END);
    auto* menu = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    menu->set_margin(6);
    menu->append(*captureMenuText_);
    menu->append(*stop);
    captureMenu_->set_child(*menu);
    capture_->set_popover(*captureMenu_);
    appBar_->append(*capture_);
    appBar_->append(*backToService_);
    add_overlay(*appBar_);

    // F11 wherever the focus is in the page, before the browser sees it.
    auto shortcuts = Gtk::ShortcutController::create();
    shortcuts->set_scope(Gtk::ShortcutScope::LOCAL);
    shortcuts->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    shortcuts->add_shortcut(Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(GDK_KEY_F11),
                                                  Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
                                                      toggleWindowFullScreen();
                                                      return true;
                                                  })));
    // Alt+Home does what "Back to the service" does, while it is there; otherwise the key is the
    // page's.
    shortcuts->add_shortcut(Gtk::Shortcut::create(Gtk::ShortcutTrigger::parse_string("<Alt>Home|<Alt>KP_Home"),
                                                  Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
                                                      if (!backToService_->get_visible())
                                                          return false;
                                                      state_.returnToFrontEnd();
                                                      return true;
                                                  })));
    add_controller(shortcuts);
    state_.setCloseWindow([this] {
        if (auto* window = dynamic_cast<Gtk::Window*>(get_root()))
            window->close();
    });

    // The page is the navigation root of its dialogs while it is on screen in a window.
    signal_map().connect([this] {
        if (dynamic_cast<Gtk::Window*>(get_root()))
            state_.navigatorKey().attach(this);
        watchForFirstPaint();
        watchWindow();
    });
    signal_unmap().connect([this] {
        state_.navigatorKey().attach(nullptr);
        firstPaint_.disconnect();
    });

    state_.initState();
    update();
}

MyHomePage::~MyHomePage()
{
    firstPaint_.disconnect();
    windowCloseRequest_.disconnect();
    windowFullScreen_.disconnect();
    state_.navigatorKey().attach(nullptr);
    // The browser's view goes before the browser it shows. A page destroyed as a managed child
    // finds its other widgets gone already and the view taken out of its card.
    if (browserView_) {
        if (auto* card = dynamic_cast<Gtk::Overlay*>(browserView_->get_parent()))
            card->unset_child();
        browserView_.reset();
    }
}

void MyHomePage::requestUpdate()
{
    if (updateRequested_)
        return;
    updateRequested_ = true;
    if (painted_)
        scheduleUpdate();
}

void MyHomePage::scheduleUpdate()
{
    // From the loop, ahead of redraws: the next frame shows the change.
    updateTimer_.start(std::chrono::milliseconds(0), [this] {
        if (updateRequested_)
            update();
    });
}

void MyHomePage::watchForFirstPaint()
{
    GdkFrameClock* clock = painted_ ? nullptr : gtk_widget_get_frame_clock(GTK_WIDGET(gobj()));
    if (!clock)
        return;
    firstPaint_ = tk::ScopedSignal(clock, g_signal_connect_swapped(clock, "after-paint",
                                                                   G_CALLBACK(+[](MyHomePage* self) {
                                                                       self->firstPainted();
                                                                   }),
                                                                   this));
}

void MyHomePage::firstPainted()
{
    painted_ = true;
    firstPaint_.disconnect();
    if (updateRequested_)
        scheduleUpdate();
}

void MyHomePage::watchWindow()
{
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    // Watched from the first map for as long as the page is in that window, hidden or minimised
    // included: a close request then still asks the page.
    if (!window || window == watchedWindow_)
        return;
    watchedWindow_ = window;
    windowCloseRequest_.disconnect();
    // Before the window's own handler: the page is asked first, and may keep the window open.
    windowCloseRequest_ = window->signal_close_request().connect([this] { return !state_.closeRequested(); }, false);
    windowFullScreen_.disconnect();
    windowFullScreen_ = window->property_fullscreened().signal_changed().connect([this, window] {
        state_.setWindowFullScreen(window->is_fullscreen());
    });
    state_.setWindowFullScreen(window->is_fullscreen());
}

void MyHomePage::toggleWindowFullScreen()
{
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    if (!window)
        return;
    if (window->is_fullscreen())
        window->unfullscreen();
    else
        window->fullscreen();
}

void MyHomePage::update()
{
    updateRequested_ = false;
    const PageView view = state_.build();
    title_->set_text(Glib::ustring(view.appBarTitle.data(), view.appBarTitle.size()));
    origin_->set_text(view.foreignOrigin);
    origin_->set_visible(!view.foreignOrigin.empty());
    backToService_->set_visible(!view.foreignOrigin.empty());
    const std::string capture = captureDescription(view.capture);
    microphoneIcon_->set_visible(view.capture.microphone);
    cameraIcon_->set_visible(view.capture.camera);
    capture_->set_tooltip_text(capture);
    captureMenuText_->set_text(capture);
    // Named for screen readers, and so is the toggle inside it that a reader reaches.
    for (Gtk::Widget* named : {static_cast<Gtk::Widget*>(capture_), capture_->get_first_child()})
        if (named)
            gtk_accessible_update_property(GTK_ACCESSIBLE(named->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, capture.c_str(), -1);
    if (!view.capture.any())
        captureMenu_->popdown();
    capture_->set_visible(view.capture.any());
    if (view.body.face == PageFace::browser && !browserView_) {
        browserView_ = std::make_unique<browser::BrowserView>(state_.browser(), state_.permissionHandler(),
                                                              state_.permissionWithdrawalHandler());
        state_.browser().setLeaveConfirmationHandler(state_.leaveConfirmationHandler());
        state_.browser().setUnresponsivePageHandler(state_.unresponsivePageHandler(),
                                                    state_.unresponsivePageWithdrawal());
        browserCard_->set_child(*browserView_);
    }
    // The face that does not show is hidden as well, so that a screen reader does not read it: a
    // stack keeps its other pages in the accessible tree.
    Gtk::Widget& shown = view.body.face == PageFace::browser ? static_cast<Gtk::Widget&>(*browserCard_) : *loadingText_;
    Gtk::Widget& hidden = view.body.face == PageFace::browser ? static_cast<Gtk::Widget&>(*loadingText_) : *browserCard_;
    shown.set_visible(true);
    faces_->set_visible_child(shown);
    hidden.set_visible(false);
    progressBar_->set_visible(view.body.showsProgressBar);
    appBar_->set_visible(!view.fullScreen);
    faces_->set_margin_top(view.fullScreen ? 0 : kAppBarHeight);
    fullScreenHintOrigin_->set_text(view.fullScreenHint);
    fullScreenHint_->set_visible(!view.fullScreenHint.empty());
    if (view.fullScreen)
        browserCard_->add_css_class(style::fullScreen);
    else
        browserCard_->remove_css_class(style::fullScreen);
    // The browser takes the keyboard as its face appears, so that its keys work without a click.
    if (std::exchange(shownFace_, view.body.face) != PageFace::browser && view.body.face == PageFace::browser)
        state_.browser().surface().grab_focus();
}

Gtk::Window& MyHomePage::window()
{
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    if (!window)
        throw std::logic_error("the page is not in a window");
    return *window;
}

}  // namespace tavimor::home
