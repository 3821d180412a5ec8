// The notice about hand-offs that were stopped: one row per user action, counting them.

#include "browser/stopped_links.h"

#include <gtest/gtest.h>

namespace browser = tavimor::browser;

namespace {

TEST(StoppedLinksTest, OneRowPerActionSaysHowManyWereStopped)
{
    browser::StoppedLinks stopped;
    struct Step {
        std::uint64_t action;
        const char* text;
    };
    const Step steps[] = {
        // The page's own, before any action, count too.
        {0, "The page tried to open a link in another program; it was stopped."},
        {0, "The page tried to open 2 links in other programs; they were stopped."},
        // A new action starts again at one.
        {7, "The page tried to open a link in another program; it was stopped."},
        {7, "The page tried to open 2 links in other programs; they were stopped."},
        {7, "The page tried to open 3 links in other programs; they were stopped."},
        {8, "The page tried to open a link in another program; it was stopped."},
    };
    for (const Step& step : steps) {
        const browser::PageNotice notice = stopped.stop(step.action);
        EXPECT_EQ(notice.text, step.text) << "action " << step.action;
        // One key, so that each notice takes the place of the one before.
        EXPECT_EQ(notice.key, "stopped");
        EXPECT_TRUE(notice.openHere.empty());
    }
}

}  // namespace
