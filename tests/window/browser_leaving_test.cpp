// Following a link to another site from a page with unsaved work: the page is asked, with the same
// "Leave this page?" question as for F5 or closing, before the other site's page replaces it, and the
// link goes on only when the user agrees. Real clicks in a real window; the other site is a second
// loopback server at 127.0.0.1, which the browser trusts beside the front end at localhost.

#include "browser/webkit/testing_access.h"
#include "home/leave_dialog.h"
#include "home/my_app.h"
#include "home/permission_dialog.h"
#include "support/browser_harness.h"
#include "support/screenshot.h"
#include "support/widget_search.h"
#include "support/x_input.h"

#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace support = tavimor::testing;
namespace home = tavimor::home;
namespace shown = tavimor::browser::webkit::testing;
namespace tk = tavimor::tk;
using devserver::Request;
using devserver::Response;

namespace {

constexpr const char* kUnsavedWork =
    "addEventListener('beforeunload', event => { event.preventDefault(); event.returnValue = ''; });";
constexpr const char* kCoverWhole = "<style>html,body{margin:0;height:100%}"
                                    "a,iframe{position:fixed;inset:0;display:block;width:100%;height:100%;border:0;"
                                    "font-size:24px}</style>";

std::string page(const std::string& title, const std::string& body, const std::string& script = "")
{
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title + "</title>" + kCoverWhole +
           "</head><body>" + body + "<script>" + script + "</script></body></html>";
}

class BrowserLeavingTest : public ::testing::Test {
protected:
    // The front end shows `frontPage`; the other site serves "/results" (the lab's page) and
    // whatever `route` adds.
    void start(std::function<std::string()> frontPage)
    {
        outside.route("/results", [](const Request&) { return Response::html(page("lab", "Lab results")); });
        outside.start(0);
        harness.server.route("/", [frontPage](const Request&) { return Response::html(frontPage()); });
        ASSERT_TRUE(harness.start());
        ASSERT_TRUE(shown::trustCertificateFor(*harness.controller, support::readFile(TAVIMOR_TEST_CERT), "127.0.0.1"));
        harness.controller->setLeaveConfirmationHandler([this] {
            ++asked;
            return tk::Pending<bool>::ready(leave);
        });
        ASSERT_TRUE(harness.loadAndWait(harness.server.url("/")));
    }

    std::string outsideUrl(const std::string& path) const { return outside.url(path, "127.0.0.1"); }
    std::string title() const { return shown::shownTitle(*harness.controller); }
    // The main frame's title, asked of the page itself: its answer comes once the page has
    // finished with whatever it was doing (its question about leaving included).
    std::string titleFromThePage()
    {
        std::optional<std::string> result;
        shown::runScript(*harness.controller, "document.title", [&](std::string value) { result = value; });
        support::runLoopUntil([&] { return result.has_value(); }, std::chrono::seconds(30));
        return result.value_or("(no answer)");
    }

    support::BrowserHarness harness;
    devserver::HttpsServer outside{TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY};
    int asked = 0;
    bool leave = false;
};

TEST_F(BrowserLeavingTest, ALinkToAnotherSiteAsksThePageFirstAndStayingKeepsIt)
{
    ASSERT_NO_FATAL_FAILURE(start([this] {
        return page("note", "<a href=\"" + outsideUrl("/results") + "\">Lab results</a>", kUnsavedWork);
    }));

    // Stay: the link's navigation ends, and the note is still the page.
    const std::size_t before = harness.completions();
    ASSERT_TRUE(harness.clickPage());
    ASSERT_TRUE(support::runLoopUntil([&] { return asked == 1; }, std::chrono::seconds(30)))
        << "the page was not asked before its link to another site went";
    ASSERT_TRUE(harness.waitForCompletions(before + 1, std::chrono::seconds(30)));
    EXPECT_EQ(titleFromThePage(), "note");
    EXPECT_EQ(shown::shownAddress(*harness.controller), harness.server.url("/"));

    // Leave: the same link goes on, and the page was asked once more, not twice.
    leave = true;
    ASSERT_TRUE(harness.clickPage());
    ASSERT_TRUE(support::runLoopUntil([&] { return title() == "lab"; }, std::chrono::seconds(30)))
        << "the link did not go on after the page agreed";
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(harness.server.requestCount("/"), 1u);
}

// Without unsaved work the page has nothing to ask, and the link goes at once.
TEST_F(BrowserLeavingTest, APageWithoutUnsavedWorkIsLeftAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(
        start([this] { return page("note", "<a href=\"" + outsideUrl("/results") + "\">Lab results</a>"); }));
    ASSERT_TRUE(harness.clickPage());
    ASSERT_TRUE(support::runLoopUntil([&] { return title() == "lab"; }, std::chrono::seconds(30)));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(outside.requestCount("/results"), 1u);
}

// A link in a frame of another site that leads the frame on leaves the page where it is: the page
// is not asked. One that leads the whole window away does ask it.
TEST_F(BrowserLeavingTest, AFramesOwnLinkDoesNotAskThePage)
{
    outside.route("/frame", [this](const Request&) {
        return Response::html(page("frame", "<a href=\"" + outsideUrl("/next") + "\">Next</a>"));
    });
    outside.route("/next", [this](const Request&) {
        return Response::html(page("next", "<a href=\"" + outsideUrl("/results") + "\" target=\"_top\">Lab results</a>",
                                   "fetch('/ready')"));
    });
    ASSERT_NO_FATAL_FAILURE(start([this] {
        return page("note", "<iframe src=\"" + outsideUrl("/frame") + "\"></iframe>", kUnsavedWork);
    }));
    ASSERT_TRUE(support::runLoopUntil([&] { return outside.requestCount("/frame") == 1; }));

    ASSERT_TRUE(harness.clickPage());
    ASSERT_TRUE(support::runLoopUntil([&] { return outside.requestCount("/ready") == 1; }, std::chrono::seconds(30)))
        << "the frame's link did not go on (asked " << asked << ")";
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(titleFromThePage(), "note");

    // The frame's link that leads the window to the lab's page: the page is asked, and stays.
    const std::size_t before = harness.completions();
    ASSERT_TRUE(harness.clickPage());
    ASSERT_TRUE(support::runLoopUntil([&] { return asked == 1; }, std::chrono::seconds(30)))
        << "the page was not asked before a frame led the window away";
    ASSERT_TRUE(harness.waitForCompletions(before + 1, std::chrono::seconds(30)));
    EXPECT_EQ(titleFromThePage(), "note");
}

// The doctor's own view of it: the application, its "Leave this page?" dialog, real clicks.
class AppLeavingTest : public ::testing::Test {
protected:
    ~AppLeavingTest() override
    {
        if (window && GTK_IS_WIDGET(window->gobj()))
            window->set_visible(false);
        app.reset();
        support::drainLoop();
    }

    void start()
    {
        outside.route("/results", [](const Request&) { return Response::html(page("lab", "Lab results")); });
        outside.start(0);
        const std::string note = page("Note", "<a href=\"" + outside.url("/results", "127.0.0.1") + "\">Lab results</a>",
                                      std::string(kUnsavedWork) + "fetch('/loaded');");
        server.route("/", [note](const Request&) { return Response::html(note); });
        server.route("/loaded", [](const Request&) { return Response::text("ok"); });
        server.start(0);
        home::HomePageSetup setup{
            .createBrowser =
                [this] {
                    auto options = support::trustingTestServer(storage.path());
                    options.frontendAddress = server.url("/");
                    auto controller = tavimor::browser::createBrowserController(options);
                    browser = controller.get();
                    return controller;
                },
            .createPrompt = [] { return home::createPermissionDialog(); },
            .frontendAddress = server.url("/"),
            .askToLeave = home::askToLeavePage,
        };
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        app = home::MyApp::create(std::move(setup), "org.tavimor.DoctorApp.Leaving." + name);
        ASSERT_TRUE(app->register_application());
        app->activate();
        window = app->window();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(support::runLoopUntil([&] { return server.received("/loaded") && webView(); }, std::chrono::seconds(30)));
        ASSERT_TRUE(support::runLoopUntil([&] { return webView()->get_mapped() && webView()->get_height() > 0; }));
        ASSERT_TRUE(shown::trustCertificateFor(*browser, support::readFile(TAVIMOR_TEST_CERT), "127.0.0.1"));
    }

    Gtk::Widget* webView()
    {
        for (auto* widget : support::findAll<Gtk::Widget>(*window))
            if (std::string(G_OBJECT_TYPE_NAME(widget->gobj())) == "WebKitWebView")
                return widget;
        return nullptr;
    }

    static Gtk::Window* shownQuestion()
    {
        for (auto* shown : Gtk::Window::list_toplevels())
            if (shown->get_mapped() && shown->get_title().raw() == home::kLeaveQuestion)
                return shown;
        return nullptr;
    }

    static bool press(Gtk::Window& dialog, const std::string& label)
    {
        for (auto* button : support::findAll<Gtk::Button>(dialog))
            if (button->get_label().raw() == label)
                return support::clickAt(*button);
        return false;
    }

    std::string title() const { return shown::shownTitle(*browser); }

    support::EngineDataDirectory storage{"tavimor-leaving"};
    devserver::HttpsServer server{TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY};
    devserver::HttpsServer outside{TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY};
    tavimor::browser::BrowserController* browser = nullptr;
    Glib::RefPtr<home::MyApp> app;
    Gtk::Window* window = nullptr;
};

TEST_F(AppLeavingTest, TheDoctorIsAskedBeforeALinkToAnotherSiteAndDecides)
{
    ASSERT_NO_FATAL_FAILURE(start());

    ASSERT_TRUE(support::clickAt(*webView()));
    ASSERT_TRUE(support::runLoopUntil([] { return shownQuestion() != nullptr; }, std::chrono::seconds(30)))
        << "the doctor was not asked before the link to another site went";
    Gtk::Window* question = shownQuestion();
    EXPECT_TRUE(question->get_modal());
    EXPECT_EQ(question->get_transient_for(), window);
    support::captureScreen(*window, "leave-for-another-site");
    // Escape answers "Stay", the default.
    ASSERT_TRUE(support::typeKeys({"Escape"}));
    ASSERT_TRUE(support::runLoopUntil([] { return shownQuestion() == nullptr; }));
    // The view names the link's address while it loads, and the note's again once it has ended.
    ASSERT_TRUE(support::runLoopUntil([&] { return shown::shownAddress(*browser) == server.url("/"); },
                                      std::chrono::seconds(30)));
    EXPECT_EQ(title(), "Note");

    ASSERT_TRUE(support::clickAt(*webView()));
    ASSERT_TRUE(support::runLoopUntil([] { return shownQuestion() != nullptr; }, std::chrono::seconds(30)));
    ASSERT_TRUE(press(*shownQuestion(), home::kLeaveButton));
    ASSERT_TRUE(support::runLoopUntil([&] { return title() == "lab"; }, std::chrono::seconds(30)))
        << "the link did not go on after the doctor chose to leave";
}

}  // namespace
