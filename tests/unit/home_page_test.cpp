#include "home/my_app.h"
#include "home_page_fixture.h"
#include "support/loop.h"

#include <gtest/gtest.h>

using namespace tavimor;
using namespace tavimor::testing;
using browser::PageLoadState;

namespace {

class HomePage : public ::testing::Test, public HomePageFixture {
protected:
    // Starts the page and runs its start-up through to the rebuild.
    void startUp()
    {
        insertPage();
        ASSERT_TRUE(runLoopUntil([&] { return rebuildRequests == 1; }));
    }
};

TEST_F(HomePage, FirstBuildIsTheFramedLoadingText)
{
    insertPage();
    auto screen = build();

    auto* root = tk::as<tk::AppRoot>(screen);
    ASSERT_NE(root, nullptr);
    EXPECT_NE(root->settings.navigatorKey, nullptr);
    EXPECT_EQ(root->settings.supportedLocales, (std::vector<tk::Locale>{{"en", "US"}}));
    EXPECT_TRUE(root->settings.title.empty()) << "the nested root sets no title";
    EXPECT_FALSE(root->settings.theme) << "the nested root sets no theme";

    auto* frame = tk::as<tk::PageFrame>(root->home);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->appBarTitle, "Tavimor Doctor APP");

    auto* text = tk::as<tk::Text>(bodyOf(screen));
    ASSERT_NE(text, nullptr) << "the body is centred loading text";
    EXPECT_EQ(text->text, "Loading....");
    EXPECT_EQ(text->style.fontSize, 24.0);
    EXPECT_EQ(text->style.fontWeight, 900);
}

TEST_F(HomePage, BrowserFaceIsATransparentFlatCardWithTheBrowserUnderTheIndicator)
{
    startUp();
    auto screen = build();
    auto* column = tk::as<tk::Column>(bodyOf(screen));
    ASSERT_NE(column, nullptr);
    ASSERT_EQ(column->children.size(), 1u);
    auto* expanded = tk::as<tk::Expanded>(column->children[0]);
    ASSERT_NE(expanded, nullptr) << "the card takes all the column's space";
    auto* card = tk::as<tk::Card>(expanded->child);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->style.color.argb >> 24, 0u) << "fully transparent";
    EXPECT_EQ(card->style.elevation, 0.0);
    EXPECT_EQ(card->style.clip, tk::Clip::antiAliasWithSaveLayer);
    auto* stack = tk::as<tk::Stack>(card->child);
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->alignment, tk::Alignment::topStart);
    ASSERT_EQ(stack->children.size(), 2u);
    EXPECT_NE(tk::as<tk::HostedWidget>(stack->children[0]), nullptr) << "the browser view at the bottom";
    EXPECT_NE(tk::as<tk::StreamBuilder<PageLoadState>>(stack->children[1]), nullptr) << "the indicator on top";
}

TEST_F(HomePage, BuildsTheSameScreenUntilAskedToRebuild)
{
    // Building is free of side effects: building twice changes nothing, the same face comes back.
    insertPage();
    EXPECT_TRUE(showsLoadingFace(build()));
    EXPECT_TRUE(showsLoadingFace(build()));
    EXPECT_TRUE(record->calls.empty());
    EXPECT_EQ(browsersCreated, 1);
}

// The face of the loading indicator: is it the progress bar?
enum class Face { bar, nothing };
Face faceOf(const tk::NodePtr& node)
{
    if (tk::as<tk::LinearProgress>(node))
        return Face::bar;
    EXPECT_NE(tk::as<tk::EmptyBox>(node), nullptr) << "neither a bar nor an empty box";
    return Face::nothing;
}

struct EventCase {
    const char* name;
    std::vector<PageLoadState> before;  // sent before the indicator listens
    std::vector<PageLoadState> after;   // sent once it listens
    std::vector<Face> faces;            // what it shows after each event delivered
    Face last;
};

class LoadingIndicator : public ::testing::TestWithParam<EventCase>, public HomePageFixture {};

TEST_P(LoadingIndicator, ShowsTheBarExactlyWhileTheLatestEventIsLoading)
{
    insertPage();
    ASSERT_TRUE(runLoopUntil([&] { return rebuildRequests == 1; }));
    auto indicator = browserStackOf(build())->children[1];

    for (auto event : GetParam().before)
        browser->loadingState().emit(event);
    std::vector<Face> faces;
    std::unique_ptr<tk::StateSlot> indicatorSlot;
    indicatorSlot = std::make_unique<tk::StateSlot>(
        std::dynamic_pointer_cast<const tk::StatefulElement>(indicator),
        [&] { faces.push_back(faceOf(indicatorSlot->build())); });
    EXPECT_EQ(faceOf(indicatorSlot->build()), Face::nothing) << "a bar before any event arrived";
    for (auto event : GetParam().after)
        browser->loadingState().emit(event);

    const auto events = GetParam().before.size() + GetParam().after.size();
    ASSERT_TRUE(runLoopUntil([&] { return faces.size() == events; }));
    drainLoop();
    EXPECT_EQ(faces, GetParam().faces);
    EXPECT_EQ(faceOf(indicatorSlot->build()), GetParam().last);
}

INSTANTIATE_TEST_SUITE_P(
    EventSequences, LoadingIndicator,
    ::testing::Values(EventCase{"noEventYet", {}, {}, {}, Face::nothing},
                      EventCase{"loading", {}, {PageLoadState::loading}, {Face::bar}, Face::bar},
                      EventCase{"loadingThenCompleted",
                                {},
                                {PageLoadState::loading, PageLoadState::navigationCompleted},
                                {Face::bar, Face::nothing},
                                Face::nothing},
                      EventCase{"loadingThenNone",
                                {},
                                {PageLoadState::loading, PageLoadState::none},
                                {Face::bar, Face::nothing},
                                Face::nothing},
                      EventCase{"sentBeforeItListened", {PageLoadState::loading}, {}, {Face::bar}, Face::bar}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HomePage, IndicatorKeepsItsOneSubscriptionAcrossPageRebuilds)
{
    startUp();
    auto first = std::dynamic_pointer_cast<const tk::StatefulElement>(browserStackOf(build())->children[1]);
    std::vector<Face> faces;
    std::unique_ptr<tk::StateSlot> indicatorSlot;
    indicatorSlot =
        std::make_unique<tk::StateSlot>(first, [&] { faces.push_back(faceOf(indicatorSlot->build())); });

    // Two more page builds hand the indicator new elements of the same type at the same place.
    for (int i = 0; i < 2; ++i) {
        auto next = std::dynamic_pointer_cast<const tk::StatefulElement>(browserStackOf(build())->children[1]);
        ASSERT_NE(next, first);
        ASSERT_NO_THROW(indicatorSlot->update(next)) << "a rebuild opened a second subscription";
    }
    browser->loadingState().emit(PageLoadState::loading);
    ASSERT_TRUE(runLoopUntil([&] { return faces.size() == 1; }));
    EXPECT_EQ(faces.back(), Face::bar) << "the kept subscription no longer delivers";
}

TEST(MyApp, DescribesALightBlueEnglishRootAroundOneConstantPage)
{
    auto page = std::make_shared<const home::MyHomePage>();
    home::MyApp app(page);
    auto first = app.build();
    auto second = app.build();
    auto* root = tk::as<tk::AppRoot>(first);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->home, page);
    EXPECT_EQ(tk::as<tk::AppRoot>(second)->home, page) << "a rebuilt root must hand over the same page";
    ASSERT_TRUE(root->settings.theme);
    EXPECT_EQ(root->settings.theme->brightness, tk::Theme::Brightness::light);
    EXPECT_EQ(root->settings.theme->primary, tk::Color{0xFF2196F3});
    EXPECT_EQ(root->settings.supportedLocales, (std::vector<tk::Locale>{{"en", "US"}}));
    EXPECT_EQ(root->settings.navigatorKey, nullptr);
    // A placeholder: names neither the product nor the page.
    EXPECT_FALSE(root->settings.title.empty());
    for (const char* word : {"Tavimor", "Doctor", "Home", "Loading"})
        EXPECT_EQ(root->settings.title.find(word), std::string::npos) << root->settings.title;
}

}  // namespace
