// Closing the application's window while the front end holds unsaved work: the page is asked
// first, its "leave this page?" question keeps the window open until answered, and a page that
// does not answer never keeps the window open. The real application, a real web view, the front
// end on a loopback HTTPS server, and the close request sent through X as a window manager does.

#include "browser/webkit/testing_access.h"
#include "devserver/https_server.h"
#include "home/leave_dialog.h"
#include "home/my_app.h"
#include "home/permission_dialog.h"
#include "support/browser_harness.h"
#include "support/fake_browser_controller.h"
#include "support/fake_permission_prompt.h"
#include "support/loop.h"
#include "support/permission_dialog_driver.h"
#include "support/screenshot.h"
#include "support/temp_directory.h"
#include "support/widget_search.h"
#include "support/x_input.h"

#include <gdkmm/frameclock.h>
#include <gtest/gtest.h>
#include <glibmm/main.h>
#include <gtkmm/button.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace home = tavimor::home;
namespace tk = tavimor::tk;
using namespace tavimor::testing;
using namespace std::chrono_literals;
using devserver::Request;
using devserver::Response;

namespace {

// A page of the front end for a test. It tells the server when it has loaded; by default it holds
// a note that is not saved yet, asks before it goes once the user has touched it, and tells the
// server of a click. Full height, so that a click anywhere on the view lands on the page.
struct TestPage {
    std::string body = "<textarea>Patient reports</textarea>";
    // The beforeunload handler's body; empty: no handler.
    std::string beforeUnload = "event.preventDefault(); event.returnValue = '';";
    // The pointerdown handler's body.
    std::string onClick = "fetch('/clicked');";
};

std::string pageHtml(const TestPage& page)
{
    std::string html = "<!doctype html><html><head><title>Note</title>\n"
                       "<style>html,body{margin:0;height:100%}"
                       "textarea{position:fixed;inset:0;width:100%;height:100%}</style></head>\n<body>" +
                       page.body + "\n<script>\n";
    if (!page.beforeUnload.empty())
        html += "addEventListener('beforeunload', event => { " + page.beforeUnload + " });\n";
    html += "addEventListener('pointerdown', () => { " + page.onClick + " });\n";
    return html + "fetch('/loaded');\n</script></body></html>";
}

// The toplevel windows with `title` that are on screen.
Gtk::Window* shownWindowTitled(const std::string& title)
{
    for (auto* window : Gtk::Window::list_toplevels())
        if (window->get_mapped() && window->get_title().raw() == title)
            return window;
    return nullptr;
}

Gtk::Button* buttonLabelled(Gtk::Widget& root, const std::string& label)
{
    for (auto* button : findAll<Gtk::Button>(root))
        if (button->get_label().raw() == label)
            return button;
    return nullptr;
}

// Calls `then` once from the loop, after `window` has been painted: a person sees it then.
void afterNextPaint(Gtk::Window& window, std::function<void()> then)
{
    auto connection = std::make_shared<sigc::connection>();
    *connection = window.get_frame_clock()->signal_paint().connect([connection, then] {
        connection->disconnect();
        Glib::signal_idle().connect_once(then);
    });
    window.queue_draw();
}

class AppClosing : public ::testing::Test {
protected:
    ~AppClosing() override
    {
        // A window left open by a failed test would take the next test's clicks.
        if (window && GTK_IS_WIDGET(window->gobj()))
            window->set_visible(false);
        app.reset();
        drainLoop();
    }

    home::HomePageSetup setupFor(const TestPage& page, std::chrono::milliseconds closeDeadline)
    {
        server.route("/", [html = pageHtml(page)](const Request&) { return Response::html(html); });
        for (const char* report : {"/loaded", "/clicked", "/busy"})
            server.route(report, [](const Request&) { return Response::text("ok"); });
        return {
            .createBrowser =
                [this] {
                    auto options = trustingTestServer(storage.path());
                    options.frontendAddress = server.url("/");
                    return tavimor::browser::createBrowserController(options);
                },
            .createPrompt = createPrompt,
            .frontendAddress = server.url("/"),
            .askToLeave =
                [this](tk::NavigationRoot& root) {
                    ++questions;
                    auto answer = home::askToLeavePage(root);
                    if (onQuestion)
                        onQuestion(*shownOrNewLeaveDialog());
                    return answer;
                },
            .closeDeadline = closeDeadline,
        };
    }

    // The application on its own id, so that no other test's instance answers for it.
    void create(home::HomePageSetup setup)
    {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        app = home::MyApp::create(std::move(setup), "org.tavimor.DoctorApp.Closing." + name);
        ASSERT_TRUE(app->register_application());
        app->activate();
        window = app->window();
        ASSERT_NE(window, nullptr);
    }

    // Starts the application on `page` and gives the page a user's click, which is what lets a
    // page ask before it goes.
    void startAndTouch(const TestPage& page, std::chrono::milliseconds closeDeadline)
    {
        server.start(0);
        ASSERT_NO_FATAL_FAILURE(create(setupFor(page, closeDeadline)));
        ASSERT_TRUE(runLoopUntil([&] { return server.received("/loaded") && webView(); }, 30s));
        ASSERT_TRUE(runLoopUntil([&] { return webView()->get_mapped() && webView()->get_height() > 0; }));
        ASSERT_TRUE(clickAt(*webView()));
        ASSERT_TRUE(runLoopUntil([&] { return server.received("/clicked"); }, 20s))
            << "the click did not reach the page";
    }

    Gtk::Widget* webView()
    {
        for (auto* widget : findAll<Gtk::Widget>(*window))
            if (std::string(G_OBJECT_TYPE_NAME(widget->gobj())) == "WebKitWebView")
                return widget;
        return nullptr;
    }

    Gtk::Window* shownOrNewLeaveDialog()
    {
        for (auto* dialog : Gtk::Window::list_toplevels())
            if (dialog->get_title().raw() == home::kLeaveQuestion && dialog->get_transient_for() == window)
                return dialog;
        return nullptr;
    }

    // Whether nothing closes the window for `time`, which is past the close deadline.
    bool staysOpenFor(std::chrono::milliseconds time)
    {
        return !runLoopUntil([&] { return !window->get_visible(); }, time);
    }

    // Runs the application until it ends, as the program does; `first` runs from its loop. Fails
    // the test when it did not end within `limit`.
    struct Ended {
        bool ended = false;
        int status = -1;
        std::chrono::milliseconds took{0};
    };
    Ended runUntilTheWindowCloses(std::function<void()> first, std::chrono::milliseconds limit = 30s)
    {
        Ended result;
        bool timedOut = false;
        auto start = Glib::signal_idle().connect([first] {
            first();
            return false;
        });
        auto deadline = Glib::signal_timeout().connect(
            [&] {
                timedOut = true;
                app->quit();
                return false;
            },
            static_cast<unsigned>(limit.count()));
        const auto began = std::chrono::steady_clock::now();
        result.status = app->run(0, nullptr);
        result.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        start.disconnect();
        deadline.disconnect();
        result.ended = !timedOut;
        return result;
    }

    EngineDataDirectory storage{"tavimor-closing"};
    devserver::HttpsServer server{TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY};
    Glib::RefPtr<home::MyApp> app;
    Gtk::Window* window = nullptr;
    int questions = 0;
    std::function<void(Gtk::Window&)> onQuestion;
    std::function<std::unique_ptr<tavimor::browser::PermissionPrompt>()> createPrompt = [] {
        return std::make_unique<FakePermissionPrompt>();
    };
};

// The doctor closes the window over an unsaved note: the page's question appears and the window
// stays, however long they take; "Stay" keeps it; asked again, "Leave" ends the program with 0.
TEST_F(AppClosing, UnsavedWorkIsAskedAboutAndLeaveEndsTheProgram)
{
    // Longer than the program's own: on a loaded machine the page may take more than that to
    // ask, and the window then closes as for a stuck page before the question can show.
    constexpr auto deadline = 3 * home::kCloseDeadline;
    ASSERT_NO_FATAL_FAILURE(startAndTouch({}, deadline));

    ASSERT_TRUE(requestClose(*window));
    ASSERT_TRUE(runLoopUntil([&] { return shownWindowTitled(home::kLeaveQuestion) != nullptr; }, 20s))
        << "the page's question did not appear";
    EXPECT_TRUE(staysOpenFor(deadline + 1500ms)) << "the window closed while the question was open";
    Gtk::Window* question = shownWindowTitled(home::kLeaveQuestion);
    ASSERT_TRUE(question);
    captureScreen(*window, "leave-this-page");
    EXPECT_TRUE(question->get_modal());
    EXPECT_EQ(question->get_transient_for(), window);
    ASSERT_TRUE(clickAt(*buttonLabelled(*question, home::kStayButton)));
    ASSERT_TRUE(runLoopUntil([&] { return !shownWindowTitled(home::kLeaveQuestion); }));
    EXPECT_TRUE(staysOpenFor(deadline + 1500ms)) << "the window closed after the user chose to stay";
    EXPECT_EQ(questions, 1);

    // Asked again, the user leaves: the program ends as it does for any closed window.
    onQuestion = [](Gtk::Window& dialog) {
        afterNextPaint(dialog, [&dialog] { clickAt(*buttonLabelled(dialog, home::kLeaveButton)); });
    };
    const auto run = runUntilTheWindowCloses([this] { requestClose(*window); });
    EXPECT_TRUE(run.ended) << "the window stayed open after Leave";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(questions, 2);
}

// The doctor closes the window again while "Leave this page?" shows: the window closes, rather than
// the question going and the window staying with nothing said.
TEST_F(AppClosing, ASecondCloseWhileTheQuestionShowsClosesTheWindow)
{
    // Only the second close may close the window here, however slowly a loaded machine's page asks.
    ASSERT_NO_FATAL_FAILURE(startAndTouch({}, 60s));
    ASSERT_TRUE(requestClose(*window));
    ASSERT_TRUE(runLoopUntil([&] { return shownWindowTitled(home::kLeaveQuestion) != nullptr; }, 20s))
        << "the page's question did not appear";
    const auto run = runUntilTheWindowCloses([this] { requestClose(*window); });
    EXPECT_TRUE(run.ended) << "the window stayed open after the second close";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(questions, 1);
}

// A permission dialog is open when the doctor closes the window: its request is answered once (the
// engine's default) as the dialog goes, and the page's question follows.
TEST_F(AppClosing, AnOpenPermissionDialogIsAnsweredOnceAndThePageStillAsks)
{
    createPrompt = [] { return home::createPermissionDialog(); };
    const std::size_t answeredBefore = tavimor::browser::webkit::testing::permissionRequestsAnswered();
    // The page asks for the location on the click.
    const TestPage askingNote{
        .onClick = "fetch('/clicked'); navigator.geolocation.getCurrentPosition(() => {}, () => {});",
    };
    // Only the page's answer may close the window here, however slowly a loaded machine gives it.
    ASSERT_NO_FATAL_FAILURE(startAndTouch(askingNote, 60s));
    ASSERT_TRUE(waitForPermissionDialogs(1));

    onQuestion = [](Gtk::Window& dialog) {
        afterNextPaint(dialog, [&dialog] { clickAt(*buttonLabelled(dialog, home::kLeaveButton)); });
    };
    const auto run = runUntilTheWindowCloses([this] { requestClose(*window); });
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(openPermissionDialogs().empty());
    drainLoop();
    EXPECT_EQ(tavimor::browser::webkit::testing::permissionRequestsAnswered(), answeredBefore + 1);
}

// The doctor closes the window while the page is busy: the engine stops waiting for the page's
// answer long before the page can give it, and the page's question must still keep the window.
TEST_F(AppClosing, APageBusyWhenTheWindowClosesStillAsks)
{
    // Half a second after the click, once it has told the server, the page is busy for three
    // seconds: longer than the engine waits for a page's answer to a close.
    const TestPage busyNote{.onClick = R"js(
      fetch('/clicked');
      setTimeout(() => {
        const report = new XMLHttpRequest();
        report.open('GET', '/busy', false);
        report.send();
        const end = Date.now() + 3000;
        while (Date.now() < end) {}
      }, 500);)js"};
    ASSERT_NO_FATAL_FAILURE(startAndTouch(busyNote, 60s));
    ASSERT_TRUE(runLoopUntil([&] { return server.received("/busy"); }, 20s));

    onQuestion = [](Gtk::Window& dialog) {
        afterNextPaint(dialog, [&dialog] { clickAt(*buttonLabelled(dialog, home::kLeaveButton)); });
    };
    const auto run = runUntilTheWindowCloses([this] { requestClose(*window); });
    EXPECT_TRUE(run.ended) << "the window stayed open after Leave";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(questions, 1) << "the window closed without the page's question";
}

TEST_F(AppClosing, APageWithoutUnsavedWorkClosesAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(startAndTouch({.body = "<p>Ward 4", .beforeUnload = ""}, 60s));
    const auto run = runUntilTheWindowCloses([this] { requestClose(*window); });
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(questions, 0);
}

// A page stuck in a script never answers: the window closes all the same, within the deadline.
TEST_F(AppClosing, AStuckPageNeverKeepsTheWindowOpen)
{
    // A click sets off a script that never ends, once it has told the server. Should the request
    // to close come before that script has started, the page's beforeunload handler never ends
    // either.
    const TestPage hanging{.body = "", .beforeUnload = "for (;;) {}", .onClick = R"js(
      const report = new XMLHttpRequest();
      report.open('GET', '/clicked', false);
      report.send();
      for (;;) {})js"};
    ASSERT_NO_FATAL_FAILURE(startAndTouch(hanging, home::kCloseDeadline));
    const auto run = runUntilTheWindowCloses([this] { requestClose(*window); });
    EXPECT_TRUE(run.ended) << "the stuck page kept the window open";
    EXPECT_EQ(run.status, 0);
    EXPECT_LT(run.took, home::kCloseDeadline + 10s);
    EXPECT_EQ(questions, 0);
}

// While the browser is starting there is no page to ask.
TEST_F(AppClosing, TheLoadingFaceClosesAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(create({
        .createBrowser =
            [] {
                auto fake = std::make_unique<FakeBrowserController>();
                fake->holdStep("initialize");
                return fake;
            },
        .createPrompt = [] { return std::make_unique<FakePermissionPrompt>(); },
        .frontendAddress = "https://front.test/",
        .askToLeave = home::askToLeavePage,
        .closeDeadline = 120s,
    }));
    ASSERT_TRUE(runLoopUntil([&] { return window->get_mapped(); }));
    const auto run = runUntilTheWindowCloses([this] { requestClose(*window); }, 20s);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.status, 0);
}

}  // namespace
