// The program's dialog shell on a real window under X: each way a person or the program ends a
// question answers it exactly once, and a screen reader reads each dialog built on it as a dialog
// with its title, its text and named buttons.

#include "browser/webkit/certificate_dialogs.h"
#include "home/leave_dialog.h"
#include "support/loop.h"
#include "support/permission_dialog_driver.h"
#include "support/screenshot.h"
#include "support/test_window.h"
#include "toolkit/dialog_shell.h"
#include "toolkit/gobject_ref.h"

#include <gtest/gtest.h>
#include <gio/gio.h>
#include <gtkmm/label.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavimor {
namespace {

using namespace tavimor::testing;
using namespace std::chrono_literals;

// Adapts the test's parent window into the navigation root the leave question is asked from;
// window() hands back the same window it was built with.
class WindowRoot : public tk::NavigationRoot {
public:
    explicit WindowRoot(Gtk::Window& window) : window_(window) {}
    Gtk::Window& window() override { return window_; }

private:
    // A reference, not owned: the root must not outlive the window it wraps, as in the test below,
    // where both live on the test's stack.
    Gtk::Window& window_;
};

// The shown window titled `title`, if any.
Gtk::Window* shownDialog(const std::string& title)
{
    // The list also holds hidden windows, so only a visible one counts; the first match wins.
    // Waits below use the null result to tell that a dialog has gone.
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
        if (window->get_visible() && window->get_title().raw() == title)
            return window;
    return nullptr;
}

// Each test gets a 700 by 500 parent showing one label. SetUp fails the test at once if that
// window cannot be shown.
class DialogShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent = std::make_unique<TestWindow>(700, 500);
        ASSERT_TRUE(parent->show(pageContent));
    }
    void TearDown() override
    {
        // The parent goes first, and the loop is then run dry, so that what its destruction and
        // any open dialog leave pending is done before the next test starts.
        parent.reset();
        drainLoop();
    }

    // Declared before the parent, so the label is destroyed after the window that shows it.
    Gtk::Label pageContent{"the page"};
    std::unique_ptr<TestWindow> parent;
};

// How the question ends, and what it must answer then (nothing at all for a withdrawal).
struct Ending {
    const char* name;
    // Ends the question in one way; returns false when that way could not be carried out.
    std::function<bool(tk::DialogShell&, TestWindow& parent)> end;
    // False only for a withdrawal, which must never call back.
    bool answers;
    // The button index expected, or nullopt when the question ends without a button being pressed.
    std::optional<std::size_t> answer;
};

class DialogShellEndings : public DialogShellTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(DialogShellEndings, AnswerExactlyOnceAndCloseTheDialog)
{
    // Every call is kept, so a second answer shows up as a second element and fails the
    // comparison.
    std::vector<std::optional<std::size_t>> answers;
    // Buttons are indexed in order: 0 is "Stop", 1 is "Go on"; as the cases below expect, Enter
    // answers 0.
    tk::DialogShell& dialog = tk::DialogShell::ask(
        *parent, {.title = "Go on?", .text = "The work goes on.", .buttons = {{"Stop"}, {"Go on"}}},
        [&](std::optional<std::size_t> pressed) { answers.push_back(pressed); });
    // Input is only sent once the dialog is drawn, so keys and clicks reach a mapped window.
    ASSERT_TRUE(waitUntilDrawn(dialog));
    EXPECT_TRUE(dialog.get_modal());
    EXPECT_EQ(dialog.get_transient_for(), parent.get());
    EXPECT_EQ(dialogTexts(dialog), (std::vector<std::string>{"Go on?", "The work goes on."}));

    ASSERT_TRUE(GetParam().end(dialog, *parent));
    ASSERT_TRUE(runLoopUntil([] { return !shownDialog("Go on?"); }, 20s)) << "the dialog stayed";
    // The result is ignored: a withdrawal never answers, so this only gives an answer time to
    // arrive. The loop is then drained so that a late second answer is also caught.
    runLoopUntil([&] { return !answers.empty(); }, 2s);
    drainLoop();
    if (GetParam().answers)
        EXPECT_EQ(answers, (std::vector<std::optional<std::size_t>>{GetParam().answer}));
    else
        EXPECT_TRUE(answers.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DialogShellEndings,
    ::testing::Values(
        Ending{"ClickOnASecondButton", [](tk::DialogShell& d, TestWindow&) { return clickAt(*dialogButton(d, "Go on")); },
               true, 1},
        Ending{"EnterPressesTheDefault", [](tk::DialogShell& d, TestWindow&) { return pressKey(d, "Return"); }, true, 0},
        Ending{"Escape", [](tk::DialogShell& d, TestWindow&) { return pressKey(d, "Escape"); }, true, std::nullopt},
        Ending{"WindowManagersClose", [](tk::DialogShell& d, TestWindow&) { return requestClose(d); }, true,
               std::nullopt},
        Ending{"ParentHidden",
               [](tk::DialogShell&, TestWindow& parent) {
                   // Hiding the parent must close its dialog and answer it as dismissed.
                   parent.set_visible(false);
                   return true;
               },
               true, std::nullopt},
        Ending{"Withdrawn",
               [](tk::DialogShell& d, TestWindow&) {
                   // Closes the dialog without any answer.
                   d.withdraw();
                   return true;
               },
               false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads the dialog titled by the second argument through the accessibility bus, as a screen reader
// does: its role, name and description, its texts, its entries and its buttons; then presses the
// button named by the third argument.
constexpr const char* screenReaderScript = R"(
import sys, gi
gi.require_version('Atspi', '2.0')
from gi.repository import Atspi

pid, title, press = int(sys.argv[1]), sys.argv[2], sys.argv[3]
desktop = Atspi.get_desktop(0)
apps = [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]
app = next(a for a in apps if a is not None and a.get_process_id() == pid)

def descendants(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield child
            if child.get_role() not in (Atspi.Role.PUSH_BUTTON, Atspi.Role.PASSWORD_TEXT):
                yield from descendants(child)

for window in [app.get_child_at_index(i) for i in range(app.get_child_count())]:
    if window is None or window.get_name() != title:
        continue
    role = 'dialog' if window.get_role() in (Atspi.Role.DIALOG, Atspi.Role.ALERT) else window.get_role_name()
    print(role, '|', window.get_name(), '|', window.get_description())
    for node in descendants(window):
        role = node.get_role()
        if role == Atspi.Role.LABEL:
            print('label |', node.get_name())
        elif role == Atspi.Role.PASSWORD_TEXT:
            print('password |', node.get_name())
        elif role == Atspi.Role.PUSH_BUTTON:
            print('button |', node.get_name(), '|', 'pressable' if node.get_n_actions() > 0 else 'inert')
            if node.get_name() == press:
                node.do_action(0)
)";

// Runs the reader over the dialog titled `title`, pressing `press`; what it printed.
std::string readAloud(const std::string& title, const std::string& press)
{
    GError* error = nullptr;
    const std::string pid = std::to_string(getpid());
    // The script runs through -c and reads this process's id, the title and the button to press as
    // sys.argv[1] to [3]; it picks out this process among the bus's applications by that id.
    const char* argv[] = {"/usr/bin/python3", "-c", screenReaderScript, pid.c_str(), title.c_str(), press.c_str(), nullptr};
    // adopt takes over the reference that g_subprocess_newv returns.
    auto reader = tk::GRef<GSubprocess>::adopt(g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error));
    if (!reader)
        return error ? error->message : "no reader";
    // Lives on this function's stack; the callback writes into it through the data pointer.
    struct Output {
        bool done = false;
        std::string text;
    } output;
    // The reader talks to this process over the bus, so the loop keeps running meanwhile.
    g_subprocess_communicate_utf8_async(
        reader.get(), nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Output*>(data);
            char* text = nullptr;
            // The reader's standard error and exit status are not looked at; a null output becomes
            // an empty string.
            g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &text, nullptr, nullptr);
            out->text = text ? text : "";
            g_free(text);
            out->done = true;
        },
        &output);
    // The reader asks this process over the accessibility bus, which only answers while this loop
    // runs, so the wait must spin the loop rather than block.
    runLoopUntil([&] { return output.done; }, 60s);
    return output.text;
}

TEST_F(DialogShellTest, AScreenReaderReadsTheLeaveQuestionAndPressesItsButtons)
{
    WindowRoot root(*parent);
    std::optional<bool> leave;
    // take() stores the answer once the question settles: true when the person chose to leave.
    home::askToLeavePage(root).onSettled([&](tk::Pending<bool>& done) { leave = done.take(); });
    Gtk::Window* dialog = nullptr;
    // The condition stores the dialog it finds, so the pointer is set once the wait succeeds.
    ASSERT_TRUE(runLoopUntil([&] { return (dialog = shownDialog(home::kLeaveQuestion)) != nullptr; }));
    ASSERT_TRUE(waitUntilDrawn(*dialog));
    captureScreen(*dialog, "leave-question");

    // The lines come in the reader's order: the window's role, name and description, then each
    // label, then the buttons in tree order. The reader presses "Leave", which settles the
    // question with true.
    EXPECT_EQ(readAloud(home::kLeaveQuestion, home::kLeaveButton),
              "dialog | Leave this page? | Changes you made may not be saved.\n"
              "label | Leave this page?\n"
              "label | Changes you made may not be saved.\n"
              "button | Stay | pressable\n"
              "button | Leave | pressable\n");
    ASSERT_TRUE(runLoopUntil([&] { return leave.has_value(); }));
    EXPECT_TRUE(*leave);
}

TEST_F(DialogShellTest, AScreenReaderReadsThePinQuestionWithItsProblemAndEntry)
{
    // Adds one for each call with a null PIN, which is how a cancel arrives.
    int cancelled = 0;
    browser::webkit::showPinDialog(*parent, "card.example.org", "The PIN was not accepted. Try again.",
                                   [&](const char* pin) { cancelled += pin == nullptr; });
    Gtk::Window* dialog = nullptr;
    ASSERT_TRUE(runLoopUntil([&] { return (dialog = shownDialog("PIN required")) != nullptr; }));
    ASSERT_TRUE(waitUntilDrawn(*dialog));
    captureScreen(*dialog, "pin-question");

    // The reader does not descend into the password entry, so the entry shows up as one line with
    // its name. Pressing Cancel must call back exactly once.
    EXPECT_EQ(readAloud("PIN required", "Cancel"),
              "dialog | PIN required | Enter the PIN of the card or token that holds your certificate for "
              "card.example.org.\n"
              "label | PIN required\n"
              "label | Enter the PIN of the card or token that holds your certificate for card.example.org.\n"
              "label | The PIN was not accepted. Try again.\n"
              "password | PIN\n"
              "button | Cancel | pressable\n"
              "button | Unlock | pressable\n");
    ASSERT_TRUE(runLoopUntil([&] { return cancelled > 0; }));
    // Drained before counting, so that a second cancel queued after the first would also be
    // counted.
    drainLoop();
    EXPECT_EQ(cancelled, 1);
}

}  // namespace
}  // namespace tavimor
