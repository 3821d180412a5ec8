// The stepped progress bar in a real window. Every frame repaints the whole window, web view
// included, in software where there is no GPU: the bar must move by a few steps a second, not
// animate at the display's frame rate, and must leave the window idle once it is hidden.

#include "support/loop.h"
#include "support/test_window.h"
#include "toolkit/stepped_progress_bar.h"

#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

using namespace tavimor::testing;

namespace {

// How many frames the window paints while the loop runs for `period`.
int paintsDuring(Gtk::Window& window, std::chrono::milliseconds period)
{
    int paints = 0;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    const gulong handler = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* count) { ++*count; }),
                                                    &paints);
    runLoopUntil([] { return false; }, period);
    g_signal_handler_disconnect(clock, handler);
    return paints;
}

TEST(SteppedProgressBar, MovesAFewTimesASecondAndOnlyWhileShown)
{
    TestWindow window{640, 480};
    Gtk::Overlay overlay;
    Gtk::Label page("page");
    tavimor::tk::SteppedProgressBar bar;
    bar.set_size_request(-1, 4);  // the program gives it its height in its style sheet
    overlay.set_child(page);
    overlay.add_overlay(bar);
    ASSERT_TRUE(window.show(overlay));
    ASSERT_TRUE(runLoopUntil([&] { return bar.get_mapped() && bar.get_width() > 0; }));
    EXPECT_EQ(bar.get_width(), page.get_width()) << "the bar spans what it lies over";

    const int shown = paintsDuring(window, std::chrono::seconds(2));
    EXPECT_GE(shown, 2) << "the bar does not move";
    EXPECT_LE(shown, 30) << "the bar redraws the window at the frame rate";

    bar.set_visible(false);
    ASSERT_TRUE(runLoopUntil([&] { return !bar.get_mapped(); }));
    paintsDuring(window, std::chrono::milliseconds(200));  // the frame that takes the bar away
    EXPECT_EQ(paintsDuring(window, std::chrono::seconds(1)), 0) << "something still redraws after the bar left";

    bar.set_visible(true);
    ASSERT_TRUE(runLoopUntil([&] { return bar.get_mapped(); }));
    EXPECT_GE(paintsDuring(window, std::chrono::seconds(1)), 2) << "the bar does not move again once shown";
    overlay.remove_overlay(bar);
    overlay.unset_child();
}

}  // namespace
