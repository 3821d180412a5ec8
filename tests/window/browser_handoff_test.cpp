// What a page may hand to the desktop's programs, with real clicks in a real window: stand-ins for
// the programs are registered in the test's own XDG folders and record what reaches them; what was
// stopped is read from the strip under the page, as the doctor reads it.

#include "support/browser_harness.h"
#include "support/child_process.h"
#include "support/desktop_handler.h"
#include "support/permission_dialog_driver.h"
#include "support/screenshot.h"
#include "support/widget_search.h"
#include "toolkit/gpu.h"

#include <gtest/gtest.h>
#include <gtkmm/label.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>

namespace support = tavimor::testing;
using devserver::Request;
using devserver::Response;

namespace {

// Two halves: the top one runs `top` on a click, the bottom one `bottom` (or shows `bottomFrame`,
// a frame of another site, when given).
std::string twoHalves(const std::string& top, const std::string& bottom, const std::string& bottomFrame = "")
{
    const std::string lower = bottomFrame.empty()
                                  ? R"(<button id="bottom">bottom</button>)"
                                  : R"(<iframe id="bottom" src=")" + bottomFrame + R"("></iframe>)";
    return R"(<!doctype html><html><head><meta charset="utf-8"><title>front end</title>
<style>html,body{margin:0;height:100%}#top,#bottom{position:fixed;left:0;width:100%;height:50%;border:0;margin:0}
#top{top:0}#bottom{top:50%}</style></head><body><button id="top">top</button>)" +
           lower + R"(<script>
function openAll(addresses) {
  for (const address of addresses) { const a = document.createElement('a'); a.href = address; document.body.append(a); a.click(); }
}
document.getElementById('top').addEventListener('click', () => { )" +
           top + R"( });
const bottom = document.getElementById('bottom');
if (bottom.tagName === 'BUTTON') bottom.addEventListener('click', () => { )" +
           bottom + R"( });
</script></body></html>)";
}

class BrowserHandOffTest : public ::testing::Test {
protected:
    bool start(const std::string& page)
    {
        harness.server.route("/", [page](const Request&) { return Response::html(page); });
        return harness.start() && harness.loadAndWait(harness.server.url("/"));
    }

    bool clickHalf(bool top)
    {
        const double y = harness.view->get_height() * (top ? 0.25 : 0.75);
        return harness.window.click(*harness.view, harness.view->get_width() / 2.0, y);
    }

    // Waits until a row of the strip starts with `text`.
    bool waitForRow(const std::string& text)
    {
        return support::runLoopUntil([&] {
            for (auto* label : support::findAll<Gtk::Label>(harness.view->downloadNotice()))
                if (label->get_mapped() && label->get_text().raw().starts_with(text))
                    return true;
            return false;
        });
    }

    std::vector<std::string> rows()
    {
        std::vector<std::string> texts;
        for (auto* label : support::findAll<Gtk::Label>(harness.view->downloadNotice()))
            if (label->get_mapped())
                texts.push_back(label->get_text().raw());
        return texts;
    }

    // Waits until the stand-in has received `address`.
    bool waitForHandedOff(const support::RecordingDesktopHandler& handler, const std::string& address)
    {
        return support::runLoopUntil([&] {
            const auto got = handler.received();
            return std::find(got.begin(), got.end(), address) != got.end();
        });
    }

    static Gtk::Window* waitForDialog(const std::string& title)
    {
        Gtk::Window* found = nullptr;
        support::runLoopUntil([&] {
            for (Gtk::Window* window : Gtk::Window::list_toplevels())
                if (window->get_visible() && window->get_mapped() && window->get_title().raw() == title)
                    found = window;
            return found != nullptr;
        });
        return found;
    }

    support::BrowserHarness harness;
};

TEST_F(BrowserHandOffTest, OneClickHandsOffOneAddressAndTheStripCountsTheRest)
{
    support::RecordingDesktopHandler phone({"x-scheme-handler/tel", "x-scheme-handler/https"});
    const std::string burst = "const all = []; for (let i = 0; i < 100; ++i) all.push('tel:+4420' + i); openAll(all);";
    ASSERT_TRUE(start(twoHalves(burst, "openAll(['tel:+44999'])")));

    ASSERT_TRUE(clickHalf(true));
    ASSERT_TRUE(waitForRow("The page tried to open 99 links in other programs; they were stopped."))
        << ::testing::PrintToString(rows());
    support::captureScreen(harness.window, "handoff-burst");
    // The next click hands off again; by the time it arrives, anything the burst launched has too.
    ASSERT_TRUE(clickHalf(false));
    ASSERT_TRUE(waitForHandedOff(phone, "tel:+44999"));
    EXPECT_EQ(phone.received(), (std::vector<std::string>{"tel:+44200", "tel:+44999"}));
}

TEST_F(BrowserHandOffTest, FilesSharesAndLaunchersAreNeverHandedOff)
{
    support::RecordingDesktopHandler programs({"x-scheme-handler/tel", "x-scheme-handler/smb", "x-scheme-handler/sftp",
                                               "x-scheme-handler/zoommtg"});
    ASSERT_TRUE(start(twoHalves(
        "openAll(['smb://records/share/x.desktop', 'sftp://records/notes', 'zoommtg://x/launcher.desktop', 'tel:+44333'])",
        "")));

    // Shares and launchers never go; the same click's phone number does.
    ASSERT_TRUE(clickHalf(true));
    ASSERT_TRUE(waitForHandedOff(programs, "tel:+44333"));
    support::captureScreen(harness.window, "handoff-refused");
    EXPECT_EQ(programs.received(), std::vector<std::string>{"tel:+44333"});
    for (const char* scheme : {"smb", "sftp", "zoommtg"})
        EXPECT_TRUE(waitForRow(std::string("The page tried to open a file, a share or a launcher (") + scheme + ":)"))
            << scheme << " " << ::testing::PrintToString(rows());
}

TEST_F(BrowserHandOffTest, AClickInAnotherSitesFrameHandsNothingOffAndAsksNothing)
{
    support::RecordingDesktopHandler programs({"x-scheme-handler/tel", "x-scheme-handler/zoommtg"});
    devserver::HttpsServer other{TAVIMOR_TEST_CERT, TAVIMOR_TEST_KEY};
    other.start(0);
    // The frame answers a click in it with a phone link of its own and by sending the whole window
    // to a scheme that would need the doctor's confirmation.
    other.route("/frame", [](const Request&) {
        return Response::html(support::buttonPage(
            "const a = document.createElement('a'); a.href = 'tel:+44111'; document.body.append(a); a.click();"
            "top.location.href = 'zoommtg://join?id=8';"));
    });
    ASSERT_TRUE(start(twoHalves("openAll(['tel:+44333'])", "", other.url("/frame"))));
    ASSERT_TRUE(support::runLoopUntil([&] { return other.received("/report"); }));  // the frame has loaded

    // The frame's click: both tries are stopped, and no question comes up.
    ASSERT_TRUE(clickHalf(false));
    ASSERT_TRUE(waitForRow("The page tried to open 2 links in other programs; they were stopped."))
        << ::testing::PrintToString(rows());
    support::captureScreen(harness.window, "handoff-frame-stopped");
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
        EXPECT_FALSE(window->get_visible() && window->get_title() == "Open in another program?");
    // The front end's own link, clicked the same way, goes.
    ASSERT_TRUE(clickHalf(true));
    ASSERT_TRUE(waitForHandedOff(programs, "tel:+44333"));
    EXPECT_EQ(programs.received(), std::vector<std::string>{"tel:+44333"});
}

TEST_F(BrowserHandOffTest, OtherSchemesGoOnlyOnceTheDoctorConfirmsTheProgram)
{
    support::RecordingDesktopHandler meetings({"x-scheme-handler/zoommtg"});
    ASSERT_TRUE(start(twoHalves("location.href = 'zoommtg://join?id=7'", "")));

    ASSERT_TRUE(clickHalf(true));
    Gtk::Window* question = waitForDialog("Open in another program?");
    ASSERT_TRUE(question);
    bool namesBoth = false;
    for (auto* label : support::findAll<Gtk::Label>(*question))
        namesBoth |= label->get_text().raw() == "The page wants to open a zoommtg: link in Recorder.";
    EXPECT_TRUE(namesBoth);
    support::captureScreen(*question, "handoff-confirm");
    ASSERT_TRUE(support::clickButton(*question, "Don't open"));
    ASSERT_TRUE(support::runLoopUntil([&] {
        for (Gtk::Window* window : Gtk::Window::list_toplevels())
            if (window->get_visible() && window->get_title() == "Open in another program?")
                return false;
        return true;
    }));

    ASSERT_TRUE(clickHalf(true));
    question = waitForDialog("Open in another program?");
    ASSERT_TRUE(question);
    ASSERT_TRUE(support::clickButton(*question, "Open in Recorder"));
    ASSERT_TRUE(meetings.waitForReceived(1));
    EXPECT_EQ(meetings.received(), std::vector<std::string>{"zoommtg://join?id=7"});
}

// The page opens a meeting link on any click and asks the person to click fast: the question comes
// up under the pointer, with "Open in Recorder" where the clicks keep landing. Twelve clicks 150 to
// 200 ms apart hand nothing off, however long the stream goes on; a click after a second's pause does.
TEST_F(BrowserHandOffTest, AStreamOfClicksWhereOpenInAppearsHandsNothingOff)
{
    const std::string question = "Open in another program?";
    const std::string openIn = "Open in Recorder";
    support::RecordingDesktopHandler meetings({"x-scheme-handler/zoommtg"});
    const std::string join = "location.href = 'zoommtg://join?id=7'";
    ASSERT_TRUE(start(twoHalves(join, join)));

    // Where "Open in Recorder" comes up over this window: the same question comes up in the same place.
    ASSERT_TRUE(clickHalf(true));
    Gtk::Window* probe = waitForDialog(question);
    ASSERT_TRUE(probe && support::waitUntilDrawn(*probe));
    EXPECT_TRUE(support::dialogButton(*probe, openIn)->has_css_class("dim-label")) << "not drawn dimmed while held";
    support::captureScreen(*probe, "handoff-held");
    int x = 0, y = 0;
    ASSERT_TRUE(support::centreInSurface(*support::dialogButton(*probe, openIn), x, y));
    const support::ScreenRect place = support::screenRectOf(*probe);
    ASSERT_TRUE(support::pressKey(*probe, "Escape"));
    ASSERT_TRUE(support::runLoopUntil([&] {
        for (Gtk::Window* window : Gtk::Window::list_toplevels())
            if (window->get_visible() && window->get_title().raw() == question)
                return false;
        return true;
    }));

    support::ButtonPressesOfNewDialogs onOpenIn(question, openIn);
    ASSERT_TRUE(support::runCommand({"xdotool", "mousemove", std::to_string(place.x + x), std::to_string(place.y + y)}));
    std::vector<std::string> clicks{"xdotool"};
    for (int i = 0; i < 12; ++i) {
        if (i > 0)
            clicks.insert(clicks.end(), {"sleep", i % 2 ? "0.15" : "0.2"});
        clicks.insert(clicks.end(), {"click", "1"});
    }
    ASSERT_TRUE(support::runCommandWhileLooping(clicks));
    Gtk::Window* asked = waitForDialog(question);
    ASSERT_TRUE(asked) << "no question is open after the stream: a click of it answered the question "
                          "(handed off: " << ::testing::PrintToString(meetings.received()) << "), or none reached the page";
    support::drainLoop();

    // The stream really landed on "Open in Recorder" for over a second, long enough for a hold
    // that only counted from the question's first frame to have let one through, and without a
    // second's pause anywhere in it: otherwise the press after the pause might rightly count.
    const auto times = onOpenIn.times();
    ASSERT_GE(times.size(), 2u) << "too few of the clicks landed on " << openIn;
    ASSERT_GE(times.back() - times.front(), 1000u) << "the clicks on " << openIn << " lasted too short a time to show anything";
    for (std::size_t i = 1; i < times.size(); ++i)
        ASSERT_LT(times[i] - times[i - 1], 1000u) << "xdotool paused " << times[i] - times[i - 1]
                                                  << " ms between two clicks on this loaded machine";
    EXPECT_TRUE(meetings.received().empty()) << "a click of the stream handed the link off";
    ASSERT_EQ(waitForDialog(question), asked) << "a click of the stream answered the question";

    // The person reads the question and clicks "Open in Recorder" on purpose: that counts.
    ASSERT_TRUE(support::waitUntilButtonCounts(*asked, openIn));
    ASSERT_TRUE(support::clickButton(*asked, openIn));
    ASSERT_TRUE(meetings.waitForReceived(1));
    EXPECT_EQ(meetings.received(), std::vector<std::string>{"zoommtg://join?id=7"});
}

TEST_F(BrowserHandOffTest, AHandOffNoProgramTakesSaysSoInTheStrip)
{
    support::RecordingDesktopHandler browserOnly({"x-scheme-handler/https"});
    ASSERT_TRUE(start(twoHalves("location.href = 'tel:+44123'", "")));
    ASSERT_TRUE(clickHalf(true));
    ASSERT_TRUE(waitForRow("No program on this computer opens tel: links")) << ::testing::PrintToString(rows());
    support::captureScreen(harness.window, "handoff-no-program");
    EXPECT_TRUE(browserOnly.received().empty());
}

// What the user's session set in the variables that the program adds GTK's GL switch to
// (GDK_DEBUG before GTK 4.16, GDK_DISABLE from then on): settings of GTK's that change nothing here.
constexpr const char* kUsersGdkDebug = "default-settings";
constexpr const char* kUsersGdkDisable = "vulkan";

std::optional<std::string> valueIn(const std::map<std::string, std::string>& environment, const std::string& name)
{
    const auto found = environment.find(name);
    return found == environment.end() ? std::nullopt : std::optional<std::string>(found->second);
}

// Runs only in a child process started by the test below, with the environment a desktop session
// gives the program; this process has then set the program's renderer switches over it
// (window_main, as the program's main() does).
TEST_F(BrowserHandOffTest, DISABLED_HandsOffWithTheUsersEnvironment)
{
    // The switches are in force here: GTK and the engine draw without GL.
    const auto own = [](const char* name) { return std::getenv(name) ? std::string(std::getenv(name)) : "(unset)"; };
    ASSERT_EQ(own("GSK_RENDERER"), "cairo");
    ASSERT_EQ(own("WEBKIT_DISABLE_DMABUF_RENDERER"), "1");
    ASSERT_TRUE(own("GDK_DEBUG") == std::string(kUsersGdkDebug) + ",gl-disable" ||
                own("GDK_DISABLE") == std::string(kUsersGdkDisable) + ",gl")
        << "GDK_DEBUG=" << own("GDK_DEBUG") << " GDK_DISABLE=" << own("GDK_DISABLE");

    support::RecordingDesktopHandler phone({"x-scheme-handler/tel"});
    ASSERT_TRUE(start(twoHalves("openAll(['tel:+44555'])", "")));
    ASSERT_TRUE(clickHalf(true));
    ASSERT_TRUE(waitForHandedOff(phone, "tel:+44555"));

    // The phone program got what the session gave, none of the program's own switches.
    const auto environment = phone.environment();
    ASSERT_FALSE(environment.empty()) << "the stand-in recorded no environment";
    for (const char* name : {"GSK_RENDERER", "WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_WEB_RENDER_DEVICE_FILE"})
        EXPECT_EQ(valueIn(environment, name), std::nullopt) << name;
    EXPECT_EQ(valueIn(environment, "GDK_DEBUG"), kUsersGdkDebug);
    EXPECT_EQ(valueIn(environment, "GDK_DISABLE"), kUsersGdkDisable);
    // The rest of the environment is this process's.
    EXPECT_EQ(valueIn(environment, "XDG_DATA_HOME"), own("XDG_DATA_HOME"));
}

TEST(BrowserHandOffEnvironment, ProgramsStartWithoutTheProgramsRendererSwitches)
{
    if (tavimor::tk::hasGpuRenderNode())
        GTEST_SKIP() << "this machine has a GPU render node: the program sets no renderer switches to keep from others";
    // As a desktop session starts the program: none of its switches set, GTK's debugging variables
    // holding a value of the user's.
    auto child = support::ChildProcess::self("BrowserHandOffTest.DISABLED_HandsOffWithTheUsersEnvironment",
                                             {{"GSK_RENDERER", ""},
                                              {"WEBKIT_DISABLE_DMABUF_RENDERER", ""},
                                              {"WEBKIT_WEB_RENDER_DEVICE_FILE", ""},
                                              {"GDK_DEBUG", kUsersGdkDebug},
                                              {"GDK_DISABLE", kUsersGdkDisable}});
    ASSERT_TRUE(child->started()) << child->error();
    EXPECT_TRUE(child->succeeds(std::chrono::seconds(200))) << "the hand-off in the child failed (its output is above)";
}

}  // namespace
