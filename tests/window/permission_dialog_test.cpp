// The permission dialog itself, on a real window under X: what a person sees, and what each way
// of answering or dismissing it hands back, with real pointer and key events.

#include "browser/browser_types.h"
#include "home/permission_dialog.h"
#include "support/loop.h"
#include "support/permission_dialog_driver.h"
#include "support/screenshot.h"
#include "support/test_window.h"
#include "toolkit/gobject_ref.h"

#include <gtest/gtest.h>
#include <gio/gio.h>
#include <gtkmm/label.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

namespace tavimor::home {
namespace {

using browser::PermissionDecision;
using browser::PermissionKind;
using namespace tavimor::testing;

class WindowRoot : public tk::NavigationRoot {
public:
    explicit WindowRoot(Gtk::Window& window) : window_(window) {}
    Gtk::Window& window() override { return window_; }

private:
    Gtk::Window& window_;
};

// What one question ended with, and how many times it was answered.
struct Answer {
    int settledCount = 0;
    std::optional<PermissionDecision> decision;
};

std::shared_ptr<Answer> watch(tk::Pending<PermissionDecision> pending)
{
    auto answer = std::make_shared<Answer>();
    std::move(pending).onSettled([answer](tk::Pending<PermissionDecision>& done) {
        answer->decision = done.take();
        ++answer->settledCount;
    });
    return answer;
}

class PermissionDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent = std::make_unique<TestWindow>(900, 700);
        ASSERT_TRUE(parent->show(pageContent));
        root = std::make_unique<WindowRoot>(*parent);
    }

    void TearDown() override
    {
        prompt.reset();
        parent.reset();
        drainLoop();
    }

    // Asks and waits until the new dialog is on screen; returns it.
    Gtk::Window* ask(PermissionKind kind, const std::string& origin, std::shared_ptr<Answer>& answer)
    {
        const auto before = openPermissionDialogs();
        answer = watch(prompt->ask(*root, kind, origin));
        return waitForNewPermissionDialog(before);
    }

    Gtk::Label pageContent{"the page"};
    std::unique_ptr<TestWindow> parent;
    std::unique_ptr<WindowRoot> root;
    std::unique_ptr<browser::PermissionPrompt> prompt = createPermissionDialog();
};

TEST_F(PermissionDialogTest, ShowsTheQuestionTheOriginAndDenyBeforeAllowOverItsWindow)
{
    std::shared_ptr<Answer> answer;
    Gtk::Window* dialog = ask(PermissionKind::camera, "https://localhost:8443", answer);
    ASSERT_NE(dialog, nullptr);
    captureScreen(*dialog, "permission-question");

    EXPECT_EQ(dialog->get_title(), "WebView permission requested");
    EXPECT_EQ(dialogTexts(*dialog),
              (std::vector<std::string>{"WebView permission requested", "WebView has requested permission 'PermissionKind.camera'",
                                        "The page wants to use your camera.",
                                        "Requested by https://localhost:8443 or by content embedded in that page"}));
    auto buttons = dialogButtons(*dialog);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0]->get_label(), "Deny");
    EXPECT_EQ(buttons[1]->get_label(), "Allow");
    EXPECT_TRUE(buttons[0]->get_sensitive() && buttons[1]->get_sensitive());
    int denyX = 0, allowX = 0, y = 0;
    ASSERT_TRUE(centreInSurface(*buttons[0], denyX, y) && centreInSurface(*buttons[1], allowX, y));
    EXPECT_LT(denyX, allowX) << "a person reads Deny first";

    EXPECT_TRUE(dialog->get_modal());
    EXPECT_EQ(dialog->get_transient_for(), parent.get());
    EXPECT_TRUE(dialog->get_destroy_with_parent());
    EXPECT_FALSE(dialog->get_resizable());
    EXPECT_EQ(answer->settledCount, 0);
}

TEST_F(PermissionDialogTest, NamesEveryKindByItsQualifiedName)
{
    for (auto kind : {PermissionKind::unknown, PermissionKind::microphone, PermissionKind::camera,
                      PermissionKind::geoLocation, PermissionKind::notifications, PermissionKind::otherSensors,
                      PermissionKind::clipboardRead}) {
        std::shared_ptr<Answer> answer;
        Gtk::Window* dialog = ask(kind, "https://localhost:8443", answer);
        ASSERT_NE(dialog, nullptr);
        auto texts = dialogTexts(*dialog);
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[1], "WebView has requested permission '" + std::string(browser::qualifiedName(kind)) + "'");
        dialog->close();
        ASSERT_TRUE(runLoopUntil([&] { return answer->settledCount == 1; }));
    }
}

TEST_F(PermissionDialogTest, ShowsWhatThePageChoseAsPlainTextAndAnUnknownOriginPlainly)
{
    std::shared_ptr<Answer> marked, unknown;
    Gtk::Window* markedDialog = ask(PermissionKind::camera, "https://<b>bank</b>.example", marked);
    ASSERT_NE(markedDialog, nullptr);
    EXPECT_EQ(dialogTexts(*markedDialog).back(),
              "Requested by https://<b>bank</b>.example or by content embedded in that page");

    Gtk::Window* unknownDialog = ask(PermissionKind::camera, "", unknown);
    ASSERT_NE(unknownDialog, nullptr);
    EXPECT_EQ(dialogTexts(*unknownDialog).back(),
              "Requested by a page whose origin is unknown or by content embedded in that page");
}

struct ClickCase {
    const char* button;
    PermissionDecision decision;
};

class PermissionDialogButtons : public PermissionDialogTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(PermissionDialogButtons, AClickAnswersOnceAndClosesTheDialog)
{
    std::shared_ptr<Answer> answer;
    Gtk::Window* dialog = ask(PermissionKind::microphone, "https://localhost:8443", answer);
    ASSERT_NE(dialog, nullptr);

    ASSERT_TRUE(clickButton(*dialog, GetParam().button));
    ASSERT_TRUE(runLoopUntil([&] { return answer->settledCount > 0; }));
    EXPECT_EQ(answer->decision, GetParam().decision);
    EXPECT_TRUE(runLoopUntil([] { return openPermissionDialogs().empty(); }));
    drainLoop();
    EXPECT_EQ(answer->settledCount, 1);
}

INSTANTIATE_TEST_SUITE_P(Buttons, PermissionDialogButtons,
                         ::testing::Values(ClickCase{"Allow", PermissionDecision::allow},
                                           ClickCase{"Deny", PermissionDecision::deny}),
                         [](const auto& info) { return std::string(info.param.button); });

TEST_F(PermissionDialogTest, AClickArrivingAsTheDialogAppearsNeverAnswersIt)
{
    // The person clicks just as the dialog comes up, where it comes up (the screen's corner
    // without a window manager). Before GTK has laid the dialog out, such a click used to land
    // on "Allow".
    auto answer = watch(prompt->ask(*root, PermissionKind::camera, "https://localhost:8443"));
    ASSERT_TRUE(runCommand({"xdotool", "mousemove", "0", "0", "click", "1"}));
    ASSERT_TRUE(waitForPermissionDialogs(1));
    Gtk::Window* dialog = openPermissionDialogs().front();
    ASSERT_TRUE(waitUntilDrawn(*dialog));
    drainLoop();
    EXPECT_EQ(answer->settledCount, 0);

    // Still open and waiting for a real answer.
    ASSERT_TRUE(pressKey(*dialog, "Escape"));
    ASSERT_TRUE(runLoopUntil([&] { return answer->settledCount > 0; }));
    EXPECT_EQ(answer->decision, PermissionDecision::none);
}

TEST_F(PermissionDialogTest, ADoubleClickWhereAllowAppearsNeverGrantsButADeliberateClickLaterDoes)
{
    // Where "Allow" comes up: the same question comes up in the same place.
    std::shared_ptr<Answer> earlier;
    Gtk::Window* earlierDialog = ask(PermissionKind::camera, "https://localhost:8443", earlier);
    ASSERT_NE(earlierDialog, nullptr);
    ASSERT_TRUE(waitUntilDrawn(*earlierDialog));
    int x = 0, y = 0;
    ASSERT_TRUE(centreInSurface(*dialogButton(*earlierDialog, "Allow"), x, y));
    const ScreenRect place = screenRectOf(*earlierDialog);
    ASSERT_TRUE(pressKey(*earlierDialog, "Escape"));
    ASSERT_TRUE(runLoopUntil([] { return openPermissionDialogs().empty(); }));

    // The person's pointer rests there; the page asks, and the dialog comes up under it just as
    // the person double-clicks (two presses 150 ms apart), as the page asked them to.
    ASSERT_TRUE(runCommand({"xdotool", "mousemove", std::to_string(place.x + x), std::to_string(place.y + y)}));
    auto answer = watch(prompt->ask(*root, PermissionKind::camera, "https://localhost:8443"));
    const auto shown = openPermissionDialogs();
    ASSERT_EQ(shown.size(), 1u);
    Gtk::Window* dialog = shown.front();
    // The first frame: from then on the person could see the dialog, and it counts clicks.
    std::optional<AllowPressWatch::Clock::time_point> firstFrame;
    auto clock = dialog->get_frame_clock();
    ASSERT_TRUE(clock);
    auto painted = clock->signal_paint().connect([&] {
        if (!firstFrame)
            firstFrame = AllowPressWatch::Clock::now();
    });
    AllowPressWatch presses(*dialog);
    ASSERT_TRUE(runLoopUntil([&] { return firstFrame.has_value(); }));
    painted.disconnect();
    ASSERT_TRUE(runCommandWhileLooping({"xdotool", "click", "--repeat", "2", "--delay", "150", "1"}));
    ASSERT_TRUE(runLoopUntil([&] { return presses.presses() == 2; })) << "the double-click did not reach Allow";
    drainLoop();
    EXPECT_EQ(answer->settledCount, 0) << "a double-click as the dialog appeared granted the request";
    // A press more than a second after the first frame shows nothing: the dialog waits that long.
    ASSERT_LT(presses.lastPress() - *firstFrame, std::chrono::milliseconds(1000))
        << "the machine was too slow for this test to mean anything";
    EXPECT_EQ(screenRectOf(*dialog), place);

    ASSERT_TRUE(clickButton(*dialog, "Allow"));
    ASSERT_TRUE(runLoopUntil([&] { return answer->settledCount > 0; }));
    EXPECT_EQ(answer->decision, PermissionDecision::allow);
}

TEST_F(PermissionDialogTest, EnterNeverGrants)
{
    std::shared_ptr<Answer> answer;
    Gtk::Window* dialog = ask(PermissionKind::geoLocation, "https://localhost:8443", answer);
    ASSERT_NE(dialog, nullptr);

    ASSERT_TRUE(pressKey(*dialog, "Return"));
    ASSERT_TRUE(runLoopUntil([&] { return answer->settledCount > 0; }));
    EXPECT_EQ(answer->decision, PermissionDecision::deny);
}

TEST_F(PermissionDialogTest, EscapeDismissesWithNoDecision)
{
    std::shared_ptr<Answer> answer;
    Gtk::Window* dialog = ask(PermissionKind::notifications, "https://localhost:8443", answer);
    ASSERT_NE(dialog, nullptr);

    ASSERT_TRUE(pressKey(*dialog, "Escape"));
    ASSERT_TRUE(runLoopUntil([&] { return answer->settledCount > 0; }));
    EXPECT_EQ(answer->decision, PermissionDecision::none);
    EXPECT_TRUE(runLoopUntil([] { return openPermissionDialogs().empty(); }));
}

TEST_F(PermissionDialogTest, TheWindowManagersCloseDismissesWithNoDecision)
{
    std::shared_ptr<Answer> answer;
    Gtk::Window* dialog = ask(PermissionKind::clipboardRead, "https://localhost:8443", answer);
    ASSERT_NE(dialog, nullptr);

    dialog->close();  // what a close request from the window manager does
    ASSERT_TRUE(runLoopUntil([&] { return answer->settledCount > 0; }));
    EXPECT_EQ(answer->decision, PermissionDecision::none);
}

TEST_F(PermissionDialogTest, ALaterRequestStacksOnTopAndADoubleClickAnsweringItLeavesTheOneBelowWaiting)
{
    std::shared_ptr<Answer> first, second;
    Gtk::Window* lower = ask(PermissionKind::camera, "https://localhost:8443", first);
    ASSERT_NE(lower, nullptr);
    // The same question again, so both dialogs have the same size and place.
    Gtk::Window* upper = ask(PermissionKind::camera, "https://localhost:8443", second);
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper->get_transient_for(), parent.get());
    ASSERT_TRUE(waitUntilDrawn(*lower) && waitUntilDrawn(*upper));
    ASSERT_EQ(screenRectOf(*lower), screenRectOf(*upper)) << "the dialogs do not overlap, so no click shows which is on top";

    // The person has had the top dialog in front of them for a while and double-clicks its "Allow"
    // (two presses 350 ms apart, within GTK's 400 ms for a double-click). The first click answers
    // the top dialog; the second lands on the "Allow" of the dialog it uncovers, which the person
    // has not looked at yet. (At 150 ms apart, a loaded machine under the sanitizers once had not
    // taken the top dialog away yet, and the second press landed on it again.)
    ASSERT_TRUE(waitUntilAllowCounts(*upper));
    AllowPressWatch answering(*upper);
    AllowPressWatch uncovered(*lower);
    int x = 0, y = 0;
    ASSERT_TRUE(centreInSurface(*dialogButton(*upper, "Allow"), x, y));
    ASSERT_TRUE(runCommandWhileLooping({"xdotool", "mousemove", "--window", std::to_string(xidOf(*upper)),
                                        std::to_string(x), std::to_string(y), "click", "--repeat", "2", "--delay",
                                        "350", "1"}));
    ASSERT_TRUE(runLoopUntil([&] { return second->settledCount > 0 && uncovered.presses() > 0; }))
        << "the top dialog was not answered, or the second press never reached the dialog below";
    EXPECT_EQ(second->decision, PermissionDecision::allow);
    drainLoop();
    EXPECT_EQ(first->settledCount, 0) << "the second press of the double-click answered the uncovered dialog";
    // The dialog below was uncovered by the press that answered the top one; a press more than a
    // second after that shows nothing. (Timed from the presses, not from starting xdotool, which a
    // loaded machine can take a second to do.)
    ASSERT_EQ(answering.presses(), 1u);
    ASSERT_LT(uncovered.lastPress() - answering.lastPress(), std::chrono::milliseconds(1000))
        << "the machine was too slow for this test to mean anything";
    ASSERT_EQ(openPermissionDialogs(), std::vector<Gtk::Window*>{lower});

    // Once the person has had time to see it, a deliberate click answers it.
    ASSERT_TRUE(clickButton(*lower, "Allow"));
    ASSERT_TRUE(runLoopUntil([&] { return first->settledCount > 0; }));
    EXPECT_EQ(first->decision, PermissionDecision::allow);
    drainLoop();
    EXPECT_EQ(first->settledCount, 1);
    EXPECT_EQ(second->settledCount, 1);
}

TEST_F(PermissionDialogTest, DestroyingTheParentAnswersEachOpenDialogOnceWithNoDecision)
{
    // A window of its own: the fixture's window outlives the test.
    auto* doomed = Gtk::make_managed<Gtk::Window>();
    doomed->set_default_size(600, 400);
    doomed->present();
    ASSERT_TRUE(runLoopUntil([&] { return doomed->get_mapped(); }));
    root = std::make_unique<WindowRoot>(*doomed);
    std::shared_ptr<Answer> first, second;
    ASSERT_NE(ask(PermissionKind::camera, "https://localhost:8443", first), nullptr);
    ASSERT_NE(ask(PermissionKind::geoLocation, "https://localhost:8443", second), nullptr);

    doomed->destroy();
    ASSERT_TRUE(runLoopUntil([&] { return first->settledCount > 0 && second->settledCount > 0; }));
    EXPECT_EQ(first->decision, PermissionDecision::none);
    EXPECT_EQ(second->decision, PermissionDecision::none);
    EXPECT_TRUE(openPermissionDialogs().empty());
    drainLoop();
    EXPECT_EQ(first->settledCount, 1);
    EXPECT_EQ(second->settledCount, 1);
}

TEST_F(PermissionDialogTest, DestroyingThePromptAnswersItsOpenDialogsWithNoDecision)
{
    std::shared_ptr<Answer> answer;
    ASSERT_NE(ask(PermissionKind::camera, "https://localhost:8443", answer), nullptr);

    prompt.reset();
    ASSERT_TRUE(runLoopUntil([&] { return answer->settledCount > 0; }));
    EXPECT_EQ(answer->decision, PermissionDecision::none);
    EXPECT_TRUE(openPermissionDialogs().empty());
}

// Reads this process's permission dialogs through the accessibility bus, as a screen reader does,
// prints each one's role, name, texts and buttons, and presses the button named by the argument.
constexpr const char* screenReaderScript = R"(
import sys, gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi

pid, press = int(sys.argv[1]), sys.argv[2]
desktop = Atspi.get_desktop(0)
apps = [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]
app = next(a for a in apps if a is not None and a.get_process_id() == pid)

def descendants(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield child
            # A button's own label is the button's name: it is read once, as the button.
            if child.get_role() != Atspi.Role.PUSH_BUTTON:
                yield from descendants(child)

for window in [app.get_child_at_index(i) for i in range(app.get_child_count())]:
    if window is None or window.get_name() != 'WebView permission requested':
        continue
    print('window', window.get_role_name(), '|', window.get_name())
    for node in descendants(window):
        role = node.get_role()
        if role == Atspi.Role.LABEL:
            print('label |', node.get_name())
        elif role == Atspi.Role.PUSH_BUTTON:
            print('button |', node.get_name(), '|', 'pressable' if node.get_n_actions() > 0 else 'inert')
            if node.get_name() == press:
                node.do_action(0)
)";

TEST_F(PermissionDialogTest, AScreenReaderReadsEveryControlAndCanPressAllow)
{
    std::shared_ptr<Answer> answer;
    Gtk::Window* dialog = ask(PermissionKind::camera, "https://localhost:8443", answer);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntilAllowCounts(*dialog));

    // The reader talks to this process over the bus, so the loop must keep running meanwhile.
    GError* error = nullptr;
    const std::string pid = std::to_string(getpid());
    const char* argv[] = {"/usr/bin/python3", "-c", screenReaderScript, pid.c_str(), "Allow", nullptr};
    tk::GRef<GSubprocess> reader = tk::GRef<GSubprocess>::adopt(g_subprocess_newv(
        argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error));
    ASSERT_TRUE(reader) << (error ? error->message : "");
    struct Output {
        bool done = false;
        std::string text;
    } output;
    g_subprocess_communicate_utf8_async(
        reader.get(), nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Output*>(data);
            char* text = nullptr;
            g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &text, nullptr, nullptr);
            out->text = text ? text : "";
            g_free(text);
            out->done = true;
        },
        &output);
    ASSERT_TRUE(runLoopUntil([&] { return output.done; }, std::chrono::seconds(30)));

    // GTK 4.8 tells readers an alert dialog is a "dialog"; later versions say "alert", the
    // accessibility interface's own role for one. Either is read out the same way.
    std::string text = output.text;
    if (text.starts_with("window alert |"))
        text.replace(0, std::string("window alert").size(), "window dialog");
    EXPECT_EQ(text, "window dialog | WebView permission requested\n"
                           "label | WebView permission requested\n"
                           "label | WebView has requested permission 'PermissionKind.camera'\n"
                           "label | The page wants to use your camera.\n"
                           "label | Requested by https://localhost:8443 or by content embedded in that page\n"
                           "button | Deny | pressable\n"
                           "button | Allow | pressable\n");
    ASSERT_TRUE(runLoopUntil([&] { return answer->settledCount > 0; }));
    EXPECT_EQ(answer->decision, PermissionDecision::allow);
}

}  // namespace
}  // namespace tavimor::home
