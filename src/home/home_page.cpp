#include "home/home_page.h"

#include "browser/browser_view.h"
#include "browser/permission_handler.h"
#include "home/app_style.h"
#include "home/frontend_config.h"
#include "home/permission_dialog.h"
#include "toolkit/stepped_progress_bar.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/stack.h>
#include <gtkmm/window.h>
#include <pangomm/attrlist.h>

#include <stdexcept>

namespace tavimor::home {

using browser::PageLoadState;
using browser::PermissionDecision;
using browser::PermissionKind;

namespace {

// The app bar's height: the body starts below it.
constexpr int kAppBarHeight = 56;

}  // namespace

MyHomePageState::MyHomePageState(const HomePageSetup& setup, std::function<void()> requestRebuild)
    : requestRebuild_(std::move(requestRebuild)),
      _browser(setup.createBrowser()),
      prompt_(setup.createPrompt()),
      startup_(*_browser, setup.frontendAddress)
{
}

void MyHomePageState::initState()
{
    // Started, not awaited: the first build shows the loading face meanwhile. A failure ends up
    // in the report of unhandled asynchronous errors.
    (void)initPlatformState();
}

PageView MyHomePageState::build() const
{
    return {.appBarTitle = kPageTitle, .foreignOrigin = foreignOrigin_, .body = compositeView()};
}

PageBody MyHomePageState::compositeView() const
{
    if (!_browser->isInitialized())
        return {.face = PageFace::loading};
    // The bar while the latest loading state is `loading`, none before the first state arrives.
    return {.face = PageFace::browser, .showsProgressBar = latestLoadingState_ == PageLoadState::loading};
}

browser::PermissionHandler MyHomePageState::permissionHandler()
{
    return [this](const std::string& address, PermissionKind kind, bool isUserInitiated) {
        return _onPermissionRequested(address, kind, isUserInitiated);
    };
}

browser::PermissionWithdrawalHandler MyHomePageState::permissionWithdrawalHandler()
{
    return [this] { prompt_->withdrawAll(); };
}

tk::Pending<void> MyHomePageState::initPlatformState()
{
    // The first build comes before the first step: an engine that creates its browser inside the
    // initialise call itself would otherwise set the initialised flag before the loading face
    // was ever built.
    co_await tk::Pending<void>::ready();
    co_await startup_.run();
    // The browser face follows the loading states from now on. The stream keeps what came
    // before, so the load just asked for shows from its start.
    loadingStates_ = _browser->loadingState().listen([this](const PageLoadState& state) {
        latestLoadingState_ = state;
        requestRebuild_();
    });
    foreignOrigins_ = _browser->foreignOrigin().listen([this](const std::string& origin) {
        foreignOrigin_ = origin;
        requestRebuild_();
    });
    requestRebuild_();
}

void MyHomePageState::returnToFrontEnd()
{
    // Not awaited: the load shows in the loading states; a failure ends up in the report of
    // unhandled asynchronous errors, as the start-up's do.
    (void)_browser->loadFrontEnd();
}

tk::Pending<PermissionDecision> MyHomePageState::_onPermissionRequested(const std::string& address,
                                                                        PermissionKind kind, bool isUserInitiated)
{
    return browser::handlePermissionRequest(_navigatorKey, *prompt_, address, kind, isUserInitiated);
}

browser::BrowserOptions HomePageSetup::buildBrowserOptions()
{
    browser::BrowserOptions options;
    options.frontendAddress = std::string(build::kFrontendAddress);
    if (!build::kFrontendCertificatePem.empty()) {
        options.trustedCertificatePem = std::string(build::kFrontendCertificatePem);
        options.trustedHost = std::string(build::kFrontendHostName);
    }
    return options;
}

HomePageSetup HomePageSetup::forBuild()
{
    return {
        .createBrowser = [] { return browser::createBrowserController(buildBrowserOptions()); },
        .createPrompt = [] { return createPermissionDialog(); },
        .frontendAddress = std::string(build::kFrontendAddress),
    };
}

MyHomePage::MyHomePage() : MyHomePage(HomePageSetup::forBuild()) {}

MyHomePage::MyHomePage(HomePageSetup setup)
    : state_(setup, [this] { requestUpdate(); }),
      appBar_(Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL)),
      title_(Gtk::make_managed<Gtk::Label>()),
      origin_(Gtk::make_managed<Gtk::Label>()),
      backToService_(Gtk::make_managed<Gtk::Button>(kBackToServiceText)),
      faces_(Gtk::make_managed<Gtk::Stack>()),
      loadingText_(Gtk::make_managed<Gtk::Label>(kLoadingText)),
      browserCard_(Gtk::make_managed<Gtk::Overlay>()),
      progressBar_(Gtk::make_managed<tk::SteppedProgressBar>())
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
    appBar_->append(*backToService_);
    add_overlay(*appBar_);

    // The page is the navigation root of its dialogs while it is on screen in a window.
    signal_map().connect([this] {
        if (dynamic_cast<Gtk::Window*>(get_root()))
            state_.navigatorKey().attach(this);
        watchForFirstPaint();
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
    tk::postToLoop([alive = std::weak_ptr<MyHomePage*>(self_)] {
        if (auto self = alive.lock(); self && (*self)->updateRequested_)
            (*self)->update();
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

void MyHomePage::update()
{
    updateRequested_ = false;
    const PageView view = state_.build();
    title_->set_text(Glib::ustring(view.appBarTitle.data(), view.appBarTitle.size()));
    origin_->set_text(view.foreignOrigin);
    origin_->set_visible(!view.foreignOrigin.empty());
    backToService_->set_visible(!view.foreignOrigin.empty());
    if (view.body.face == PageFace::browser && !browserView_) {
        browserView_ = std::make_unique<browser::BrowserView>(state_.browser(), state_.permissionHandler(),
                                                              state_.permissionWithdrawalHandler());
        browserCard_->set_child(*browserView_);
    }
    faces_->set_visible_child(view.body.face == PageFace::browser ? static_cast<Gtk::Widget&>(*browserCard_)
                                                                   : *loadingText_);
    progressBar_->set_visible(view.body.showsProgressBar);
}

Gtk::Window& MyHomePage::window()
{
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    if (!window)
        throw std::logic_error("the page is not in a window");
    return *window;
}

}  // namespace tavimor::home
