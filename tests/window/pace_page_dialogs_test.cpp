// A page that shows its alerts or print dialog over and over: the doctor is never left with only
// closing the window. F5 answers the page's open dialogs and reloads it; from its second dialog in a
// short time the page's dialogs can be stopped; print() again without the doctor's input in between
// opens nothing.

#include "browser/webkit/testing_access.h"
#include "doctor_at_work.h"
#include "support/screenshot.h"

#include <gtkmm/checkbutton.h>

using namespace tavimor::testing;
using namespace std::chrono_literals;

namespace {

// One page, all one button: a click starts a hundred alerts in a row; Alt+P prints; Alt+R prints ten
// times, 300 ms apart.
const char* kLoopPage = R"html(<!doctype html><html><head><meta charset="utf-8"><title>Reminders</title>
<style>html,body{margin:0;height:100%}button{position:fixed;inset:0;width:100%;font-size:20px}</style></head>
<body><button id="go">Remind me</button><script>
const report = query => fetch('/report?' + query, {cache: 'no-store'});
document.getElementById('go').addEventListener('click', () => {
  report('looping=1').then(() => { for (let i = 1; i <= 100; i++) alert('Reminder ' + i); report('loopEnded=1'); });
});
addEventListener('keydown', event => {
  if (!event.altKey) return;
  if (event.key === 'p') { event.preventDefault(); print(); }
  if (event.key === 'r') {
    event.preventDefault();
    let printed = 0;
    const again = () => { print(); if (++printed < 10) setTimeout(again, 300); else report('printed=10'); };
    again();
  }
});
addEventListener('load', () => report('loopReady=1'));
</script></body></html>)html";

// The page's alert on screen, if any.
Gtk::Window* shownScriptDialog()
{
    for (auto* window : Gtk::Window::list_toplevels()) {
        const std::string title = window->get_title().raw();
        if (window->get_mapped() && title.size() > 5 && title.ends_with(" says"))
            return window;
    }
    return nullptr;
}

int scriptDialogsShown()
{
    int shown = 0;
    for (auto* window : Gtk::Window::list_toplevels())
        shown += window->get_mapped() && window->get_title().raw().ends_with(" says");
    return shown;
}

class PageDialogs : public DoctorAtWork {
protected:
    void startOnTheLoopPage()
    {
        server.route("/loop", [](const devserver::Request&) { return devserver::Response::html(kLoopPage); });
        ASSERT_NO_FATAL_FAILURE(startWithNote("patient reports"));
        (void)controller->loadUrl(server.url("/loop"));
        ASSERT_TRUE(runLoopUntil([&] { return reports("loopReady") == 1; }, 20s));
    }

    // Waits for the page's alert with a "stop the page's dialogs" box, past the first one (which has
    // none), answered with a click on OK as the doctor would. (A key could reach the next alert too:
    // it comes at once.)
    Gtk::Window* secondAlert()
    {
        Gtk::Window* first = nullptr;
        if (!runLoopUntil([&] { return (first = shownScriptDialog()) != nullptr; }, 20s)) {
            ADD_FAILURE() << "no alert appeared";
            return nullptr;
        }
        EXPECT_TRUE(findAll<Gtk::CheckButton>(*first).empty()) << "the first alert offers to stop the page's dialogs";
        Gtk::Button* ok = buttonLabelled(*first, "OK");
        if (!ok || !focusOnX(*first) || !clickAt(*ok)) {
            ADD_FAILURE() << "could not answer the first alert";
            return nullptr;
        }
        // Once the first has gone and the second is laid out, so that a click lands where it shows.
        Gtk::Window* second = nullptr;
        if (!runLoopUntil([&] {
                second = shownScriptDialog();
                const auto boxes = second ? findAll<Gtk::CheckButton>(*second) : std::vector<Gtk::CheckButton*>{};
                return scriptDialogsShown() == 1 && !boxes.empty() && boxes.front()->get_height() > 0;
            }, 20s)) {
            ADD_FAILURE() << "the second alert does not offer to stop the page's dialogs";
            return nullptr;
        }
        drainLoop();
        return second;
    }
};

TEST_F(PageDialogs, F5AnswersTheAlertsOfALoopAndReloads)
{
    ASSERT_NO_FATAL_FAILURE(startOnTheLoopPage());
    ASSERT_TRUE(clickAt(*webView()));
    Gtk::Window* alert = secondAlert();
    ASSERT_TRUE(alert);
    captureScreen(*alert, "alert-loop-second");

    ASSERT_NO_FATAL_FAILURE(press("F5"));
    ASSERT_TRUE(runLoopUntil([&] { return reports("loopReady") == 2; }, 30s)) << "F5 did not reload the page";
    EXPECT_EQ(server.requestCount("/loop"), 2u);
    EXPECT_TRUE(showsThePage());
    EXPECT_FALSE(shownScriptDialog());
}

TEST_F(PageDialogs, ThePagesDialogsCanBeStopped)
{
    ASSERT_NO_FATAL_FAILURE(startOnTheLoopPage());
    ASSERT_TRUE(clickAt(*webView()));
    Gtk::Window* alert = secondAlert();
    ASSERT_TRUE(alert);
    auto* stop = findAll<Gtk::CheckButton>(*alert).front();
    EXPECT_EQ(stop->get_label().raw(), "Don't let this page show more dialogs");
    captureScreen(*alert, "alert-loop-stop-offered");
    ASSERT_TRUE(focusOnX(*alert));
    ASSERT_TRUE(clickAt(*stop));
    ASSERT_TRUE(runLoopUntil([&] { return shownScriptDialog() != alert || stop->get_active(); }));
    ASSERT_EQ(shownScriptDialog(), alert) << "the alert went when its box was ticked";
    Gtk::Button* ok = buttonLabelled(*alert, "OK");
    ASSERT_TRUE(ok);
    ASSERT_TRUE(clickAt(*ok));
    // The other 98 are answered at once: the loop ends, and no alert shows.
    ASSERT_TRUE(runLoopUntil([&] { return reported("loopEnded").has_value(); }, 20s));
    EXPECT_FALSE(shownScriptDialog());
    EXPECT_TRUE(showsThePage());
}

TEST_F(PageDialogs, PrintAgainWithoutTheDoctorOpensNothing)
{
    ASSERT_NO_FATAL_FAILURE(startOnTheLoopPage());
    ASSERT_NO_FATAL_FAILURE(press("alt+r"));
    ASSERT_TRUE(runLoopUntil([] { return shownPrintDialog() != nullptr; }, 20s)) << "no print dialog appeared";
    ASSERT_TRUE(focusOnX(*Glib::wrap(GTK_WINDOW(shownPrintDialog()))));
    ASSERT_TRUE(typeKeys({"Escape"}));
    ASSERT_TRUE(runLoopUntil([] { return shownPrintDialog() == nullptr; }, 20s));
    // The page prints nine more times meanwhile; none opens the dialog again.
    ASSERT_TRUE(runLoopUntil([&] { return reported("printed").has_value(); }, 30s));
    drainLoop();
    EXPECT_FALSE(shownPrintDialog()) << "the page's print() opened the dialog again without the doctor";
    // The doctor's own key does.
    ASSERT_NO_FATAL_FAILURE(press("alt+p"));
    ASSERT_TRUE(runLoopUntil([] { return shownPrintDialog() != nullptr; }, 20s));
    ASSERT_TRUE(focusOnX(*Glib::wrap(GTK_WINDOW(shownPrintDialog()))));
    ASSERT_TRUE(typeKeys({"Escape"}));
    ASSERT_TRUE(runLoopUntil([] { return shownPrintDialog() == nullptr; }, 20s));
    EXPECT_EQ(criticalMessages(), criticalsBefore);
}

}  // namespace
