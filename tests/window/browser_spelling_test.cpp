// Spell-checking in the page's text fields: a misspelt word typed into a textarea is marked, and
// the engine's context menu at it offers suggestions; a correct word offers none. The test
// environment has no locale set and Debian's US English dictionary, so this also shows the
// fallback to English.

#include "browser/webkit/testing_access.h"
#include "support/browser_harness.h"
#include "support/x_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

namespace support = tavimor::testing;
namespace backend = tavimor::browser::webkit::testing;
using devserver::Request;
using devserver::Response;

namespace {

// One textarea at the top left in a monospace font, so that the test knows where each word is.
constexpr double kCharWidth = 19.2;  // 32px monospace: 0.6 em a character
constexpr double kLineMiddle = 20;

const char* const kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>spelling</title>
<style>html,body{margin:0}
textarea{position:fixed;left:0;top:0;width:100%;height:100%;margin:0;padding:0;border:0;outline:0;
font:32px/40px "DejaVu Sans Mono",monospace;resize:none}</style>
<script>function report(query) { return fetch('/report?' + query, {cache: 'no-store'}); }</script></head>
<body><textarea id="notes" spellcheck="true"></textarea>
<script>
const notes = document.getElementById('notes');
notes.addEventListener('input', () => { if (notes.value === 'recieve it ') report('typed=1'); });
window.addEventListener('load', () => { notes.focus(); report('ready=1'); });
</script></body></html>)";

// Setting up spell-checking costs the main thread a tenth of a second or more, so it waits until the
// first page has loaded: it is not in the way of the first request, and is in place once that page
// has loaded. The engine's spell-checking belongs to the process, so this suite's first test shows
// it; run after another test of the process, it finds it set up already and says so.
TEST(BrowserSpellingSetUpTest, AfterTheFirstRequestAndOnceThatPageHasLoaded)
{
    if (backend::spellCheckingEnabled())
        GTEST_SKIP() << "another test of this process has set up spell-checking already";
    support::BrowserHarness harness;
    std::optional<bool> enabledAtRequest;
    harness.server.route("/", [&](const Request&) {
        if (!enabledAtRequest)
            enabledAtRequest = backend::spellCheckingEnabled();
        return Response::html(kPage);
    });
    harness.server.route("/report", [](const Request&) { return Response::text("ok"); });
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(harness.loadAndWait(harness.server.url("/")));
    ASSERT_TRUE(enabledAtRequest.has_value()) << "the page was not asked for";
    EXPECT_FALSE(*enabledAtRequest) << "spell-checking was set up before the first page was asked for";
    EXPECT_TRUE(support::runLoopUntil([] { return backend::spellCheckingEnabled(); }))
        << "spell-checking was not set up once the first page had loaded";
}

class BrowserSpellingTest : public ::testing::Test {
protected:
    // Loads the page and types "recieve it " into its textarea, as a user would.
    void SetUp() override
    {
        harness.server.route("/", [](const Request&) { return Response::html(kPage); });
        harness.server.route("/report", [](const Request&) { return Response::text("ok"); });
        ASSERT_TRUE(harness.start());
        ASSERT_TRUE(harness.loadAndWait(harness.server.url("/")));
        ASSERT_TRUE(harness.waitForRequest("/report"));
        ASSERT_TRUE(harness.window.pressKeys({"r", "e", "c", "i", "e", "v", "e", "space", "i", "t", "space"}));
        ASSERT_TRUE(harness.waitForRequest("/report", 2)) << "the typed text did not reach the page";
    }

    support::BrowserHarness harness;
};

// Red pixels in the strip below the first line, between two columns of characters.
int markerPixels(const support::ScreenImage& image, int firstColumn, int endColumn)
{
    int count = 0;
    for (int y = static_cast<int>(kLineMiddle); y < std::min(image.height, 2 * static_cast<int>(kLineMiddle)); ++y)
        for (int x = static_cast<int>(firstColumn * kCharWidth);
             x < std::min(image.width, static_cast<int>(endColumn * kCharWidth)); ++x) {
            const std::uint32_t pixel = image.at(x, y);
            const int red = (pixel >> 16) & 0xff, green = (pixel >> 8) & 0xff, blue = pixel & 0xff;
            if (red > 150 && green < 100 && blue < 100)
                ++count;
        }
    return count;
}

TEST_F(BrowserSpellingTest, MisspeltWordIsUnderlinedAndCorrectWordIsNot)
{
    // The engine checks a word once it is finished and draws the marker with a later frame, so
    // the test reads what the screen shows until it shows the marker, up to a deadline. The
    // screen, not the engine's snapshot of the page: newer engines leave markers out of that.
    // A timer wakes the loop now and then: the screen can change with no event in this process.
    // Only the first line and the strip below it are read.
    support::ScreenImage image;
    const int width = static_cast<int>(12 * kCharWidth), height = static_cast<int>(2 * kLineMiddle);
    const bool underlined = support::runLoopPollingUntil(
        [&] {
            image = support::captureOnScreen(harness.controller->surface(), width, height);
            return image.width > 0 && markerPixels(image, 0, 7) > 0;
        },
        std::chrono::seconds(20), std::chrono::milliseconds(100));
    ASSERT_GT(image.width, 0) << "the view is not on screen";
    EXPECT_TRUE(underlined) << "no marker under \"recieve\"";
    EXPECT_EQ(markerPixels(image, 8, 10), 0) << "a marker under \"it\"";
}

TEST_F(BrowserSpellingTest, ContextMenuAtMisspeltWordOffersSuggestions)
{
    std::optional<std::size_t> guesses;
    backend::watchContextMenus(*harness.controller, [&](std::size_t count) { guesses = count; });
    // A right click on the word, through the X server.
    int x = 0, y = 0;
    ASSERT_TRUE(support::pointInSurface(*harness.view, 3 * kCharWidth, kLineMiddle, x, y));
    ASSERT_TRUE(support::runCommand({"xdotool", "mousemove", "--window", std::to_string(support::xidOf(harness.window)),
                                     std::to_string(x), std::to_string(y), "click", "3"}));
    ASSERT_TRUE(support::runLoopUntil([&] { return guesses.has_value(); })) << "no context menu";
    EXPECT_GT(*guesses, 0u);
}

}  // namespace
