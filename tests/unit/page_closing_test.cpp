// The page's part in closing its window and in full screen, driven without a display: when a
// close request closes the window at once, when it waits for the page, and what the page shows
// while the browser fills the window.

#include "home_page_fixture.h"
#include "support/loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace tavimor;
using namespace tavimor::testing;
using namespace std::chrono_literals;

namespace {

// A root that is never shown: the question it would carry is answered by the test.
class OffscreenRoot final : public tk::NavigationRoot {
public:
    tk::PlatformWindow window() override { throw std::logic_error("no window in unit tests"); }
};

// The value `pending` settles with, once the loop has delivered it; nothing when it failed or
// did not settle in time.
std::optional<bool> settledValue(tk::Pending<bool> pending)
{
    auto value = std::make_shared<std::optional<bool>>();
    auto done = std::make_shared<bool>(false);
    std::move(pending).onSettled([value, done](tk::Pending<bool>& result) {
        try {
            *value = result.take();
        } catch (...) {
        }
        *done = true;
    });
    runLoopUntil([&] { return *done; });
    return *value;
}

class PageClosing : public ::testing::Test, public HomePageFixture {
protected:
    void startUp()
    {
        insertPage();
        ASSERT_TRUE(runLoopUntil([&] { return rebuildRequests == 1; }));
        state->setCloseWindow([this] { ++windowsClosed; });
        state->navigatorKey().attach(&root);
        browser->setLeaveConfirmationHandler(state->leaveConfirmationHandler());
    }
    // The page asks its question through the browser, as the engine does for beforeunload.
    tk::Pending<bool> pageAsksToLeave() { return browser->leaveConfirmationHandler()(); }

    OffscreenRoot root;
    int windowsClosed = 0;
    std::optional<tk::Completer<bool>> question;
};

TEST_F(PageClosing, BeforeTheBrowserIsUpTheWindowClosesAtOnce)
{
    configure = [](FakeBrowserController& fake) { fake.holdStep("initialize"); };
    insertPage();
    ASSERT_TRUE(runLoopUntil([&] { return browser->isHeld("initialize"); }));
    EXPECT_TRUE(state->closeRequested());
    EXPECT_EQ(std::count(record->calls.begin(), record->calls.end(), "requestClose"), 0);
}

TEST_F(PageClosing, ThePageIsAskedFirstAndTheWindowClosesOnceItAgrees)
{
    closeDeadline = 60s;
    startUp();
    EXPECT_FALSE(state->closeRequested());
    ASSERT_EQ(browser->waitingCloseRequests(), 1u);
    drainLoop();
    EXPECT_EQ(windowsClosed, 0);

    browser->answerCloseRequests(true);
    ASSERT_TRUE(runLoopUntil([&] { return windowsClosed == 1; }));
    // The close that follows goes through.
    EXPECT_TRUE(state->closeRequested());
    EXPECT_EQ(browser->waitingCloseRequests(), 0u);
}

TEST_F(PageClosing, AStuckPageNeverKeepsTheWindowOpenPastASecondRequest)
{
    closeDeadline = 60s;
    startUp();
    EXPECT_FALSE(state->closeRequested());
    EXPECT_TRUE(state->closeRequested());
}

TEST_F(PageClosing, AStuckPageNeverKeepsTheWindowOpenPastTheDeadline)
{
    closeDeadline = 50ms;
    startUp();
    EXPECT_FALSE(state->closeRequested());
    ASSERT_TRUE(runLoopUntil([&] { return windowsClosed == 1; }));
    browser->answerCloseRequests(true);  // a late answer closes nothing more
    drainLoop();
    EXPECT_EQ(windowsClosed, 1);
}

TEST_F(PageClosing, WhileTheUserIsAskedTheDeadlineWaitsAndStayingKeepsTheWindow)
{
    closeDeadline = 50ms;
    askToLeave = [this](tk::NavigationRoot&) {
        question.emplace();
        return question->pending();
    };
    startUp();
    EXPECT_FALSE(state->closeRequested());
    auto answer = pageAsksToLeave();
    ASSERT_TRUE(question);
    // Well past the deadline, the question is still the user's.
    ASSERT_FALSE(runLoopUntil([&] { return windowsClosed > 0; }, 300ms));

    question->complete(false);
    EXPECT_EQ(settledValue(std::move(answer)), false);
    browser->answerCloseRequests(false);
    ASSERT_FALSE(runLoopUntil([&] { return windowsClosed > 0; }, 300ms));

    // The next request asks the page again; this time the user leaves, and the page's unload
    // handlers get the deadline.
    EXPECT_FALSE(state->closeRequested());
    EXPECT_EQ(browser->waitingCloseRequests(), 1u);
    answer = pageAsksToLeave();
    question->complete(true);
    EXPECT_EQ(settledValue(std::move(answer)), true);
    ASSERT_TRUE(runLoopUntil([&] { return windowsClosed == 1; }));
}

// Closed again while the page's question is open (that request takes the question down as "Stay"
// on its way): the user means it, and the window never stays open with nothing said.
TEST_F(PageClosing, ASecondRequestWhileTheUserIsAskedClosesTheWindow)
{
    closeDeadline = 60s;
    askToLeave = [this](tk::NavigationRoot&) {
        question.emplace();
        return question->pending();
    };
    startUp();
    EXPECT_FALSE(state->closeRequested());
    auto answer = pageAsksToLeave();
    ASSERT_TRUE(question);
    question->complete(false);
    EXPECT_TRUE(state->closeRequested());
    // The late "Stay" and the page's refusal that follows it change nothing.
    EXPECT_EQ(settledValue(std::move(answer)), false);
    browser->answerCloseRequests(false);
    drainLoop();
    EXPECT_TRUE(state->closeRequested());
}

TEST_F(PageClosing, WithoutAWayToAskThereIsNoQuestionOfOurs)
{
    startUp();
    EXPECT_FALSE(state->leaveConfirmationHandler()) << "the engine asks in its own way";
}

struct FullScreenCase {
    const char* name;
    bool browserUp;
    bool window;
    bool page;
    bool fullScreen;
};

class FullScreen : public ::testing::TestWithParam<FullScreenCase>, public HomePageFixture {};

TEST_P(FullScreen, TheBrowserFillsTheWindowWhileTheWindowOrThePageIsFullScreen)
{
    const auto& c = GetParam();
    if (!c.browserUp)
        configure = [](FakeBrowserController& fake) { fake.holdStep("initialize"); };
    insertPage();
    if (c.browserUp) {
        ASSERT_TRUE(runLoopUntil([&] { return rebuildRequests == 1; }));
    }
    const int before = rebuildRequests;
    state->setWindowFullScreen(c.window);
    if (c.page) {
        browser->pageFullScreen().emit(true);
        ASSERT_TRUE(runLoopUntil([&] { return rebuildRequests > before; }));
    }
    EXPECT_EQ(build().fullScreen, c.fullScreen);
    EXPECT_EQ(build().appBarTitle, "Tavimor Doctor APP");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullScreen,
    ::testing::Values(FullScreenCase{"neither", true, false, false, false},
                      FullScreenCase{"window", true, true, false, true},
                      FullScreenCase{"page", true, false, true, true},
                      FullScreenCase{"both", true, true, true, true},
                      // The loading face keeps its app bar and title.
                      FullScreenCase{"windowWhileLoading", false, true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Each entry to the page's full screen names who shows it: the front end's origin, or the other
// site's the window has gone to. Leaving takes the hint away with the full screen.
TEST_F(PageClosing, EachEntryToThePagesFullScreenNamesItsOriginUntilItLeaves)
{
    startUp();
    browser->pageFullScreen().emit(true);
    ASSERT_TRUE(runLoopUntil([&] { return build().fullScreen; }));
    EXPECT_EQ(build().fullScreenHint, "https://front.test");
    browser->pageFullScreen().emit(false);
    ASSERT_TRUE(runLoopUntil([&] { return !build().fullScreen; }));
    EXPECT_EQ(build().fullScreenHint, "");

    browser->foreignOrigin().emit("https://elsewhere.test");
    browser->pageFullScreen().emit(true);
    ASSERT_TRUE(runLoopUntil([&] { return build().fullScreen; }));
    EXPECT_EQ(build().fullScreenHint, "https://elsewhere.test");
    // F11 on top of it changes nothing of the hint; F11 alone shows none.
    state->setWindowFullScreen(true);
    EXPECT_EQ(build().fullScreenHint, "https://elsewhere.test");
    browser->pageFullScreen().emit(false);
    ASSERT_TRUE(runLoopUntil([&] { return build().fullScreenHint.empty(); }));
    EXPECT_TRUE(build().fullScreen);
}

TEST_F(PageClosing, ThePageLeavingFullScreenBringsTheAppBarBack)
{
    startUp();
    browser->pageFullScreen().emit(true);
    ASSERT_TRUE(runLoopUntil([&] { return build().fullScreen; }));
    browser->pageFullScreen().emit(false);
    ASSERT_TRUE(runLoopUntil([&] { return !build().fullScreen; }));
}

}  // namespace
