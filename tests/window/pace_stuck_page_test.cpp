// A page that stops responding while the doctor types: they are asked, and only they end it. "Wait"
// keeps the page, which carries on with everything typed once its work is done; "Reload page"
// brings the front end back. A page waiting on its alert is not stuck.

#include "browser/webkit/testing_access.h"
#include "doctor_at_work.h"
#include "support/permission_dialog_driver.h"
#include "support/screenshot.h"

namespace home = tavimor::home;
using namespace tavimor::testing;
using namespace std::chrono_literals;

namespace {

class StuckPage : public DoctorAtWork {
protected:
    // Starts the page's long work and types on meanwhile, as a doctor who does not notice it would.
    void startWorkAndTypeOn(const std::string& more)
    {
        released = false;
        const std::size_t before = reports("busy");
        ASSERT_NO_FATAL_FAILURE(press("alt+b"));
        ASSERT_TRUE(runLoopUntil([&] { return reports("busy") > before; }, 20s));
        ASSERT_NO_FATAL_FAILURE(type(more));
    }

    Gtk::Window* waitForTheQuestion()
    {
        // The engine notices a stuck page when it has input to give it: the doctor, not seeing
        // their text appear, presses a key now and then.
        for (int tries = 0; tries < 15; ++tries) {
            if (runLoopUntil([] { return shownWindowTitled(home::kUnresponsiveQuestion) != nullptr; }, 4s))
                break;
            if (!focusOnX(*window) || !typeKeys({"Down"}))
                break;
        }
        Gtk::Window* question = shownWindowTitled(home::kUnresponsiveQuestion);
        // A person aims at what is drawn.
        return question && waitUntilDrawn(*question) ? question : nullptr;
    }
};

TEST_F(StuckPage, WaitKeepsThePageAndReloadPageBringsTheFrontEndBack)
{
    ASSERT_NO_FATAL_FAILURE(startWithNote("patient reports"));
    ASSERT_NO_FATAL_FAILURE(startWorkAndTypeOn(" pain"));
    Gtk::Window* question = waitForTheQuestion();
    ASSERT_TRUE(question) << "the doctor was not asked about the stuck page";
    EXPECT_TRUE(question->get_modal());
    EXPECT_EQ(question->get_transient_for(), window);
    EXPECT_TRUE(showsThePage()) << "the page went before the doctor answered";
    captureScreen(*window, "page-not-responding");

    ASSERT_TRUE(clickAt(*buttonLabelled(*question, home::kWaitButton)));
    ASSERT_TRUE(runLoopUntil([] { return !shownWindowTitled(home::kUnresponsiveQuestion); }));
    released = true;
    ASSERT_TRUE(runLoopUntil([&] { return reported("idle").has_value(); }, 30s)) << "the page's work never ended";
    // What was typed while the page was busy reaches it now.
    EXPECT_TRUE(runLoopUntil([&] { return note() == "patient reports pain"; }, 20s)) << note();
    EXPECT_TRUE(showsThePage());
    EXPECT_FALSE(shownWindowTitled(home::kUnresponsiveQuestion));

    // Stuck again, and this time the doctor reloads it.
    ASSERT_NO_FATAL_FAILURE(startWorkAndTypeOn(" again"));
    question = waitForTheQuestion();
    ASSERT_TRUE(question) << "the doctor was not asked about the stuck page the second time";
    const std::size_t loads = server.requestCount("/loaded");
    ASSERT_TRUE(clickAt(*buttonLabelled(*question, home::kReloadPageButton)));
    ASSERT_TRUE(runLoopUntil([&] { return server.requestCount("/loaded") > loads; }, 30s))
        << "the front end did not come back";
    EXPECT_TRUE(runLoopUntil([&] { return showsThePage(); }));
    EXPECT_EQ(note(), "");
    EXPECT_FALSE(shownWindowTitled(home::kUnresponsiveQuestion));
}

// The page shows an alert, and the doctor types on for a while before answering it: the page waits
// on them, and is never asked about.
TEST_F(StuckPage, APageWaitingOnItsAlertIsNeverAskedAbout)
{
    ASSERT_NO_FATAL_FAILURE(startWithNote("patient reports"));
    ASSERT_NO_FATAL_FAILURE(press("alt+a"));
    ASSERT_TRUE(runLoopUntil([&] { return reported("alerting").has_value(); }, 20s));
    for (int keys = 0; keys < 5; ++keys) {
        ASSERT_TRUE(focusOnX(*window));
        ASSERT_TRUE(typeKeys({"Down"}));
        ASSERT_NO_FATAL_FAILURE(doctorTakes(4s));
    }
    captureScreen(*window, "alert-left-open");
    EXPECT_FALSE(reported("alerted")) << "the alert went by itself";
    Gtk::Window* alert = nullptr;
    for (auto* shown : Gtk::Window::list_toplevels())
        if (shown->get_mapped() && shown->get_title().raw().ends_with(" says"))
            alert = shown;
    ASSERT_TRUE(alert) << "no alert shows";
    ASSERT_TRUE(focusOnX(*alert));
    ASSERT_TRUE(typeKeys({"Return"}));
    EXPECT_TRUE(runLoopUntil([&] { return reported("alerted").has_value(); }, 20s));
    EXPECT_EQ(note(), "patient reports");
}

}  // namespace
