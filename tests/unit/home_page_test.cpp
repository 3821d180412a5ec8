/*
 * Tests the home page's state through HomePageFixture. The first build shows the title over the
 * loading face, and building has no side effects. Once the start-up's load completes, the page
 * shows the browser face and becomes the single listener of its loading states. The progress bar
 * follows the latest loading state, including states sent before the page listened. The app bar
 * shows another site's origin until the browser reports that it is back. Holding "loadUrl" on the
 * fake stops the start-up midway, so the tests can see the page before and after that step.
 */
#include "home_page_fixture.h"
#include "support/loop.h"

#include <gtest/gtest.h>

using namespace tavimor;
using namespace tavimor::testing;
using browser::PageLoadState;
using home::PageBody;
using home::PageFace;

namespace {

class HomePage : public ::testing::Test, public HomePageFixture {
protected:
    // Starts the page and runs its start-up through to the rebuild.
    void startUp()
    {
        insertPage();
        // The start-up ends with its first rebuild request.
        ASSERT_TRUE(runLoopUntil([&] { return rebuildRequests == 1; }));
    }
};

TEST_F(HomePage, FirstBuildIsTheTitleOverTheLoadingFace)
{
    insertPage();
    const auto view = build();
    EXPECT_EQ(view.appBarTitle, "Tavimor Doctor APP");
    EXPECT_EQ(view.body, (PageBody{.face = PageFace::loading, .showsProgressBar = false}));
}

TEST_F(HomePage, BuildsTheSameScreenUntilAskedToRebuild)
{
    // Building is free of side effects: building twice changes nothing, the same face comes back.
    insertPage();
    EXPECT_TRUE(showsLoadingFace(build()));
    EXPECT_TRUE(showsLoadingFace(build()));
    // No browser call is recorded yet, but the browser is already created during insertPage
    // itself, before the loop turns.
    EXPECT_TRUE(record->calls.empty());
    EXPECT_EQ(browsersCreated, 1);
    EXPECT_EQ(rebuildRequests, 0);
}

TEST_F(HomePage, AfterStartUpShowsTheBrowserWithoutABarAndListensToItsLoadingStates)
{
    // Holding "loadUrl" stops the start-up at its load, so the test can check the page before the
    // browser face is shown.
    configure = [](FakeBrowserController& fake) { fake.holdStep("loadUrl"); };
    insertPage();
    ASSERT_TRUE(runLoopUntil([&] { return browser->isHeld("loadUrl"); }));
    EXPECT_FALSE(browser->loadingState().hasListener()) << "listening before the browser face is shown";

    browser->release("loadUrl");
    ASSERT_TRUE(runLoopUntil([&] { return rebuildRequests == 1; }));
    EXPECT_EQ(build().body, (PageBody{.face = PageFace::browser, .showsProgressBar = false}));
    EXPECT_EQ(build().appBarTitle, "Tavimor Doctor APP");
    // The stream takes a single listener: the page holds it, however often it is built.
    for (int i = 0; i < 3; ++i)
        build();
    EXPECT_TRUE(browser->loadingState().hasListener());
    // A second listen throws, which proves the page still holds the stream's single listener after
    // several builds.
    EXPECT_THROW((void)browser->loadingState().listen([](const PageLoadState&) {}), std::logic_error);
}

struct EventCase {
    const char* name;
    std::vector<PageLoadState> before;  // sent while the start-up still waits for its load
    std::vector<PageLoadState> after;   // sent once the browser face is shown
    // Whether the bar shows at each rebuild request: the start-up's, then one per event.
    std::vector<bool> bars;
};

class LoadingIndicator : public ::testing::TestWithParam<EventCase>, public HomePageFixture {};

TEST_P(LoadingIndicator, ShowsTheBarExactlyWhileTheLatestEventIsLoading)
{
    std::vector<bool> bars;
    // Records, in order, whether the bar shows at each rebuild request.
    onRebuildRequested = [&] { bars.push_back(build().body.showsProgressBar); };
    configure = [](FakeBrowserController& fake) { fake.holdStep("loadUrl"); };
    insertPage();
    ASSERT_TRUE(runLoopUntil([&] { return browser->isHeld("loadUrl"); }));
    for (auto event : GetParam().before)
        browser->loadingState().emit(event);
    // Events sent before the release are kept by the stream; none of them may cause a rebuild
    // while the loading face is shown.
    drainLoop();
    EXPECT_EQ(rebuildRequests, 0) << "a loading state changed the loading face";

    browser->release("loadUrl");
    // One rebuild for the start-up plus one per kept event, delivered once the page listens. For
    // example, "completedBeforeItListened" waits for 1 + 2 = 3 rebuilds.
    ASSERT_TRUE(runLoopUntil([&] { return rebuildRequests == 1 + int(GetParam().before.size()); }));
    for (auto event : GetParam().after)
        browser->loadingState().emit(event);
    const auto events = GetParam().before.size() + GetParam().after.size();
    ASSERT_TRUE(runLoopUntil([&] { return bars.size() == 1 + events; }));
    // Lets any further rebuild happen, so an extra entry would show up in `bars`.
    drainLoop();
    EXPECT_EQ(bars, GetParam().bars);
    EXPECT_EQ(build().body.face, PageFace::browser);
}

INSTANTIATE_TEST_SUITE_P(
    EventSequences, LoadingIndicator,
    ::testing::Values(EventCase{"noEventYet", {}, {}, {false}},
                      EventCase{"loading", {}, {PageLoadState::loading}, {false, true}},
                      EventCase{"loadingThenCompleted",
                                {},
                                {PageLoadState::loading, PageLoadState::navigationCompleted},
                                {false, true, false}},
                      EventCase{"loadingThenNone", {}, {PageLoadState::loading, PageLoadState::none}, {false, true, false}},
                      EventCase{"sentBeforeItListened", {PageLoadState::loading}, {}, {false, true}},
                      EventCase{"completedBeforeItListened",
                                {PageLoadState::loading, PageLoadState::navigationCompleted},
                                {},
                                {false, true, false}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST_F(HomePage, AppBarShowsAnotherSitesOriginWithTheWayBack)
{
    // The mask keeps only the lead byte's payload bits: for length 2, 0x7F >> 2 is 0x1F (five
    // bits); for 3 it is 0x0F, for 4 it is 0x07.
    startUp();
    EXPECT_EQ(build().foreignOrigin, "");

    // A foreign origin reported by the browser causes the second rebuild and appears next to the
    // unchanged title.
    browser->foreignOrigin().emit("https://sign-in.example.org");
    ASSERT_TRUE(runLoopUntil([&] { return rebuildRequests == 2; }));
    EXPECT_EQ(build().foreignOrigin, "https://sign-in.example.org");
    EXPECT_EQ(build().appBarTitle, "Tavimor Doctor APP");

    // The way back makes the browser load the front end. The test then plays the browser reporting
    // an empty origin, which causes the third rebuild.
    state->returnToFrontEnd();
    ASSERT_TRUE(runLoopUntil([&] { return record->calls.back() == "loadFrontEnd"; }));
    browser->foreignOrigin().emit("");
    ASSERT_TRUE(runLoopUntil([&] { return rebuildRequests == 3; }));
    EXPECT_EQ(build().foreignOrigin, "");
}

}  // namespace
