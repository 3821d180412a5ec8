// The step from screen descriptions to GTK widgets, in a real window: what is kept, what is
// replaced, and what a rebuild must never make twice.

#include "support/loop.h"
#include "support/widget_search.h"
#include "support/test_window.h"
#include "toolkit/screen_gtk.h"

#include <gtest/gtest.h>
#include <gtkmm/label.h>

namespace tk = tavimor::tk;
using namespace tavimor::testing;

namespace {

// The progress bars the step built: the widgets that carry the bar's style class.
std::vector<Gtk::Widget*> progressBars(Gtk::Widget& root)
{
    auto widgets = findAll<Gtk::Widget>(root);
    std::erase_if(widgets, [](Gtk::Widget* widget) { return !widget->has_css_class(tk::css::linearProgress); });
    return widgets;
}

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

// An element whose description is whatever the test sets, rebuilt on request.
class Scripted final : public tk::StatefulElement {
public:
    struct Script {
        std::function<tk::NodePtr()> build;
        std::function<void()> rebuild;  // set by the state: asks for a rebuild
        int builds = 0;
    };
    explicit Scripted(std::shared_ptr<Script> script) : script(std::move(script)) {}
    std::shared_ptr<Script> script;

    std::unique_ptr<tk::ElementState> createState() const override { return std::make_unique<State>(); }

private:
    class State final : public tk::StateOf<Scripted> {
        void initState() override { element().script->rebuild = [this] { requestRebuild(); }; }
        tk::NodePtr build() override
        {
            ++element().script->builds;
            return element().script->build();
        }
    };
};

class ScreenStep : public ::testing::Test {
protected:
    void show(std::function<tk::NodePtr()> build)
    {
        script->build = std::move(build);
        screen = std::make_unique<tk::ScreenHost>(std::make_shared<Scripted>(script));
        ASSERT_TRUE(window.show(screen->widget()));
    }
    // Asks for a rebuild and waits until it happened.
    void rebuild(std::function<tk::NodePtr()> build)
    {
        script->build = std::move(build);
        const int before = script->builds;
        script->rebuild();
        ASSERT_TRUE(runLoopUntil([&] { return script->builds > before; }));
        drainLoop();
    }

    std::shared_ptr<Scripted::Script> script = std::make_shared<Scripted::Script>();
    TestWindow window{640, 480};
    std::unique_ptr<tk::ScreenHost> screen;
};

TEST_F(ScreenStep, UpdatesWidgetsOfTheSameKindInPlaceAndReplacesTheRest)
{
    show([] { return tk::center(tk::text("one")); });
    auto labels = findAll<Gtk::Label>(window);
    ASSERT_EQ(labels.size(), 1u);
    Gtk::Label* label = labels[0];

    rebuild([] { return tk::center(tk::text("two", {.fontSize = 24.0})); });
    labels = findAll<Gtk::Label>(window);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0], label) << "a text at the same place must keep its label";
    EXPECT_EQ(label->get_text().raw(), "two");

    rebuild([] { return tk::center(tk::linearProgress()); });
    EXPECT_TRUE(findAll<Gtk::Label>(window).empty()) << "the text's label outlived its description";
    ASSERT_EQ(progressBars(window).size(), 1u);
    EXPECT_TRUE(progressBars(window)[0]->get_mapped());

    // A hidden bar is no bar at all: nothing is left to animate.
    rebuild([] { return tk::center(tk::emptyBox()); });
    EXPECT_TRUE(progressBars(window).empty());
}

// Every frame repaints the whole window, web view included, in software where there is no GPU: the
// bar must move by a few steps a second, not animate at the display's frame rate, and must leave
// the window idle once it is gone.
TEST_F(ScreenStep, ProgressBarMovesAFewTimesASecondAndOnlyWhileShown)
{
    show([] { return tk::stack(tk::Alignment::topStart, {tk::text("page"), tk::linearProgress()}); });
    ASSERT_EQ(progressBars(window).size(), 1u);
    ASSERT_TRUE(runLoopUntil([&] { return progressBars(window)[0]->get_width() > 0; }));
    const int shown = paintsDuring(window, std::chrono::seconds(2));
    EXPECT_GE(shown, 2) << "the bar does not move";
    EXPECT_LE(shown, 30) << "the bar redraws the window at the frame rate";

    rebuild([] { return tk::stack(tk::Alignment::topStart, {tk::text("page"), tk::emptyBox()}); });
    ASSERT_TRUE(progressBars(window).empty());
    paintsDuring(window, std::chrono::milliseconds(200));  // the frame that takes the bar away
    EXPECT_EQ(paintsDuring(window, std::chrono::seconds(1)), 0) << "something still redraws after the bar left";
}

TEST_F(ScreenStep, HostedWidgetIsMadeOnceAndNeverMovedWhileItsPlaceStays)
{
    int made = 0;
    auto hosted = [&] {
        return tk::hostedWidget("view", [&] {
            ++made;
            return std::make_unique<Gtk::Label>("hosted");
        });
    };
    show([&] { return tk::stack(tk::Alignment::topStart, {hosted(), tk::emptyBox()}); });
    auto* widget = findAll<Gtk::Label>(window).at(0);
    auto* parent = widget->get_parent();

    rebuild([&] { return tk::stack(tk::Alignment::topStart, {hosted(), tk::linearProgress()}); });
    rebuild([&] { return tk::stack(tk::Alignment::topStart, {hosted(), tk::emptyBox()}); });
    EXPECT_EQ(made, 1);
    EXPECT_EQ(findAll<Gtk::Label>(window).at(0), widget);
    EXPECT_EQ(widget->get_parent(), parent) << "the hosted widget was moved";

    // A different key at that place is a different widget.
    rebuild([&] {
        return tk::stack(tk::Alignment::topStart,
                         {tk::hostedWidget("other", [] { return std::make_unique<Gtk::Label>("other"); }),
                          tk::emptyBox()});
    });
    EXPECT_EQ(findAll<Gtk::Label>(window).at(0)->get_text().raw(), "other");
}

TEST_F(ScreenStep, StreamBuilderKeepsOneSubscriptionWhileItsParentRebuilds)
{
    tk::EventStream<int> stream;
    auto indicator = [&] {
        return tk::streamBuilder<int>(stream, [](const std::optional<int>& latest) {
            return latest == 1 ? tk::linearProgress() : tk::emptyBox();
        });
    };
    show([&] { return tk::stack(tk::Alignment::topStart, {tk::text("page"), indicator()}); });
    ASSERT_TRUE(stream.hasListener());
    for (int i = 0; i < 3; ++i)
        rebuild([&] { return tk::stack(tk::Alignment::topStart, {tk::text("page"), indicator()}); });
    EXPECT_TRUE(stream.hasListener()) << "a rebuild dropped or replaced the subscription";

    stream.emit(1);
    ASSERT_TRUE(runLoopUntil([&] { return !progressBars(window).empty(); }));
    auto* bar = progressBars(window).at(0);
    auto* page = findAll<Gtk::Label>(window).at(0);
    ASSERT_TRUE(runLoopUntil([&] { return bar->get_width() > 0; }));
    EXPECT_EQ(bar->get_width(), page->get_width()) << "the bar spans the bottom layer";
    stream.emit(0);
    ASSERT_TRUE(runLoopUntil([&] { return progressBars(window).empty(); }));
}

}  // namespace
