// The step from screen descriptions to GTK widgets, in a real window: what is kept, what is
// replaced, and what a rebuild must never make twice.

#include "support/loop.h"
#include "support/test_window.h"
#include "toolkit/screen_gtk.h"

#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>

namespace tk = tavimor::tk;
using namespace tavimor::testing;

namespace {

template <class T>
void collect(Gtk::Widget& widget, std::vector<T*>& found)
{
    if (auto* match = dynamic_cast<T*>(&widget))
        found.push_back(match);
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling())
        collect(*child, found);
}
template <class T>
std::vector<T*> findAll(Gtk::Widget& root)
{
    std::vector<T*> found;
    collect(root, found);
    return found;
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
    ASSERT_EQ(findAll<Gtk::ProgressBar>(window).size(), 1u);
    EXPECT_TRUE(findAll<Gtk::ProgressBar>(window)[0]->get_mapped());

    // A hidden bar is no bar at all: nothing is left to animate.
    rebuild([] { return tk::center(tk::emptyBox()); });
    EXPECT_TRUE(findAll<Gtk::ProgressBar>(window).empty());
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
    ASSERT_TRUE(runLoopUntil([&] { return !findAll<Gtk::ProgressBar>(window).empty(); }));
    auto* bar = findAll<Gtk::ProgressBar>(window).at(0);
    auto* page = findAll<Gtk::Label>(window).at(0);
    ASSERT_TRUE(runLoopUntil([&] { return bar->get_width() > 0; }));
    EXPECT_EQ(bar->get_width(), page->get_width()) << "the bar spans the bottom layer";
    stream.emit(0);
    ASSERT_TRUE(runLoopUntil([&] { return findAll<Gtk::ProgressBar>(window).empty(); }));
}

}  // namespace
