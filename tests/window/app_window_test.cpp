// The program's window as the user sees it: the root and its page built into a real GTK window, a
// real web view, and the front end served over HTTPS from loopback.

#include "home/my_app.h"
#include "support/accessible_tree.h"
#include "support/browser_harness.h"
#include "support/fake_browser_controller.h"
#include "support/fake_permission_prompt.h"
#include "support/forwarding_browser_controller.h"
#include "support/screenshot.h"
#include "support/x_input.h"
#include "support/widget_search.h"
#include "support/window_manager.h"
#include "toolkit/gobject_ref.h"
#include "toolkit/stepped_progress_bar.h"

#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/settings.h>
#include <glibmm/shell.h>
#include <glibmm/spawn.h>

#include <algorithm>
#include <tuple>
#include <filesystem>
#include <functional>

namespace browser = tavimor::browser;
namespace home = tavimor::home;
namespace tk = tavimor::tk;
using namespace tavimor::testing;
using browser::PageLoadState;
using devserver::Request;
using devserver::Response;

namespace {

// The real browser, with its loading states and its permission handler visible to the test. It
// passes every state on, in order, to the page's own listener.
class ObservedBrowser final : public ForwardingBrowserController {
public:
    explicit ObservedBrowser(std::unique_ptr<browser::BrowserController> real)
        : ForwardingBrowserController(std::move(real))
    {
        relay_ = target().loadingState().listen([this](const PageLoadState& state) {
            states.push_back(state);
            relayed_.emit(state);
        });
    }
    tk::Pending<void> loadUrl(const std::string& address) override
    {
        loads.push_back(address);
        return ForwardingBrowserController::loadUrl(address);
    }
    tk::EventStream<PageLoadState>& loadingState() override { return relayed_; }
    void reload() override
    {
        ++reloads;
        ForwardingBrowserController::reload();
    }
    void setPermissionHandler(browser::PermissionHandler handler) override
    {
        permissionHandler = handler;
        ForwardingBrowserController::setPermissionHandler(std::move(handler));
    }

    std::vector<PageLoadState> states;
    std::vector<std::string> loads;
    int reloads = 0;
    browser::PermissionHandler permissionHandler;

private:
    tk::EventStream<PageLoadState> relayed_;
    tk::Subscription relay_;
};

Gtk::Label* labelWithText(Gtk::Widget& root, const std::string& text)
{
    for (auto* label : findAll<Gtk::Label>(root))
        if (label->get_text().raw() == text)
            return label;
    return nullptr;
}

bool onScreen(Gtk::Widget* widget) { return widget && widget->get_mapped() && widget->get_width() > 0; }

// The label's own attributes: absolute size in Pango units and weight (0 when not set).
std::pair<int, int> sizeAndWeight(Gtk::Label& label)
{
    int size = 0, weight = 0;
    PangoAttrList* attributes = gtk_label_get_attributes(label.gobj());
    if (!attributes)
        return {0, 0};
    GSList* list = pango_attr_list_get_attributes(attributes);
    for (GSList* item = list; item; item = item->next) {
        auto* attribute = static_cast<PangoAttribute*>(item->data);
        if (attribute->klass->type == PANGO_ATTR_ABSOLUTE_SIZE)
            size = reinterpret_cast<PangoAttrInt*>(attribute)->value;
        if (attribute->klass->type == PANGO_ATTR_WEIGHT)
            weight = reinterpret_cast<PangoAttrInt*>(attribute)->value;
    }
    g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
    return {size, weight};
}

// Saves what the X display shows now (the whole screen, the window at its top-left) as a PNG.
bool saveScreenshot(Gtk::Window& window, const std::filesystem::path& path)
{
    std::filesystem::create_directories(path.parent_path());
    window.get_display()->flush();
    const std::string command = "import -window root " + Glib::shell_quote(path.string());
    int status = -1;
    try {
        Glib::spawn_command_line_sync(command, nullptr, nullptr, &status);
    } catch (const Glib::Error& error) {
        ADD_FAILURE() << "screenshot: " << error.what();
        return false;
    }
    return status == 0 && std::filesystem::exists(path);
}

// Waits until the window has painted `frames` more frames.
bool waitForPaints(Gtk::Window& window, int frames)
{
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    if (!clock)
        return false;
    int painted = 0;
    gulong handler = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* count) { ++*count; }),
                                              &painted);
    gtk_widget_queue_draw(GTK_WIDGET(window.gobj()));
    const bool done = runLoopUntil([&] {
        if (painted < frames)
            gtk_widget_queue_draw(GTK_WIDGET(window.gobj()));
        return painted >= frames;
    });
    g_signal_handler_disconnect(clock, handler);
    return done;
}

// Saved next to the test executable's working folder, for a person to look at.
const std::filesystem::path kScreenshots = std::filesystem::current_path() / "screenshots";

const char* kFrontPage = R"(<!doctype html><html><head><title>Ward</title>
<style>body{margin:0;font:16px sans-serif;background:#f4f7fb} header{padding:24px;background:#e3f2fd}
li{padding:8px 24px}</style></head>
<body><header><h1>Ward 4 &mdash; today</h1></header><ul><li>Room 12 &middot; 09:30</li>
<li>Room 14 &middot; 10:15</li></ul>
<script>addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(
  () => fetch('/report?page=painted'))));</script></body></html>)";

class AppWindow : public ::testing::Test {
protected:
    AppWindow() : window(home::kWindowWidth, home::kWindowHeight)
    {
        window.set_title(home::kPageTitle);
        home::applyPresentation();
    }
    ~AppWindow() override
    {
        window.unset_child();
        page.reset();
    }

    // Shows the program's page in the window against `address` on the test server.
    void startApp(const std::string& address, browser::BrowserOptions options)
    {
        // As in the program: the browser's front end is the page's.
        if (options.frontendAddress.empty())
            options.frontendAddress = address;
        page = std::make_unique<home::MyHomePage>(home::HomePageSetup{
            .createBrowser =
                [this, options] {
                    ++browsersCreated;
                    auto observed = std::make_unique<ObservedBrowser>(browser::createBrowserController(options));
                    browser = observed.get();
                    return observed;
                },
            .createPrompt = [this] { return std::unique_ptr<browser::PermissionPrompt>(new PromptRelay(prompt)); },
            .frontendAddress = address,
        });
        // What each painted frame showed, from the very first one.
        window.signal_realize().connect([this] {
            paintWatch_ = tk::ScopedSignal(
                gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj())),
                g_signal_connect_swapped(gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj())), "after-paint",
                                         G_CALLBACK(+[](AppWindow* self) { self->recordPaint(); }),
                                         this));
        });
        ASSERT_TRUE(window.show(*page));
    }
    void startApp() { startApp(server.url("/"), trustingTestServer(storage.path())); }
    // Waits for the browser face, then for its navigation to end, however it ended.
    bool browserFaceShownAndNavigationEnded()
    {
        return runLoopUntil([&] { return browserFaceShown(); }, std::chrono::seconds(20)) &&
               runLoopUntil([&] {
                   return !browser->states.empty() && browser->states.back() == PageLoadState::navigationCompleted;
               }, std::chrono::seconds(20));
    }
    // The test server serves the front page and takes its reports; the program loads it.
    void startAppOnFrontPage()
    {
        server.start(0);
        server.route("/", [](const Request&) { return Response::html(kFrontPage); });
        server.route("/report", [](const Request&) { return Response::text("ok"); });
        startApp();
    }

    Gtk::Label* loadingText() { return labelWithText(window, "Loading...."); }
    Gtk::Label* appBarTitle() { return labelWithText(window, "Tavimor Doctor APP"); }
    browser::BrowserView* browserView()
    {
        auto views = findAll<browser::BrowserView>(window);
        return views.empty() ? nullptr : views.front();
    }
    // The page's progress bar, while it is shown.
    Gtk::Widget* progressBar()
    {
        auto bars = findAll<tk::SteppedProgressBar>(window);
        return bars.size() == 1 && bars[0]->get_visible() ? bars[0] : nullptr;
    }
    bool browserFaceShown() { return onScreen(browserView()) && !onScreen(loadingText()); }

    enum class Face { loading, browser, other };
    Face face()
    {
        if (!onScreen(appBarTitle()))
            return Face::other;
        if (onScreen(loadingText()) && !onScreen(browserView()))
            return Face::loading;
        return browserFaceShown() ? Face::browser : Face::other;
    }
    std::vector<Face> paintedFaces;

    // The loading face as first painted: it may last only a few frames.
    struct LoadingFrame {
        bool seen = false;
        int size = 0;
        int weight = 0;
        double centreX = 0, centreY = 0;
        bool screenshot = false;
    } firstLoadingFrame;

    void recordPaint()
    {
        paintedFaces.push_back(face());
        if (paintedFaces.back() != Face::loading || firstLoadingFrame.seen)
            return;
        auto* text = loadingText();
        firstLoadingFrame.seen = true;
        std::tie(firstLoadingFrame.size, firstLoadingFrame.weight) = sizeAndWeight(*text);
        double x = 0, y = 0;
        text->translate_coordinates(window, 0, 0, x, y);
        firstLoadingFrame.centreX = x + text->get_width() / 2.0;
        firstLoadingFrame.centreY = y + text->get_height() / 2.0;
        firstLoadingFrame.screenshot = saveScreenshot(window, kScreenshots / "loading-face.png");
    }

    // The prompt the page owns forwards to this one, which outlives it.
    class PromptRelay final : public browser::PermissionPrompt {
    public:
        explicit PromptRelay(FakePermissionPrompt& target) : target_(target) {}
        tk::Pending<browser::PermissionDecision> ask(tk::NavigationRoot& root, browser::PermissionKind kind,
                                                     const std::string& origin) override
        {
            return target_.ask(root, kind, origin);
        }
        void withdrawAll() override { target_.withdrawAll(); }

    private:
        FakePermissionPrompt& target_;
    };

    tk::ScopedSignal paintWatch_;
    EngineDataDirectory storage{"tavimor-app"};
    devserver::HttpsServer server{TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY};
    FakePermissionPrompt prompt;
    TestWindow window;
    std::unique_ptr<home::MyHomePage> page;
    ObservedBrowser* browser = nullptr;  // owned by the page state
    int browsersCreated = 0;
};

TEST_F(AppWindow, ShowsTheFramedLoadingTextFirstThenTheFrontEnd)
{
    startAppOnFrontPage();

    // From the first frame on: the app bar and the loading text, before the browser exists.
    ASSERT_TRUE(runLoopUntil([&] { return !paintedFaces.empty(); }));
    EXPECT_EQ(paintedFaces.front(), Face::loading) << "the first frame must show the title and the loading text";
    ASSERT_TRUE(firstLoadingFrame.seen);
    EXPECT_EQ(firstLoadingFrame.size, 24 * PANGO_SCALE);
    EXPECT_EQ(firstLoadingFrame.weight, 900);
    EXPECT_TRUE(firstLoadingFrame.screenshot);
    // Centred in the body below the 56-pixel app bar.
    const double bodyTop = 56, bodyHeight = window.get_height() - bodyTop;
    EXPECT_NEAR(firstLoadingFrame.centreX, window.get_width() / 2.0, 2);
    EXPECT_NEAR(firstLoadingFrame.centreY, bodyTop + bodyHeight / 2.0, 2);
    EXPECT_EQ(window.get_title().raw(), "Tavimor Doctor APP");

    ASSERT_TRUE(runLoopUntil([&] { return browserFaceShown(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(onScreen(appBarTitle()));
    ASSERT_TRUE(waitForPaints(window, 1));
    // Loading frames, then browser frames: never back, never anything else.
    EXPECT_TRUE(std::is_sorted(paintedFaces.begin(), paintedFaces.end()));
    EXPECT_EQ(paintedFaces.back(), Face::browser);
    ASSERT_TRUE(runLoopUntil([&] { return server.received("/report"); }, std::chrono::seconds(20)))
        << "the front end never ran in the browser";
    EXPECT_EQ(browser->loads, std::vector<std::string>{server.url("/")});
    ASSERT_TRUE(runLoopUntil([&] { return !progressBar(); }));
    ASSERT_TRUE(waitForPaints(window, 10));
    EXPECT_TRUE(saveScreenshot(window, kScreenshots / "browser-face.png"));
}

TEST_F(AppWindow, ProgressBarLiesAcrossTheTopOfTheBrowserWhileAPageIsHeldBack)
{
    server.start(0);
    std::shared_ptr<devserver::Reply> held;
    server.routeDeferred("/", [&](const Request&, std::shared_ptr<devserver::Reply> reply) { held = reply; });
    server.route("/report", [](const Request&) { return Response::text("ok"); });
    startApp();

    ASSERT_TRUE(runLoopUntil([&] { return held && browserFaceShown(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(runLoopUntil([&] { return onScreen(progressBar()); })) << "no progress bar while the page loads";
    auto* bar = progressBar();
    auto* view = browserView();
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(bar->gobj()), GTK_WIDGET(view->gobj()), &bounds));
    EXPECT_NEAR(bounds.origin.x, 0, 0.5);
    EXPECT_NEAR(bounds.origin.y, 0, 0.5) << "the bar must lie along the browser's top edge";
    EXPECT_NEAR(bounds.size.width, view->get_width(), 0.5) << "the bar must span the browser";
    EXPECT_LE(bounds.size.height, 8);
    ASSERT_TRUE(waitForPaints(window, 2));
    EXPECT_TRUE(saveScreenshot(window, kScreenshots / "progress-bar.png"));

    held->send(Response::html(kFrontPage));
    ASSERT_TRUE(runLoopUntil([&] { return server.received("/report") && !progressBar(); }, std::chrono::seconds(20)))
        << "the bar outlived the load";
}

TEST_F(AppWindow, ResizingOnlyResizesTheBrowser)
{
    startAppOnFrontPage();
    ASSERT_TRUE(runLoopUntil([&] { return browserFaceShown() && server.received("/report"); },
                             std::chrono::seconds(20)));
    ASSERT_TRUE(runLoopUntil([&] { return !progressBar(); }));
    auto* view = browserView();
    const int widthBefore = view->get_width();
    const auto statesBefore = browser->states.size();

    bool barSeen = false;
    window.set_default_size(900, 600);
    ASSERT_TRUE(runLoopUntil([&] {
        barSeen = barSeen || progressBar();
        return view->get_width() != widthBefore && view->get_width() > 0;
    })) << "the window did not resize";
    // Let anything a resize might set off arrive.
    ASSERT_TRUE(waitForPaints(window, 3));

    EXPECT_EQ(browserView(), view) << "the browser view was made again";
    EXPECT_EQ(browsersCreated, 1);
    EXPECT_EQ(server.requestCount("/"), 1u) << "the front end was loaded again";
    EXPECT_EQ(browser->states.size(), statesBefore) << "a navigation started";
    EXPECT_FALSE(barSeen);
    EXPECT_NEAR(view->get_width(), window.get_width() - 8, 2) << "the browser no longer fills the card";
}

TEST_F(AppWindow, UnreachableFrontEndKeepsTheProgramRunningWithNoBarLeftBehind)
{
    server.start(0);
    const auto closedAddress = server.url("/");
    server.stop();  // nothing listens on that port any more
    startApp(closedAddress, trustingTestServer(storage.path()));

    ASSERT_TRUE(browserFaceShownAndNavigationEnded());
    ASSERT_TRUE(waitForPaints(window, 3));
    // The browser tries the address again by itself now and then (its bar shows while it does);
    // between the tries no bar is left.
    EXPECT_TRUE(runLoopUntil([&] {
        return !progressBar() && browser->states.back() == PageLoadState::navigationCompleted;
    })) << ::testing::PrintToString(browser->states);
    EXPECT_TRUE(window.get_mapped());
    EXPECT_TRUE(onScreen(appBarTitle()));
    EXPECT_TRUE(saveScreenshot(window, kScreenshots / "unreachable.png"));
}

TEST_F(AppWindow, UntrustedCertificateShowsNoPageContent)
{
    devserver::HttpsServer untrusted(TAVIMOR_UNTRUSTED_CERT, TAVIMOR_UNTRUSTED_KEY);
    untrusted.start(0);
    untrusted.route("/", [](const Request&) { return Response::html(kFrontPage); });
    untrusted.route("/report", [](const Request&) { return Response::text("ok"); });
    startApp(untrusted.url("/"), trustingTestServer(storage.path()));

    ASSERT_TRUE(browserFaceShownAndNavigationEnded());
    ASSERT_TRUE(waitForPaints(window, 3));
    EXPECT_FALSE(untrusted.received("/")) << "the page was fetched over a connection nobody should trust";
    EXPECT_FALSE(untrusted.received("/report"));
    EXPECT_TRUE(runLoopUntil([&] { return !progressBar(); })) << "a progress bar was left running after the refused load";
}

TEST_F(AppWindow, PermissionRequestsAskOnThePagesWindowAndFailWhileItIsOffScreen)
{
    startAppOnFrontPage();
    ASSERT_TRUE(runLoopUntil([&] { return browserFaceShown() && server.received("/report"); },
                             std::chrono::seconds(20)));

    // A permission request is asked on the page's root, in this window.
    ASSERT_TRUE(browser->permissionHandler) << "the browser view has no permission handler";
    auto unanswered = browser->permissionHandler(server.url("/"), browser::PermissionKind::camera, true);
    ASSERT_TRUE(runLoopUntil([&] { return prompt.asked().size() == 1; }));
    EXPECT_EQ(&prompt.asked()[0].root->window(), static_cast<Gtk::Window*>(&window));
    EXPECT_EQ(prompt.asked()[0].kind, browser::PermissionKind::camera);
    EXPECT_FALSE(unanswered.isCompleted());

    // Off screen, the page has no navigation root: a request fails at once and asks nobody.
    window.set_visible(false);
    ASSERT_TRUE(runLoopUntil([&] { return !window.get_mapped(); }));
    auto refused = waitFor(browser->permissionHandler(server.url("/"), browser::PermissionKind::camera, true));
    EXPECT_TRUE(refused.done);
    EXPECT_TRUE(refused.error) << "a request without a navigation root on screen must fail";
    EXPECT_EQ(prompt.asked().size(), 1u);
}

// The page's view hands the browser keys to whatever browser it was given: under the test's
// forwarding double they reach the engine.
TEST_F(AppWindow, TheBrowserKeysReachTheEngine)
{
    startAppOnFrontPage();
    ASSERT_TRUE(runLoopUntil([&] { return browserFaceShown() && server.received("/report"); },
                             std::chrono::seconds(20)));
    ASSERT_TRUE(runLoopUntil([&] { return !progressBar(); }));
    // A person clicks into the page first, which gives it the keyboard.
    auto* view = browserView();
    ASSERT_TRUE(window.click(*view, view->get_width() / 2.0, view->get_height() / 2.0));
    ASSERT_TRUE(runLoopUntil([&] {
        auto* focus = window.get_focus();
        return focus && focus->is_ancestor(*view);
    }));
    ASSERT_TRUE(window.pressKeys({"F5"}));
    EXPECT_TRUE(runLoopUntil([&] { return server.requestCount("/") >= 2; }, std::chrono::seconds(20)))
        << "F5 did not reload the front end";
}

// The application itself: one window with the program's caption and size showing the page, and a
// second launch (an activation of the running instance) shows that same window and page again.
TEST(MyApp, ShowsOneWindowWithThePageAndAnotherActivationShowsItAgain)
{
    int browsersCreated = 0;
    home::HomePageSetup setup{
        .createBrowser =
            [&] {
                ++browsersCreated;
                return std::make_unique<FakeBrowserController>();
            },
        .createPrompt = [] { return std::make_unique<FakePermissionPrompt>(); },
        .frontendAddress = "https://front.test/",
    };
    auto app = home::MyApp::create(std::move(setup), "org.tavimor.DoctorApp.WindowTest");
    ASSERT_TRUE(app->register_application());
    app->activate();
    Gtk::Window* window = app->window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(runLoopUntil([&] { return window->get_mapped(); }));
    EXPECT_EQ(window->get_title().raw(), "Tavimor Doctor APP");
    int width = 0, height = 0;
    window->get_default_size(width, height);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(1280, 720));
    auto pages = findAll<home::MyHomePage>(*window);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(runLoopUntil([&] { return labelWithText(*window, "Tavimor Doctor APP") != nullptr; }));

    app->activate();
    drainLoop();
    EXPECT_EQ(app->window(), window);
    EXPECT_EQ(app->get_windows().size(), 1u);
    EXPECT_EQ(findAll<home::MyHomePage>(*window), pages) << "the page was made again";
    EXPECT_EQ(browsersCreated, 1);

    // The presentation: GTK's light theme, left to right whatever the system's language, and a
    // placeholder application name that names neither the product nor the page.
    EXPECT_FALSE(Gtk::Settings::get_default()->property_gtk_application_prefer_dark_theme().get_value());
    EXPECT_EQ(Gtk::Widget::get_default_direction(), Gtk::TextDirection::LTR);
    const std::string name = g_get_application_name();
    EXPECT_FALSE(name.empty());
    for (const char* word : {"Tavimor", "Doctor", "Home", "Loading"})
        EXPECT_EQ(name.find(word), std::string::npos) << name;
    window->set_visible(false);
}

}  // namespace

namespace {

// A link to another site, followed in the window (a sign-in elsewhere, say): the app bar says
// where the browser is, and its button brings the front end back.
TEST_F(AppWindow, AnotherSitesOriginShowsInTheAppBarWithTheWayBack)
{
    devserver::HttpsServer elsewhere{TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY};
    elsewhere.start(0);
    elsewhere.route("/sign-in", [](const Request&) {
        return Response::html("<!doctype html><title>Sign in</title><h1>Sign in elsewhere</h1>");
    });
    server.start(0);
    const std::string page = R"(<!doctype html><html><head><title>Ward</title>
<style>html,body{margin:0;height:100%}a{position:fixed;inset:0;display:block;font:24px sans-serif}</style></head>
<body><a href=")" + elsewhere.url("/sign-in?return=ward") + R"(">Sign in</a></body></html>)";
    server.route("/", [&](const Request&) { return Response::html(page); });
    startApp();
    ASSERT_TRUE(browserFaceShownAndNavigationEnded());
    const std::string origin = "https://localhost:" + std::to_string(elsewhere.port());
    auto originLabel = [&] { return labelWithText(window, origin); };
    auto backButton = [&]() -> Gtk::Button* {
        for (auto* button : findAll<Gtk::Button>(window))
            if (button->get_label().raw() == home::kBackToServiceText)
                return button;
        return nullptr;
    };
    EXPECT_FALSE(onScreen(originLabel()));
    EXPECT_FALSE(onScreen(backButton()));

    ASSERT_TRUE(clickAt(*browserView()));
    ASSERT_TRUE(runLoopUntil([&] { return onScreen(originLabel()) && onScreen(backButton()); },
                             std::chrono::seconds(20)));
    EXPECT_EQ(elsewhere.requestCount("/sign-in"), 1u);
    EXPECT_TRUE(onScreen(appBarTitle()));
    captureScreen(window, "app-bar-another-site");

    ASSERT_TRUE(clickAt(*backButton()));
    ASSERT_TRUE(runLoopUntil([&] { return server.requestCount("/") == 2 && !onScreen(originLabel()); },
                             std::chrono::seconds(20)));
    EXPECT_FALSE(onScreen(backButton()));
    ASSERT_TRUE(runLoopUntil([&] { return browser->states.back() == PageLoadState::navigationCompleted; },
                             std::chrono::seconds(20)));
    captureScreen(window, "app-bar-back-on-the-service");
}

}  // namespace

namespace {

// As the browser face appears the web view has the keyboard: F5 reloads with no click first.
TEST_F(AppWindow, TheBrowserHasTheKeyboardAsSoonAsItsFaceAppears)
{
    startAppOnFrontPage();
    ASSERT_TRUE(browserFaceShownAndNavigationEnded());
    auto* focus = window.get_focus();
    EXPECT_TRUE(focus && focus->is_ancestor(*browserView())) << "the keyboard is not in the browser";
    ASSERT_TRUE(window.pressKeys({"F5"}));
    EXPECT_TRUE(runLoopUntil([&] { return server.requestCount("/") >= 2; }, std::chrono::seconds(20)))
        << "F5 did not reload the front end; the browser was asked " << browser->reloads << " times; focus "
        << (window.get_focus() ? G_OBJECT_TYPE_NAME(window.get_focus()->gobj()) : "none") << " active "
        << window.is_active();
}

const char* kFullScreenPage = R"html(<!doctype html><html><head><title>Video</title>
<style>html,body{margin:0;height:100%}button{position:fixed;inset:0;width:100%;font:24px sans-serif}</style></head>
<body><button onclick="document.documentElement.requestFullscreen()">Full screen</button>
<script>document.addEventListener('fullscreenchange',
  () => fetch('/report?fullscreen=' + (document.fullscreenElement ? 'on' : 'off')));</script></body></html>)html";

// F11 and a page's own full screen give the window to the browser: no app bar, no inset. F11 and
// Escape bring them back. A window goes full screen through the window manager: this test has one.
TEST_F(AppWindow, FullScreenHidesTheAppBarAndTheInsetUntilItEnds)
{
    WindowManager windowManager;
    ASSERT_TRUE(windowManager.running()) << "no window manager (openbox) on the test display";
    server.start(0);
    server.route("/", [](const Request&) { return Response::html(kFullScreenPage); });
    server.route("/report", [](const Request&) { return Response::text("ok"); });
    startApp();
    ASSERT_TRUE(browserFaceShownAndNavigationEnded());
    auto* view = browserView();
    auto framed = [&] {
        return onScreen(appBarTitle()) && view->get_height() < window.get_height() - 56 &&
               view->get_width() < window.get_width();
    };
    auto fillsTheWindow = [&] {
        return !onScreen(appBarTitle()) && view->get_width() == window.get_width() &&
               view->get_height() == window.get_height();
    };
    auto reported = [&](const std::string& state) {
        return std::any_of(server.requests().begin(), server.requests().end(), [&](const auto& request) {
            auto field = request.query.find("fullscreen");
            return request.path == "/report" && field != request.query.end() && field->second == state;
        });
    };
    ASSERT_TRUE(framed());

    ASSERT_TRUE(window.pressKeys({"F11"}));
    EXPECT_TRUE(runLoopUntil([&] { return window.is_fullscreen() && fillsTheWindow(); }))
        << "fullscreen " << window.is_fullscreen() << " view " << view->get_width() << "x" << view->get_height();
    captureScreen(window, "full-screen-window");
    ASSERT_TRUE(window.pressKeys({"F11"}));
    EXPECT_TRUE(runLoopUntil([&] { return !window.is_fullscreen() && framed(); }));

    ASSERT_TRUE(clickAt(*view));
    ASSERT_TRUE(runLoopUntil([&] { return reported("on"); }, std::chrono::seconds(20)));
    EXPECT_TRUE(runLoopUntil([&] { return fillsTheWindow(); }));
    captureScreen(window, "full-screen-page");
    ASSERT_TRUE(window.pressKeys({"Escape"}));
    ASSERT_TRUE(runLoopUntil([&] { return reported("off"); }, std::chrono::seconds(20)));
    EXPECT_TRUE(runLoopUntil([&] { return framed(); }));
}

// How many of the page's reports to `server` carried `key`=`value`.
long reportCount(const devserver::HttpsServer& server, const std::string& key, const std::string& value)
{
    const auto& requests = server.requests();
    return std::count_if(requests.begin(), requests.end(), [&](const auto& request) {
        auto field = request.query.find(key);
        return request.path == "/report" && field != request.query.end() && field->second == value;
    });
}

// A page of another site that goes full screen, reporting every change and every try; once it
// has left, it asks at once to go back, on the doctor's latest click, as a page that wants to keep
// the whole window does.
const char* kOtherSiteFullScreenPage = R"html(<!doctype html><html><head><title>Elsewhere</title>
<style>html,body{margin:0;height:100%}button{position:fixed;inset:0;width:100%;font:24px sans-serif}</style></head>
<body><button onclick="if (!document.fullscreenElement) enter('click')">Full screen</button>
<script>
const report = (what) => fetch('/report?' + what, {cache: 'no-store'});
function enter(why) {
  report('trying=' + why);
  document.documentElement.requestFullscreen().then(() => report('entered=' + why), () => report('refused=' + why));
}
document.addEventListener('fullscreenchange', () => {
  report('fullscreen=' + (document.fullscreenElement ? 'on' : 'off'));
  if (!document.fullscreenElement) enter('again');
});
</script></body></html>)html";

// Full screen covers the app bar and its origin. Each time a page goes full screen, a hint over it
// names its origin and says how to leave, for a few seconds. A page of another site that has left
// full screen cannot go back by itself on a click the doctor made on what it drew; a new click
// after it left can, and the hint comes again.
TEST_F(AppWindow, APageOfAnotherSiteInFullScreenIsNamedAndCannotGoBackWithoutANewClick)
{
    WindowManager windowManager;
    ASSERT_TRUE(windowManager.running()) << "no window manager (openbox) on the test display";
    devserver::HttpsServer elsewhere{TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY};
    elsewhere.start(0);
    elsewhere.route("/video", [](const Request&) { return Response::html(kOtherSiteFullScreenPage); });
    elsewhere.route("/report", [](const Request&) { return Response::text("ok"); });
    startAppOnFrontPage();
    ASSERT_TRUE(browserFaceShownAndNavigationEnded());
    const std::string origin = "https://localhost:" + std::to_string(elsewhere.port());
    (void)browser->loadUrl(elsewhere.url("/video"));
    ASSERT_TRUE(runLoopUntil([&] { return onScreen(labelWithText(window, origin)) && elsewhere.received("/video"); },
                             std::chrono::seconds(20)));
    auto* view = browserView();
    auto reports = [&](const std::string& key, const std::string& value) { return reportCount(elsewhere, key, value); };
    // In full screen the app bar, with its own label of the origin, is hidden: a label of the
    // origin on screen is the hint's.
    auto hintShows = [&] {
        const auto labels = findAll<Gtk::Label>(window);
        const bool named = std::any_of(labels.begin(), labels.end(),
                                       [&](Gtk::Label* label) { return label->get_text().raw() == origin && onScreen(label); });
        return named && !onScreen(appBarTitle()) && onScreen(labelWithText(window, home::kFullScreenHintText));
    };

    ASSERT_TRUE(clickAt(*view));
    ASSERT_TRUE(runLoopUntil([&] { return reports("fullscreen", "on") == 1; }, std::chrono::seconds(20)));
    ASSERT_TRUE(runLoopUntil([&] { return window.is_fullscreen() && hintShows(); }))
        << "no hint naming " << origin << " over the page in full screen";
    captureScreen(window, "full-screen-hint-other-site");
    // It goes after a few seconds; the page stays full screen.
    ASSERT_TRUE(runLoopUntil([&] { return !onScreen(labelWithText(window, home::kFullScreenHintText)); },
                             std::chrono::seconds(15)));
    EXPECT_EQ(reports("fullscreen", "off"), 0);
    EXPECT_TRUE(window.is_fullscreen());

    // The doctor clicks on what the page drew, then presses Escape. The page asks straight away to
    // go back, on that click.
    ASSERT_TRUE(clickAt(*view));
    ASSERT_TRUE(window.pressKeys({"Escape"}));
    ASSERT_TRUE(runLoopUntil([&] { return reports("fullscreen", "off") == 1 && reports("trying", "again") == 1; },
                             std::chrono::seconds(20)));
    ASSERT_TRUE(runLoopUntil([&] { return !window.is_fullscreen() && onScreen(appBarTitle()); }));
    // The engine answers a try at once, one way or the other: entering, or refusing it.
    ASSERT_TRUE(runLoopUntil([&] { return reports("fullscreen", "on") > 1 || reports("refused", "again") > 0; },
                             std::chrono::seconds(20)))
        << "the page's try to go back was never answered";
    EXPECT_EQ(reports("fullscreen", "on"), 1) << "the page took the window back without a new click";
    EXPECT_FALSE(window.is_fullscreen());

    // A new click: the page may, and the hint names it again.
    ASSERT_TRUE(clickAt(*view));
    ASSERT_TRUE(runLoopUntil([&] { return reports("fullscreen", "on") == 2; }, std::chrono::seconds(20)));
    EXPECT_TRUE(runLoopUntil([&] { return window.is_fullscreen() && hintShows(); }));
    ASSERT_TRUE(window.pressKeys({"Escape"}));
    ASSERT_TRUE(runLoopUntil([&] { return reports("fullscreen", "off") == 2; }, std::chrono::seconds(20)));
}

// The front end asks for the microphone and the camera; once allowed, the app bar shows an icon
// for each and says so to screen readers. "Stop" in its menu ends the page's capture: the page's
// tracks end, and the sign goes.
const char* kCapturePage = R"html(<!doctype html><html><head><title>Consultation</title>
<style>html,body{margin:0;height:100%}button{position:fixed;inset:0;width:100%;font:24px sans-serif}</style></head>
<body><button onclick="call()">Call</button>
<script>
const report = (what) => fetch('/report?' + what, {cache: 'no-store'});
async function call() {
  try {
    const stream = await navigator.mediaDevices.getUserMedia({audio: true, video: true});
    for (const track of stream.getTracks()) track.addEventListener('ended', () => report('ended=' + track.kind));
    window.held = stream;
    report('capturing=yes');
  } catch (error) { report('capturing=' + error.name); }
}
</script></body></html>)html";

TEST_F(AppWindow, TheAppBarShowsWhileThePageUsesTheMicrophoneAndCameraAndStopEndsIt)
{
    server.start(0);
    server.route("/", [](const Request&) { return Response::html(kCapturePage); });
    server.route("/report", [](const Request&) { return Response::text("ok"); });
    auto options = trustingTestServer(storage.path());
    options.mockCaptureDevices = true;
    startApp(server.url("/"), options);
    ASSERT_TRUE(browserFaceShownAndNavigationEnded());
    auto captureSign = [&]() -> Gtk::MenuButton* {
        auto signs = findAll<Gtk::MenuButton>(window);
        return signs.size() == 1 ? signs.front() : nullptr;
    };
    ASSERT_TRUE(captureSign());
    EXPECT_FALSE(onScreen(captureSign())) << "a sign of capture while nothing is captured";

    ASSERT_TRUE(clickAt(*browserView()));
    for (int asked = 1; asked <= 2; ++asked) {
        ASSERT_TRUE(runLoopUntil([&] { return prompt.open().size() == 1 && prompt.asked().size() == std::size_t(asked); },
                                 std::chrono::seconds(20)));
        prompt.answerTop(browser::PermissionDecision::allow);
    }
    // The engine reports the camera and the microphone one after the other: the sign is read once
    // it shows both (or the deadline passes and the checks below say what it shows).
    (void)runLoopUntil(
        [&] {
            return reportCount(server, "capturing", "yes") == 1 && onScreen(captureSign()) &&
                   captureSign()->get_tooltip_text() == "The page is using your microphone and camera";
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(reportCount(server, "capturing", "yes") == 1 && onScreen(captureSign()))
        << "no sign in the app bar while the page captures";
    Gtk::MenuButton* sign = captureSign();
    auto icons = findAll<Gtk::Image>(*sign);
    std::vector<std::string> shown;
    for (auto* icon : icons)
        if (icon->get_visible())
            shown.push_back(icon->get_icon_name());
    EXPECT_EQ(shown, (std::vector<std::string>{"audio-input-microphone-symbolic", "camera-web-symbolic"}));
    EXPECT_EQ(sign->get_tooltip_text(), "The page is using your microphone and camera");
    captureScreen(window, "capture-sign");
    // A screen reader finds a control named for what is captured.
    auto isTheSign = [](const AccessibleObject& object) {
        return (object.role == "push-button" || object.role == "toggle-button") &&
               object.name == "The page is using your microphone and camera";
    };
    const auto reading = readOwnAccessibleTreeUntil(
        [&](const AccessibleObject& application) { return application.find(isTheSign) != nullptr; });
    ASSERT_TRUE(reading.application) << reading.error;
    EXPECT_TRUE(reading.application->find(isTheSign)) << reading.application->describe();

    ASSERT_TRUE(clickAt(*sign));
    Gtk::Button* stop = nullptr;
    ASSERT_TRUE(runLoopUntil([&] {
        for (auto* button : findAll<Gtk::Button>(*sign->get_popover()))
            if (button->get_label() == home::kStopCaptureText && onScreen(button))
                stop = button;
        return stop != nullptr;
    })) << "no Stop in the sign's menu";
    captureScreen(window, "capture-sign-menu");
    ASSERT_TRUE(clickAt(*stop));
    auto ended = [&](const std::string& kind) { return reportCount(server, "ended", kind) > 0; };
    EXPECT_TRUE(runLoopUntil([&] { return ended("audio") && ended("video"); }, std::chrono::seconds(20)))
        << "the page's tracks went on";
    EXPECT_TRUE(runLoopUntil([&] { return !onScreen(captureSign()); })) << "the sign stayed after Stop";
}

}  // namespace
