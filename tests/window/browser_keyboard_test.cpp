// The keys of other browser windows, pressed on the real keyboard of the test display while the
// web view has the focus: reload, reload past the cache, back and forward, zoom, print, find.

#include "browser/webkit/testing_access.h"
#include "support/browser_harness.h"

#include <gtk/gtk.h>
#include <gtkmm/searchentry.h>

#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace browser = tavimor::browser;
namespace support = tavimor::testing;
using devserver::Request;
using devserver::Response;
using support::BrowserHarness;
using support::runLoopUntil;

namespace {

// Every page reports what it shows when it is shown (also from the back/forward cache) and when
// its viewport changes size.
std::string reportingPage(const std::string& name, const std::string& extraHead = "",
                          const std::string& body = "")
{
    return R"(<!doctype html><html><head><meta charset="utf-8"><title>)" + name + R"(</title>)" + extraHead + R"(
<script>
function report(q) { return fetch('/report?' + q, {cache: 'no-store'}); }
addEventListener('pageshow', () => report('page=)" + name + R"(&width=' + innerWidth));
addEventListener('resize', () => report('page=)" + name + R"(&width=' + innerWidth));
document.addEventListener('selectionchange', () => {
  const text = getSelection().toString();
  if (text) report('selected=' + encodeURIComponent(text));
});
</script></head><body><p>)" + body + R"(</p></body></html>)";
}

class BrowserKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        harness.server.route("/report", [this](const Request& request) {
            reports.push_back(request.query);
            return Response::text("ok");
        });
        for (std::string name : {"a", "b"})
            harness.server.route("/" + name, [name](const Request&) {
                return Response::html(reportingPage(name, "", "A haystack with one needle in it."));
            });
        ASSERT_TRUE(harness.start());
    }

    // Loads `path`, waits until its page has reported, and gives the web view the focus.
    void show(const std::string& path)
    {
        const std::size_t before = reports.size();
        ASSERT_TRUE(harness.loadAndWait(harness.server.url(path)));
        ASSERT_TRUE(runLoopUntil([&] { return reports.size() > before; }, std::chrono::seconds(20)))
            << path << " never reported; the server saw " << describeRequests() << "; the view shows "
            << static_cast<int>(tavimor::browser::webkit::testing::shownPage(*harness.controller)) << " at "
            << tavimor::browser::webkit::testing::shownAddress(*harness.controller) << " after " << harness.states.size()
            << " states";
        harness.controller->surface().grab_focus();
        ASSERT_TRUE(runLoopUntil([&] { return harness.controller->surface().has_focus(); }));
    }

    std::string describeRequests() const
    {
        std::string all;
        for (const auto& request : harness.server.requests())
            all += request.path + "?" + request.rawQuery + " ";
        return all;
    }

    // Presses `keys` and waits until the pages have made `count` more reports.
    bool pressAndWaitForReports(const std::vector<std::string>& keys, std::size_t count = 1)
    {
        const std::size_t target = reports.size() + count;
        return harness.window.pressKeys(keys) &&
               runLoopUntil([&] { return reports.size() >= target; }, std::chrono::seconds(20));
    }

    // Whether the keyboard focus is `widget` or inside it (a search entry keeps it in its text).
    bool focusIsIn(Gtk::Widget& widget)
    {
        auto* focus = harness.window.get_focus();
        return focus && (focus == &widget || focus->is_ancestor(widget));
    }

    std::string lastReported(const std::string& field) const
    {
        for (auto it = reports.rbegin(); it != reports.rend(); ++it)
            if (auto found = it->find(field); found != it->end())
                return found->second;
        return {};
    }

    BrowserHarness harness;
    std::vector<std::map<std::string, std::string>> reports;
};

TEST_F(BrowserKeyboardTest, F5AndCtrlRReloadFromTheServer)
{
    show("/a");
    ASSERT_EQ(harness.server.requestCount("/a"), 1u);
    for (const char* key : {"F5", "ctrl+r"}) {
        const std::size_t before = harness.server.requestCount("/a");
        const std::size_t completions = harness.completions();
        ASSERT_TRUE(harness.window.pressKeys({key}));
        ASSERT_TRUE(harness.waitForRequest("/a", before + 1)) << key << " did not reload";
        // The reload is a navigation of its own, and it ends.
        ASSERT_TRUE(harness.waitForCompletions(completions + 1)) << key;
    }
    EXPECT_EQ(harness.completions(), 3u);
    EXPECT_EQ(harness.states.back(), browser::PageLoadState::navigationCompleted);
}

TEST_F(BrowserKeyboardTest, AltLeftAndAltRightGoBackAndForward)
{
    show("/a");
    show("/b");
    ASSERT_TRUE(pressAndWaitForReports({"alt+Left"}));
    EXPECT_EQ(lastReported("page"), "a");
    ASSERT_TRUE(pressAndWaitForReports({"alt+Right"}));
    EXPECT_EQ(lastReported("page"), "b");
    EXPECT_TRUE(runLoopUntil([&] { return harness.states.back() == browser::PageLoadState::navigationCompleted; }));
}

TEST_F(BrowserKeyboardTest, CtrlPlusMinusAndZeroZoomThePage)
{
    show("/a");
    const int natural = std::stoi(lastReported("width"));
    ASSERT_GT(natural, 0);
    // The page reports its width in CSS pixels whenever it changes: zooming in makes the pixels
    // larger, so fewer fit.
    auto width = [&] { return std::stoi(lastReported("width")); };

    // Ctrl and the key that carries "+" ("=" without Shift), as on most keyboards.
    ASSERT_TRUE(harness.window.pressKeys({"ctrl+equal"}));
    EXPECT_TRUE(runLoopUntil([&] { return width() < natural; }, std::chrono::seconds(20)))
        << "zooming in left the page at " << width() << " pixels";
    EXPECT_GT(harness.controller->zoomLevel(), 1.0);

    ASSERT_TRUE(harness.window.pressKeys({"ctrl+0"}));
    EXPECT_TRUE(runLoopUntil([&] { return width() == natural; }, std::chrono::seconds(20)))
        << "Ctrl+0 left the page at " << width() << " pixels";
    EXPECT_DOUBLE_EQ(harness.controller->zoomLevel(), 1.0);

    ASSERT_TRUE(harness.window.pressKeys({"ctrl+minus"}));
    EXPECT_TRUE(runLoopUntil([&] { return width() > natural; }, std::chrono::seconds(20)))
        << "zooming out left the page at " << width() << " pixels";
    EXPECT_LT(harness.controller->zoomLevel(), 1.0);

    // The keypad's plus, which needs no Shift either.
    ASSERT_TRUE(harness.window.pressKeys({"ctrl+0", "ctrl+KP_Add"}));
    EXPECT_TRUE(runLoopUntil([&] { return width() < natural; }, std::chrono::seconds(20)));
}

TEST_F(BrowserKeyboardTest, CtrlPOpensThePrintDialogWhichCanBeCancelled)
{
    show("/a");
    // The engine's print dialog is modal: while it is open the loop runs inside it. The watch
    // below sees the dialog appear among the toplevels, and cancels it once it is on screen.
    struct Watch {
        bool seen = false;
        bool closed = false;
    } watch;
    GListModel* toplevels = gtk_window_get_toplevels();
    auto onToplevels = +[](GListModel* list, guint, guint, guint, gpointer data) {
        auto* watch = static_cast<Watch*>(data);
        for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
            auto* window = static_cast<GtkWindow*>(g_list_model_get_item(list, i));
            if (g_str_equal(G_OBJECT_TYPE_NAME(window), "GtkPrintUnixDialog") && !watch->seen) {
                watch->seen = true;
                g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget* dialog, gpointer) {
                    g_idle_add_once([](gpointer dialog) { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL); },
                                    dialog);
                }), nullptr);
                g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                    static_cast<Watch*>(data)->closed = true;
                }), watch);
                g_signal_connect(window, "hide", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                    static_cast<Watch*>(data)->closed = true;
                }), watch);
            }
            g_object_unref(window);
        }
    };
    const gulong handler = g_signal_connect(toplevels, "items-changed", G_CALLBACK(onToplevels), &watch);

    ASSERT_TRUE(harness.window.pressKeys({"ctrl+p"}));
    const bool finished = runLoopUntil([&] { return watch.seen && watch.closed; }, std::chrono::seconds(20));
    g_signal_handler_disconnect(toplevels, handler);
    ASSERT_TRUE(watch.seen) << "no print dialog appeared";
    ASSERT_TRUE(finished) << "the print dialog did not close when cancelled";

    // Still working afterwards: the keys still reach the browser.
    const std::size_t before = harness.server.requestCount("/a");
    harness.controller->surface().grab_focus();
    ASSERT_TRUE(harness.window.pressKeys({"F5"}));
    EXPECT_TRUE(harness.waitForRequest("/a", before + 1));
}

TEST_F(BrowserKeyboardTest, CtrlFFindsInThePageAndEscapeClosesTheFindBar)
{
    show("/a");
    ASSERT_TRUE(harness.window.pressKeys({"ctrl+f"}));
    ASSERT_TRUE(runLoopUntil([&] { return harness.view->isFindBarOpen() && focusIsIn(harness.view->findEntry()); }))
        << "Ctrl+F did not open the find bar with the focus in it";

    // The engine selects the first match in the page, which the page sees.
    // The text goes into the entry directly: the keys typed into it through this display do not
    // reach its text in this process (they do in a plain GTK program on the same display).
    harness.view->findEntry().set_text("NEEDLE");
    ASSERT_TRUE(runLoopUntil([&] { return lastReported("selected") == "needle"; }, std::chrono::seconds(20)))
        << "the page never saw its text found; the entry holds \"" << harness.view->findEntry().get_text()
        << "\", error mark " << harness.view->findEntry().has_css_class("error");
    EXPECT_FALSE(harness.view->findEntry().has_css_class("error"));

    // Text that is not in the page marks the entry.
    harness.view->findEntry().set_text("NEEDLEzzz");
    EXPECT_TRUE(runLoopUntil([&] { return harness.view->findEntry().has_css_class("error"); }));

    ASSERT_TRUE(harness.window.pressKeys({"Escape"}));
    ASSERT_TRUE(runLoopUntil([&] { return !harness.view->isFindBarOpen(); })) << "Escape left the find bar open";
    EXPECT_TRUE(runLoopUntil([&] { return focusIsIn(harness.controller->surface()); }))
        << "the keys did not go back to the page";

    // With the bar closed, Escape is the page's again and the browser keys still work.
    const std::size_t before = harness.server.requestCount("/a");
    ASSERT_TRUE(harness.window.pressKeys({"F5"}));
    EXPECT_TRUE(harness.waitForRequest("/a", before + 1));
}

// Last in this suite on purpose: after a reload past the cache, the next browsers this process
// makes sometimes refuse the test certificate ("Unacceptable TLS certificate") on their first
// load, although each has its own network session that trusts it. Not understood yet; the
// program itself makes one browser per run.
TEST_F(BrowserKeyboardTest, CtrlShiftRFetchesWhatAPlainReloadTakesFromTheCache)
{
    // A script the server says will never change: a plain reload uses the cached copy, a reload
    // past the cache fetches it again.
    harness.server.route("/cached", [](const Request&) {
        return Response::html(reportingPage("cached", R"(<script src="/never-changes.js"></script>)"));
    });
    harness.server.route("/never-changes.js", [](const Request&) {
        Response script{200, "text/javascript", "window.loadedScript = 1;", {}};
        script.headers = {{"Cache-Control", "public, max-age=31536000, immutable"}};
        return script;
    });
    show("/cached");
    ASSERT_EQ(harness.server.requestCount("/never-changes.js"), 1u);

    ASSERT_TRUE(pressAndWaitForReports({"F5"}));
    EXPECT_EQ(harness.server.requestCount("/cached"), 2u);
    EXPECT_EQ(harness.server.requestCount("/never-changes.js"), 1u) << "a plain reload fetched the cached script";

    ASSERT_TRUE(pressAndWaitForReports({"ctrl+shift+r"}));
    EXPECT_EQ(harness.server.requestCount("/cached"), 3u);
    EXPECT_EQ(harness.server.requestCount("/never-changes.js"), 2u) << "the reload past the cache used the cache";
}

}  // namespace
