/*
 * Tests the home page's start-up sequence against a fake browser controller. The steps are
 * initialize, the background colour, the popup policy and loading the front page, and each is sent
 * only after the one before has answered. HomePageFixture supplies the page state, the fake, the
 * call record, the error list and the rebuild counter, and each test sets configure before
 * insertPage. A failing step ends the sequence with one reported error and no rebuild. A page
 * state destroyed partway through is never called back.
 */
#include "home_page_fixture.h"
#include "support/loop.h"

#include <gtest/gtest.h>

using namespace tavimor;
using namespace tavimor::testing;

namespace {

// The calls in the order the fake records them. Code 1 is the popup policy deny, the value the
// start-up sends.
const std::vector<std::string> kAllSteps{"initialize", "setBackgroundColor(0)", "setPopupWindowPolicy(1)",
                                         "loadUrl(https://front.test/)"};

class StartupSequence : public ::testing::Test, public HomePageFixture {};

TEST_F(StartupSequence, RunsEachStepAfterThePreviousAnsweredThenRebuildsOnce)
{
    // Holding back loadUrl's answer lets the test check that nothing rebuilds until the load has
    // answered.
    configure = [](FakeBrowserController& fake) { fake.holdStep("loadUrl"); };
    insertPage();
    EXPECT_TRUE(showsLoadingFace(build())) << "the first build must show the loading face";
    EXPECT_TRUE(record->calls.empty()) << "the first build must come before the first step";
    ASSERT_TRUE(runLoopUntil([&] { return !record->calls.empty(); }));
    EXPECT_EQ(record->calls, std::vector<std::string>{"initialize"}) << "later steps started before an answer";

    // Once loadUrl is held, every step has been sent; drainLoop runs whatever is still queued
    // before the record is compared.
    ASSERT_TRUE(runLoopUntil([&] { return browser->isHeld("loadUrl"); }));
    drainLoop();
    EXPECT_EQ(record->calls, kAllSteps);
    EXPECT_EQ(rebuildRequests, 0) << "rebuilt before the load request was answered";

    browser->release("loadUrl");
    ASSERT_TRUE(runLoopUntil([&] { return rebuildRequests > 0; }));
    drainLoop();
    EXPECT_EQ(rebuildRequests, 1);
    EXPECT_TRUE(record->overlapping.empty()) << record->overlapping.front();
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(build().body.face, home::PageFace::browser) << "the rebuild after start-up shows the browser face";
}

struct FailingStep {
    const char* name;
    std::function<void(FakeBrowserController&)> configure;
    // Counts the calls recorded, the failing one included, so it is the length of a prefix of
    // kAllSteps.
    std::size_t stepsRun;
    const char* message;
};

class StartupSequenceFailure : public ::testing::TestWithParam<FailingStep>, public HomePageFixture {};

TEST_P(StartupSequenceFailure, EndsTheSequenceReportsOnceAndKeepsTheLoadingFace)
{
    configure = GetParam().configure;
    insertPage();
    ASSERT_TRUE(runLoopUntil([&] { return !errors.empty(); })) << "the failure was never reported";
    drainLoop();

    // For example, a failing setPopupWindowPolicy has stepsRun 3, so the expected calls are the
    // first three of kAllSteps and loadUrl must not appear.
    const std::vector<std::string> expected(kAllSteps.begin(), kAllSteps.begin() + GetParam().stepsRun);
    EXPECT_EQ(record->calls, expected) << "steps after the failing one ran";
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(GetParam().message), std::string::npos) << errors[0];
    // The screen changes only through a rebuild, so with none requested the loading face stays;
    // without a browser even a rebuild for another reason shows it.
    EXPECT_EQ(rebuildRequests, 0);
    if (!browser->isInitialized()) {
        EXPECT_TRUE(showsLoadingFace(build()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, StartupSequenceFailure,
    ::testing::Values(
        FailingStep{"initialize", [](FakeBrowserController& f) { f.failStep("initialize", "engine missing"); }, 1,
                    "engine missing"},
        // Initialisation answers, but no browser exists: the next step is the one that fails.
        FailingStep{"initializeWithoutBrowser", [](FakeBrowserController& f) { f.initializeWithoutBrowser(); }, 2,
                    "no browser"},
        FailingStep{"setBackgroundColor",
                    [](FakeBrowserController& f) { f.failStep("setBackgroundColor", "bad colour"); }, 2,
                    "bad colour"},
        FailingStep{"setPopupWindowPolicy",
                    [](FakeBrowserController& f) { f.failStep("setPopupWindowPolicy", "bad policy"); }, 3,
                    "bad policy"},
        FailingStep{"loadUrl", [](FakeBrowserController& f) { f.failStep("loadUrl", "bad address"); }, 4,
                    "bad address"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupSequence, ADestroyedPageStateIsNeverTouchedBySequenceLeftRunning)
{
    insertPage();
    ASSERT_TRUE(runLoopUntil([&] { return !record->calls.empty(); }));
    ASSERT_EQ(record->calls, std::vector<std::string>{"initialize"});
    state.reset();  // the only owner: state and browser go now, while initialise is still out
    ASSERT_TRUE(record->destroyed);
    // Two drains let a late answer to initialize, and anything it would queue, reach the loop
    // before the checks.
    drainLoop();
    drainLoop();
    EXPECT_TRUE(record->callsAfterDestruction.empty()) << record->callsAfterDestruction.front();
    EXPECT_EQ(rebuildRequests, 0);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
