// Windows that a page tries to open, under each pop-up window policy, triggered by real clicks
// (the engine refuses windows opened without a user gesture whatever the policy says).

#include "browser/webkit/testing_access.h"
#include "support/browser_harness.h"
#include "support/screenshot.h"
#include "support/widget_search.h"

#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

namespace browser = tavimor::browser;
namespace support = tavimor::testing;
using browser::PopupWindowPolicy;
using devserver::Request;
using devserver::Response;
using support::waitFor;

namespace {

enum class Trigger { windowOpen, blankLink };

struct PopupCase {
    PopupWindowPolicy policy;
    Trigger trigger;
    bool opensSomething;  // the server is asked for the pop-up's page
    const char* name;
};

std::ostream& operator<<(std::ostream& out, const PopupCase& c)
{
    return out << c.name;
}

std::string pageFor(Trigger trigger)
{
    // The first press opens; the second only proves the page still works.
    if (trigger == Trigger::windowOpen)
        return support::buttonPage(R"(
            if (window.presses === undefined) {
                window.presses = 1;
                const opened = window.open('/popup', '_blank');
                report('opened=' + (opened !== null));
            } else {
                report('alive=1');
            })");
    return R"(<!doctype html><html><head><meta charset="utf-8">
<style>html,body{margin:0;height:100%}a{position:fixed;inset:0;display:block}</style></head>
<body><a id="link" href="/popup" target="_blank">open</a>
<script>
function report(query) { return fetch('/report?' + query, {cache: 'no-store'}); }
let presses = 0;
document.getElementById('link').addEventListener('click', (event) => {
  if (++presses > 1) { event.preventDefault(); report('alive=1'); return; }
  report('opened=clicked');
});
window.addEventListener('load', () => report('ready=1'));
</script></body></html>)";
}

class BrowserPopupTest : public ::testing::TestWithParam<PopupCase> {};

TEST_P(BrowserPopupTest, PolicyDecidesWhatAPageMayOpen)
{
    const PopupCase& c = GetParam();
    support::BrowserHarness harness;
    harness.server.route("/", [&](const Request&) { return Response::html(pageFor(c.trigger)); });
    harness.server.route("/popup", [](const Request&) { return Response::html("<p>pop-up</p>"); });
    harness.server.route("/report", [](const Request&) { return Response::text("ok"); });
    ASSERT_TRUE(harness.start());
    ASSERT_FALSE(waitFor(harness.controller->setPopupWindowPolicy(c.policy)).error);

    ASSERT_TRUE(harness.loadAndWait(harness.server.url("/")));
    ASSERT_TRUE(harness.waitForRequest("/report"));  // ready
    ASSERT_TRUE(harness.clickPage());

    if (c.policy == PopupWindowPolicy::sameWindow) {
        // The pop-up's page replaces this one in the same view. The page's own report of the press
        // races its unloading (the engine may cancel that fetch), so only the navigation counts.
        EXPECT_TRUE(harness.waitForRequest("/popup"));
        EXPECT_TRUE(harness.waitForCompletions(2));
        return;
    }
    ASSERT_TRUE(harness.waitForRequest("/report", 2));
    const auto opened = harness.server.lastQuery("/report").at("opened");

    if (c.opensSomething) {
        EXPECT_TRUE(harness.waitForRequest("/popup"));
        if (c.trigger == Trigger::windowOpen) {
            EXPECT_EQ(opened, "true");
        }
        return;
    }
    if (c.trigger == Trigger::windowOpen) {
        EXPECT_EQ(opened, "false");
    }
    // The page keeps working, and by the time it has answered a second press nothing was opened.
    ASSERT_TRUE(harness.clickPage());
    ASSERT_TRUE(harness.waitForRequest("/report", 3));
    EXPECT_EQ(harness.server.lastQuery("/report").count("alive"), 1u);
    EXPECT_EQ(harness.server.requestCount("/popup"), 0u);
    EXPECT_EQ(harness.completions(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Policies, BrowserPopupTest,
    ::testing::Values(PopupCase{PopupWindowPolicy::deny, Trigger::windowOpen, false, "denyWindowOpen"},
                      PopupCase{PopupWindowPolicy::deny, Trigger::blankLink, false, "denyBlankLink"},
                      PopupCase{PopupWindowPolicy::allow, Trigger::windowOpen, true, "allowWindowOpen"},
                      PopupCase{PopupWindowPolicy::allow, Trigger::blankLink, true, "allowBlankLink"},
                      PopupCase{PopupWindowPolicy::sameWindow, Trigger::windowOpen, true, "sameWindowOpen"},
                      PopupCase{PopupWindowPolicy::sameWindow, Trigger::blankLink, true, "sameWindowBlankLink"}),
    [](const auto& info) { return std::string(info.param.name); });

// A window refused after the user's click is not a dead link: the strip names it (without its
// query) and offers to open it here, after the page's leave question. Windows the page opens by
// itself stay silent, and a click that opens several gives one row.
TEST(BrowserRefusedWindowTest, TheStripOffersToOpenItHere)
{
    support::BrowserHarness harness;
    harness.server.route("/", [](const Request&) {
        return Response::html(support::buttonPage(
            "window.open('/patients?id=42', '_blank'); window.open('/patients?id=43', '_blank');"
            "window.addEventListener('beforeunload', (event) => { event.preventDefault(); event.returnValue = ''; });"
            "report('clicked=1');",
            "window.open('/by-itself', '_blank'); report('ready=1');"));
    });
    harness.server.route("/patients", [](const Request&) { return Response::html("<title>patients</title><p>list</p>"); });
    harness.server.route("/report", [](const Request&) { return Response::text("ok"); });
    ASSERT_TRUE(harness.start());
    int leaveQuestions = 0;
    harness.controller->setLeaveConfirmationHandler([&] {
        ++leaveQuestions;
        return tavimor::tk::Pending<bool>::ready(true);
    });
    ASSERT_TRUE(harness.loadAndWait(harness.server.url("/")));
    ASSERT_TRUE(harness.waitForRequest("/report"));  // ready, after the window it opened by itself
    EXPECT_EQ(harness.view->downloadNotice().rows(), 0u);

    ASSERT_TRUE(harness.clickPage());
    ASSERT_TRUE(harness.waitForRequest("/report", 2));
    const std::string expected = "The page tried to open a window: " + harness.server.url("/patients");
    Gtk::Label* row = nullptr;
    ASSERT_TRUE(support::runLoopUntil([&] {
        for (auto* label : support::findAll<Gtk::Label>(harness.view->downloadNotice()))
            if (label->get_mapped() && label->get_text().raw() == expected)
                row = label;
        return row != nullptr;
    }));
    EXPECT_EQ(harness.view->downloadNotice().rows(), 1u);
    support::captureScreen(harness.window, "refused-window-row");

    Gtk::Button* openHere = nullptr;
    for (auto* button : support::findAll<Gtk::Button>(harness.view->downloadNotice()))
        if (button->get_mapped() && button->get_label().raw() == "Open here")
            openHere = button;
    ASSERT_TRUE(openHere);
    ASSERT_TRUE(support::runLoopUntil([&] { return openHere->get_width() > 0; }));
    ASSERT_TRUE(harness.window.click(*openHere, 5, 5));
    ASSERT_TRUE(harness.waitForCompletions(2));
    EXPECT_EQ(tavimor::browser::webkit::testing::shownAddress(*harness.controller),
              harness.server.url("/patients?id=43"));
    EXPECT_EQ(leaveQuestions, 1);
    EXPECT_EQ(harness.server.requestCount("/by-itself"), 0u);
    EXPECT_EQ(harness.view->downloadNotice().rows(), 0u);
}

}  // namespace
