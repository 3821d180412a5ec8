// Running downloads are reported once per whole percent, however often the engine tells.

#include "browser/download_status.h"

#include <gtest/gtest.h>

namespace browser = tavimor::browser;

namespace {

TEST(DownloadStatusTest, ProgressIsReportedOncePerWholePercent)
{
    struct Step {
        double progress;
        bool reported;
    };
    const Step steps[] = {
        {0.0, true}, {0.004, false}, {0.0099, false}, {0.01, true}, {0.5, true}, {0.505, false},
        {1.0, true}, {1.0, false},
        // A size that turns out not to be known is one value of its own.
        {-1.0, true}, {-1.0, false}, {0.2, true},
    };
    int reportedPercent = -2;
    for (const Step& step : steps)
        EXPECT_EQ(browser::isNewPercent(reportedPercent, step.progress), step.reported) << step.progress;
}

}  // namespace
