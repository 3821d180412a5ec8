// Where links go, in a real window with real clicks: the expected outcome of each case comes from
// the program's own rule table, and what goes to the desktop reaches a stand-in for the user's
// default browser or mail program registered in the test's own XDG folders.

#include "browser/link_policy.h"
#include "browser/webkit/testing_access.h"
#include "support/browser_harness.h"
#include "support/desktop_handler.h"
#include "support/screenshot.h"
#include "support/widget_search.h"

#include <gtest/gtest.h>
#include <gtkmm/label.h>

#include <algorithm>

namespace browser = tavimor::browser;
namespace support = tavimor::testing;
namespace shown = tavimor::browser::webkit::testing;
using browser::Destination;
using browser::LinkOutcome;
using browser::Opening;
using devserver::Request;
using devserver::Response;

namespace {

constexpr const char* kMailto = "mailto:dr.jones@example.org?subject=Patient%2042";

constexpr const char* kPlainHttp = "http://records.example.org/patient?id=42";

// Five rows, each a fifth of the page: a target=_blank link and a plain link to another site, a
// mail link, a link to a remote plain-http site, and a button that opens another site with
// window.open() when it is pressed.
std::string frontPage(const std::string& outside)
{
    return R"(<!doctype html><html><head><meta charset="utf-8"><title>front end</title>
<style>html,body{margin:0;height:100%}a,button{position:fixed;left:0;right:0;height:20%;display:block;
font-size:24px;text-align:left;margin:0;border:0;background:none;color:#00e;text-decoration:underline}
#blank{top:0}#plain{top:20%}#mail{top:40%}#http{top:60%}#open{top:80%}</style></head><body>
<a id="blank" target="_blank" href=")" +
           outside + R"(">Lab results (new window)</a>
<a id="plain" href=")" +
           outside + R"(">Lab results</a>
<a id="mail" href=")" +
           kMailto + R"(">Write to Dr Jones</a>
<a id="http" href=")" +
           kPlainHttp + R"(">Old records (plain http)</a>
<button id="open">Lab results (window.open)</button>
<script>document.getElementById('open').addEventListener('click', () => window.open(')" +
           outside + R"(', '_blank'));</script></body></html>)";
}

enum class Region { blankLink, plainLink, mailLink, plainHttpLink, windowOpenButton };

struct LinkCase {
    const char* name;
    Region region;
    int button;
    Opening opening;
    Destination destination;
};

std::ostream& operator<<(std::ostream& out, const LinkCase& c)
{
    return out << c.name;
}

class BrowserLinksTest : public ::testing::TestWithParam<LinkCase> {
protected:
    void SetUp() override
    {
        outside.start(0);
        outside.route("/results", [](const Request&) {
            return Response::html("<!doctype html><title>outside</title><p>another site</p>");
        });
        harness.server.route("/", [this](const Request&) { return Response::html(frontPage(outsideAddress())); });
        ASSERT_TRUE(harness.start());
        origins = harness.controller->foreignOrigin().listen([this](const std::string& origin) {
            originsShown.push_back(origin);
        });
        ASSERT_TRUE(harness.loadAndWait(harness.server.url("/")));
    }

    std::string outsideAddress() const { return outside.url("/results?patient=42"); }

    bool click(Region region, int button)
    {
        const double row = harness.view->get_height() / 5.0;
        const double y = row * (static_cast<int>(region) + 0.5);
        return harness.window.click(*harness.view, 40, y, button);
    }

    void expectFrontEndUnchanged()
    {
        EXPECT_EQ(shown::shownAddress(*harness.controller), harness.server.url("/"));
        EXPECT_EQ(shown::shownTitle(*harness.controller), "front end");
        EXPECT_EQ(harness.server.requestCount("/"), 1u);
        EXPECT_EQ(harness.completions(), 1u);
        EXPECT_EQ(outside.requestCount("/results"), 0u);
    }

    support::RecordingDesktopHandler desktop{
        {"x-scheme-handler/https", "x-scheme-handler/http", "x-scheme-handler/mailto"}};
    support::BrowserHarness harness;
    devserver::HttpsServer outside{TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY};
    tavimor::tk::Subscription origins;
    std::vector<std::string> originsShown;
};

TEST_P(BrowserLinksTest, GoesWhereTheRulesSay)
{
    const LinkCase& c = GetParam();
    const LinkOutcome expected = browser::decideLink(c.opening, c.destination, true);
    const std::string address = c.region == Region::mailLink        ? kMailto
                                : c.region == Region::plainHttpLink ? kPlainHttp
                                                                    : outsideAddress();
    ASSERT_EQ(browser::classifyAddress(address, browser::webOrigin(harness.server.url("/"))), c.destination);
    ASSERT_TRUE(click(c.region, c.button));

    switch (expected) {
    case LinkOutcome::openInDesktop:
        ASSERT_TRUE(desktop.waitForReceived(1));
        support::captureScreen(harness.window, std::string("link-") + c.name);
        EXPECT_EQ(desktop.received(), std::vector<std::string>{address});
        expectFrontEndUnchanged();
        EXPECT_TRUE(originsShown.empty());
        break;
    case LinkOutcome::load: {
        ASSERT_TRUE(harness.waitForCompletions(2));
        EXPECT_EQ(shown::shownAddress(*harness.controller), address);
        ASSERT_TRUE(support::runLoopUntil([&] { return !originsShown.empty(); }));
        EXPECT_EQ(originsShown.back(), browser::webOrigin(outside.url("/")));
        support::captureScreen(harness.window, std::string("link-") + c.name);
        // The way back loads the front end again, and the origin note goes.
        ASSERT_FALSE(support::waitFor(harness.controller->loadFrontEnd()).error);
        ASSERT_TRUE(harness.waitForCompletions(3));
        EXPECT_EQ(shown::shownAddress(*harness.controller), harness.server.url("/"));
        ASSERT_TRUE(support::runLoopUntil([&] { return originsShown.size() >= 2; }));
        EXPECT_EQ(originsShown.back(), "");
        EXPECT_TRUE(desktop.received().empty());
        break;
    }
    case LinkOutcome::refuse:
        // Nothing happens; a later click that does reach the desktop proves the first was handled.
        ASSERT_TRUE(click(Region::blankLink, 1));
        ASSERT_TRUE(desktop.waitForReceived(1));
        support::captureScreen(harness.window, std::string("link-") + c.name);
        EXPECT_EQ(desktop.received(), std::vector<std::string>{outsideAddress()});
        expectFrontEndUnchanged();
        EXPECT_TRUE(originsShown.empty());
        break;
    case LinkOutcome::popupPolicy:
        FAIL() << "no case here for this outcome";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, BrowserLinksTest,
    ::testing::Values(LinkCase{"blankLinkOutside", Region::blankLink, 1, Opening::newWindow, Destination::otherWeb},
                      LinkCase{"middleClickOutside", Region::plainLink, 2, Opening::newWindow, Destination::otherWeb},
                      LinkCase{"mailtoLink", Region::mailLink, 1, Opening::sameWindow, Destination::desktopScheme},
                      LinkCase{"sameWindowOutside", Region::plainLink, 1, Opening::sameWindow, Destination::otherWeb},
                      LinkCase{"plainHttpLink", Region::plainHttpLink, 1, Opening::sameWindow, Destination::plainHttp},
                      LinkCase{"windowOpenAfterClick", Region::windowOpenButton, 1, Opening::newWindow,
                               Destination::otherWeb}),
    [](const auto& info) { return std::string(info.param.name); });

// Another site's page that replaces itself with a document it made (a blob: address) or with an
// empty one (about:blank) is still that site's page: the window keeps naming the site, so that it
// cannot pass for the front end and "Back to the service" stays.
class BrowserOwnDocumentTest : public BrowserLinksTest {
protected:
    // The other site's page moves itself to `replacement` (a script expression), which the view
    // then stands at (its address begins with `shownAs`, its title is `title`).
    void expectNamedAsThatSite(const std::string& replacement, const std::string& shownAs, const std::string& title,
                               const std::string& screenshot)
    {
        outside.route("/results", [replacement](const Request&) {
            return Response::html("<!doctype html><title>outside</title><script>location.assign(" + replacement +
                                  ");</script>");
        });
        const std::string site = browser::webOrigin(outside.url("/"));
        ASSERT_TRUE(click(Region::plainLink, 1));
        // The other site's page itself is named first...
        ASSERT_TRUE(support::runLoopUntil(
            [&] { return std::ranges::find(originsShown, site) != originsShown.end(); }, std::chrono::seconds(30)));
        // ...and its own document has committed once the navigation to it has finished (the view
        // names the address as soon as that navigation starts).
        ASSERT_TRUE(support::runLoopUntil(
            [&] {
                return shown::shownAddress(*harness.controller).starts_with(shownAs) &&
                       shown::shownTitle(*harness.controller) == title && !harness.states.empty() &&
                       harness.states.back() == browser::PageLoadState::navigationCompleted;
            },
            std::chrono::seconds(30)))
            << "at " << shown::shownAddress(*harness.controller) << " titled '" << shown::shownTitle(*harness.controller)
            << "' after " << harness.states.size() << " loading reports";
        support::drainLoop();
        EXPECT_EQ(originsShown.back(), site) << shown::shownAddress(*harness.controller) << ", shown origins "
                                             << originsShown.size();
        support::captureScreen(harness.window, screenshot);
    }
};

TEST_F(BrowserOwnDocumentTest, AnotherSitesBlobDocumentIsNamedAsThatSite)
{
    expectNamedAsThatSite("URL.createObjectURL(new Blob(['<title>made here</title><p>Sign in to the ward</p>'], "
                          "{type: 'text/html'}))",
                          "blob:", "made here", "link-blob-page");
}

TEST_F(BrowserOwnDocumentTest, AnotherSitesBlankPageIsNamedAsThatSite)
{
    expectNamedAsThatSite("'about:blank'", "about:blank", "", "link-blank-page");
}

// The context menu of a link to another site opens it in the user's browser, and offers nothing
// that the pop-up policy would turn into nothing.
class BrowserLinkMenuTest : public BrowserLinksTest {};

TEST_P(BrowserLinkMenuTest, OpensOutsideLinksInTheBrowser)
{
    ASSERT_TRUE(click(Region::plainLink, 3));
    Gtk::Label* item = nullptr;
    ASSERT_TRUE(support::runLoopUntil([&] {
        for (auto* label : support::findAll<Gtk::Label>(*harness.view))
            if (label->get_mapped() && label->get_width() > 0 && label->get_text().raw() == "Open Link in Browser")
                item = label;
        return item != nullptr;
    }));
    support::captureScreen(harness.window, "link-context-menu");
    for (auto* label : support::findAll<Gtk::Label>(*harness.view))
        EXPECT_NE(label->get_text().raw(), "Open Link in New Window");
    ASSERT_TRUE(harness.window.click(*item, 4, 4));
    ASSERT_TRUE(desktop.waitForReceived(1));
    EXPECT_EQ(desktop.received(), std::vector<std::string>{outsideAddress()});
    expectFrontEndUnchanged();
}

INSTANTIATE_TEST_SUITE_P(ContextMenu, BrowserLinkMenuTest,
                         ::testing::Values(LinkCase{"rightClickOutside", Region::plainLink, 3, Opening::newWindow,
                                                    Destination::otherWeb}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
