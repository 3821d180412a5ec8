#pragma once
// Screen descriptions: what a build returns. A description is an immutable tree of nodes; it holds
// no widgets. The GTK step (toolkit/screen_gtk.h) turns a description into widgets and, on the next
// build, updates those widgets in place wherever the new description matches the old one.
//
// Stateful elements keep their state in a separate object (ElementState) that is created once,
// when the element first appears at its position, and kept across rebuilds for as long as the
// element at that position has the same type and key. A state asks for a rebuild of its own part
// of the screen with requestRebuild(); nothing else changes what is on screen.

#include "toolkit/event_stream.h"
#include "toolkit/navigator.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace Gtk {
class Widget;
}

namespace tavimor::tk {

class Node;
using NodePtr = std::shared_ptr<const Node>;

class Node {
public:
    explicit Node(std::string key = {}) : key_(std::move(key)) {}
    virtual ~Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    const std::string& key() const { return key_; }

    // Whatever was built for this node can take `next` in place: same kind of node, same key.
    bool sameSlotAs(const Node& next) const { return typeid(*this) == typeid(next) && key_ == next.key_; }

private:
    std::string key_;
};

// The node of `node` as a `T`, or nullptr: for code (and tests) that reads descriptions.
template <class T>
const T* as(const NodePtr& node)
{
    return dynamic_cast<const T*>(node.get());
}

// ---- Values used in descriptions -------------------------------------------------------------

// A 32-bit ARGB colour, alpha in the top byte.
struct Color {
    std::uint32_t argb = 0;
    static constexpr Color transparent() { return {0}; }
    bool operator==(const Color&) const = default;
};

struct Locale {
    std::string language;
    std::string country;
    bool operator==(const Locale&) const = default;
};

struct Theme {
    enum class Brightness { light, dark };
    Brightness brightness = Brightness::light;
    Color primary;
    bool operator==(const Theme&) const = default;
};

// The standard blue primary colour family, by its main shade.
inline constexpr Color kStandardBlue{0xFF2196F3};

enum class Alignment { topStart, center };

// How a card clips its content. The anti-aliased forms smooth the rounded corners.
enum class Clip { none, hardEdge, antiAlias, antiAliasWithSaveLayer };

// ---- Layout and content nodes ------------------------------------------------------------------

// An application root. The outermost one sets the program-wide presentation (title, theme,
// locales); a nested one with a navigator key is a navigation root that dialogs can find.
struct AppRootSettings {
    std::string title;
    std::optional<Theme> theme;
    std::vector<Locale> supportedLocales;
    NavigatorKey* navigatorKey = nullptr;
};

class AppRoot final : public Node {
public:
    AppRoot(AppRootSettings settings, NodePtr home) : settings(std::move(settings)), home(std::move(home)) {}
    const AppRootSettings settings;
    const NodePtr home;
};

// A page frame: an app bar with a plain-text title above a body.
class PageFrame final : public Node {
public:
    PageFrame(std::string appBarTitle, NodePtr body) : appBarTitle(std::move(appBarTitle)), body(std::move(body)) {}
    const std::string appBarTitle;
    const NodePtr body;
};

// Centres its child in the space it is given; a child that expands along an axis fills it instead.
class Center final : public Node {
public:
    explicit Center(NodePtr child) : child(std::move(child)) {}
    const NodePtr child;
};

struct TextStyle {
    // Unset values are inherited from the surroundings.
    std::optional<double> fontSize;  // logical pixels
    std::optional<int> fontWeight;   // 100 (thin) to 900 (heaviest)
    bool operator==(const TextStyle&) const = default;
};

class Text final : public Node {
public:
    Text(std::string text, TextStyle style) : text(std::move(text)), style(style) {}
    const std::string text;
    const TextStyle style;
};

// A vertical run of children; an Expanded child takes all the space the others leave.
class Column final : public Node {
public:
    explicit Column(std::vector<NodePtr> children) : children(std::move(children)) {}
    const std::vector<NodePtr> children;
};

class Expanded final : public Node {
public:
    explicit Expanded(NodePtr child) : child(std::move(child)) {}
    const NodePtr child;
};

struct CardStyle {
    Color color;
    double elevation = 1.0;
    Clip clip = Clip::none;
    bool operator==(const CardStyle&) const = default;
};

class Card final : public Node {
public:
    Card(CardStyle style, NodePtr child) : style(style), child(std::move(child)) {}
    const CardStyle style;
    const NodePtr child;
};

// Layers, the first at the bottom. The first layer sets the stack's size; the others are aligned
// within it (a layer that expands along an axis spans it).
class Stack final : public Node {
public:
    Stack(Alignment alignment, std::vector<NodePtr> children)
        : alignment(alignment), children(std::move(children))
    {
    }
    const Alignment alignment;
    const std::vector<NodePtr> children;
};

// An indeterminate linear progress bar spanning the width it is given.
class LinearProgress final : public Node {};

// An empty box of no size.
class EmptyBox final : public Node {};

// A widget made once, the first time this node appears at its position, and kept (never made
// again, never moved to another parent) for as long as the position keeps a HostedWidget with
// the same key.
class HostedWidget final : public Node {
public:
    using Factory = std::function<std::unique_ptr<Gtk::Widget>()>;
    HostedWidget(std::string key, Factory create) : Node(std::move(key)), create(std::move(create)) {}
    const Factory create;
};

// ---- Elements -----------------------------------------------------------------------------

// An element without state: its description is a function of the element alone.
class StatelessElement : public Node {
public:
    using Node::Node;
    virtual NodePtr build() const = 0;
};

class ElementState;

class StatefulElement : public Node {
public:
    using Node::Node;
    virtual std::unique_ptr<ElementState> createState() const = 0;
};

class ElementState {
public:
    ElementState() = default;
    ElementState(const ElementState&) = delete;
    ElementState& operator=(const ElementState&) = delete;
    virtual ~ElementState() = default;

    // Called once, when the state is inserted, before its first build.
    virtual void initState() {}
    // Called when a rebuild above hands this state a new element of the same type and key.
    virtual void didUpdateElement(const StatefulElement& /*previous*/) {}
    // The description of this element for the present state. No side effects.
    virtual NodePtr build() = 0;

    // Whether the state is still on screen (in the built tree).
    bool mounted() const { return static_cast<bool>(rebuildRequested_); }

protected:
    // Asks for one rebuild of this element's part of the screen. Ignored once unmounted.
    void requestRebuild()
    {
        if (rebuildRequested_)
            rebuildRequested_();
    }
    const StatefulElement& element() const { return *element_; }

private:
    friend class StateSlot;
    std::shared_ptr<const StatefulElement> element_;
    std::function<void()> rebuildRequested_;
};

template <class E>
class StateOf : public ElementState {
protected:
    const E& element() const { return static_cast<const E&>(ElementState::element()); }
};

// The life of one state object at one position: created from the element, initialised, handed
// newer elements, and finally taken off screen. The GTK step holds one per stateful element; a
// test can hold one directly to drive a state without a display.
class StateSlot {
public:
    // Creates the state and calls initState. `onRebuildRequested` runs for each requestRebuild
    // while the slot holds the state.
    StateSlot(std::shared_ptr<const StatefulElement> element, std::function<void()> onRebuildRequested);
    ~StateSlot();
    StateSlot(const StateSlot&) = delete;
    StateSlot& operator=(const StateSlot&) = delete;

    const std::shared_ptr<const StatefulElement>& element() const { return element_; }
    void update(std::shared_ptr<const StatefulElement> next);
    NodePtr build() { return state_->build(); }

    // Shared so that whoever still runs on behalf of the state may keep it alive after it left the
    // screen; it then reports mounted() == false.
    const std::shared_ptr<ElementState>& state() const { return state_; }

private:
    std::shared_ptr<const StatefulElement> element_;
    std::shared_ptr<ElementState> state_;
};

// Rebuilds itself from an event stream: the builder gets the latest event (none before the first).
// Its state holds one subscription to the stream for as long as it is on screen, however often
// the element is rebuilt.
template <class T>
class StreamBuilder final : public StatefulElement {
public:
    using Builder = std::function<NodePtr(const std::optional<T>& latest)>;
    StreamBuilder(EventStream<T>& stream, Builder builder) : stream(stream), builder(std::move(builder)) {}

    EventStream<T>& stream;
    const Builder builder;

    std::unique_ptr<ElementState> createState() const override { return std::make_unique<State>(); }

private:
    class State final : public StateOf<StreamBuilder> {
    public:
        void initState() override { subscribe(); }
        void didUpdateElement(const StatefulElement& previous) override
        {
            if (&static_cast<const StreamBuilder&>(previous).stream != &this->element().stream) {
                latest_.reset();
                subscribe();
            }
        }
        NodePtr build() override { return this->element().builder(latest_); }

    private:
        void subscribe()
        {
            subscription_ = this->element().stream.listen([this](const T& event) {
                latest_ = event;
                this->requestRebuild();
            });
        }
        std::optional<T> latest_;
        Subscription subscription_;
    };
};

// ---- Shorthands for builds --------------------------------------------------------------------

inline NodePtr appRoot(AppRootSettings settings, NodePtr home)
{
    return std::make_shared<AppRoot>(std::move(settings), std::move(home));
}
inline NodePtr pageFrame(std::string appBarTitle, NodePtr body)
{
    return std::make_shared<PageFrame>(std::move(appBarTitle), std::move(body));
}
inline NodePtr center(NodePtr child) { return std::make_shared<Center>(std::move(child)); }
inline NodePtr text(std::string text, TextStyle style = {}) { return std::make_shared<Text>(std::move(text), style); }
inline NodePtr column(std::vector<NodePtr> children) { return std::make_shared<Column>(std::move(children)); }
inline NodePtr expanded(NodePtr child) { return std::make_shared<Expanded>(std::move(child)); }
inline NodePtr card(CardStyle style, NodePtr child) { return std::make_shared<Card>(style, std::move(child)); }
inline NodePtr stack(Alignment alignment, std::vector<NodePtr> children)
{
    return std::make_shared<Stack>(alignment, std::move(children));
}
inline NodePtr linearProgress() { return std::make_shared<LinearProgress>(); }
inline NodePtr emptyBox() { return std::make_shared<EmptyBox>(); }
inline NodePtr hostedWidget(std::string key, HostedWidget::Factory create)
{
    return std::make_shared<HostedWidget>(std::move(key), std::move(create));
}
template <class T>
NodePtr streamBuilder(EventStream<T>& stream, typename StreamBuilder<T>::Builder builder)
{
    return std::make_shared<StreamBuilder<T>>(stream, std::move(builder));
}

}  // namespace tavimor::tk
