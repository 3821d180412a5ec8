// A permission question at a person's pace: the page reads the clipboard, and the doctor takes half
// a minute before answering. The page waits for them, is never taken for stuck, and gets the
// answer they gave; the note survives either way.

#include "browser/webkit/testing_access.h"
#include "doctor_at_work.h"
#include "support/permission_dialog_driver.h"
#include "support/screenshot.h"
#include "support/test_window.h"

using namespace tavimor::testing;
using namespace std::chrono_literals;

namespace {

struct AnswerCase {
    const char* button;
    bool granted;
};

class PermissionAtAPersonsPace : public DoctorAtWork, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(PermissionAtAPersonsPace, TheQuestionWaitsHalfAMinuteForTheDoctorsAnswer)
{
    const std::string text = "blood pressure taken";
    ASSERT_NO_FATAL_FAILURE(startWithNote(text));
    setClipboardText("lab result");
    ASSERT_NO_FATAL_FAILURE(press("alt+v"));
    ASSERT_TRUE(waitForPermissionDialogs(1));
    Gtk::Window* dialog = openPermissionDialogs().front();
    captureScreen(*dialog, std::string("clipboard-question-") + GetParam().button);

    ASSERT_NO_FATAL_FAILURE(doctorTakes(30s));
    ASSERT_EQ(openPermissionDialogs(), std::vector<Gtk::Window*>{dialog}) << "the question went by itself";
    ASSERT_TRUE(clickButton(*dialog, GetParam().button));

    ASSERT_TRUE(runLoopUntil([&] { return reported("clipboard") || reported("clipboardError"); }, 20s))
        << "the page never heard the answer";
    if (GetParam().granted)
        EXPECT_EQ(reported("clipboard"), "lab result");
    else
        EXPECT_FALSE(reported("clipboard"));
    EXPECT_EQ(note(), text);
    EXPECT_TRUE(showsThePage());
}

INSTANTIATE_TEST_SUITE_P(Answers, PermissionAtAPersonsPace,
                         ::testing::Values(AnswerCase{"Allow", true}, AnswerCase{"Deny", false}),
                         [](const auto& info) { return std::string(info.param.button); });

}  // namespace
