#include "toolkit/screen_gtk.h"

#include "toolkit/gobject_ref.h"
#include "toolkit/pending.h"

#include <gdkmm/display.h>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/settings.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>
#include <pangomm/attrlist.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace tavimor::tk {

namespace detail {

namespace {

constexpr int kAppBarHeight = 56;

std::string cssColor(Color color)
{
    const unsigned a = (color.argb >> 24) & 0xFF, r = (color.argb >> 16) & 0xFF, g = (color.argb >> 8) & 0xFF,
                   b = color.argb & 0xFF;
    char text[48];
    std::snprintf(text, sizeof text, "rgba(%u,%u,%u,%.3f)", r, g, b, a / 255.0);
    return text;
}

// Text on the primary colour: white on dark shades, black on light ones.
std::string cssOnColor(Color color)
{
    const double r = ((color.argb >> 16) & 0xFF) / 255.0, g = ((color.argb >> 8) & 0xFF) / 255.0,
                 b = (color.argb & 0xFF) / 255.0;
    return 0.299 * r + 0.587 * g + 0.114 * b > 0.7 ? "black" : "white";
}

std::string themeCss(const Theme& theme)
{
    const std::string primary = cssColor(theme.primary);
    return ".tk-app-bar { background-color: " + primary +
           "; min-height: 56px;"
           " box-shadow: 0 2px 4px -1px rgba(0,0,0,0.2), 0 4px 5px 0 rgba(0,0,0,0.14),"
           " 0 1px 10px 0 rgba(0,0,0,0.12); }\n"
           ".tk-app-bar-title { color: " +
           cssOnColor(theme.primary) +
           "; font-size: 20px; font-weight: 500; }\n"
           ".tk-linear-progress { min-height: 4px; color: " + primary + "; }\n";
}

// One style sheet for the whole display, from the outermost root's theme.
void applyTheme(const Theme& theme)
{
    static Glib::RefPtr<Gtk::CssProvider> provider;
    static std::optional<Theme> applied;
    auto display = Gdk::Display::get_default();
    if (!display || applied == theme)
        return;
    if (!provider) {
        provider = Gtk::CssProvider::create();
        Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    provider->load_from_data(themeCss(theme));
    if (auto settings = Gtk::Settings::get_default())
        settings->property_gtk_application_prefer_dark_theme() = theme.brightness == Theme::Brightness::dark;
    applied = theme;
}

// The name the desktop shows for the application. GLib accepts it once per process.
void applyApplicationTitle(const std::string& title)
{
    static bool set = false;
    if (title.empty() || set)
        return;
    g_set_application_name(title.c_str());
    set = true;
}

// The layout direction of the locale the root resolves to: its first supported locale, whatever
// the system's language, so a right-to-left system language does not mirror an English screen.
Gtk::TextDirection directionOf(const std::vector<Locale>& locales)
{
    static const std::set<std::string> rightToLeft{"ar", "dv", "fa", "he", "ku", "ps", "ur", "yi"};
    if (locales.empty())
        return Gtk::TextDirection::NONE;
    return rightToLeft.count(locales.front().language) ? Gtk::TextDirection::RTL : Gtk::TextDirection::LTR;
}

// Size of `child` along `orientation` when it is not stretched: its natural size, never below its
// minimum, never above `available` unless the minimum demands it.
int unstretchedSize(Gtk::Widget& child, Gtk::Orientation orientation, int forSize, int available)
{
    int minimum = 0, natural = 0, minimumBaseline = -1, naturalBaseline = -1;
    child.measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
    return std::max(minimum, std::min(natural, available));
}

// Where a child of natural size goes inside `width` x `height`, unless it expands (then it spans).
Gdk::Rectangle placeChild(Gtk::Widget& child, Alignment alignment, int width, int height, bool rightToLeft)
{
    const int w = child.compute_expand(Gtk::Orientation::HORIZONTAL)
                      ? width
                      : unstretchedSize(child, Gtk::Orientation::HORIZONTAL, -1, width);
    const int h = child.compute_expand(Gtk::Orientation::VERTICAL)
                      ? height
                      : unstretchedSize(child, Gtk::Orientation::VERTICAL, w, height);
    if (alignment == Alignment::center)
        return Gdk::Rectangle((width - w) / 2, (height - h) / 2, w, h);
    return Gdk::Rectangle(rightToLeft ? width - w : 0, 0, w, h);
}

}  // namespace

// A container of one child. With `fill` the child takes the whole Bin; otherwise the child spans
// the axes along which it expands and has its natural size, aligned, along the others.
class Bin : public Gtk::Widget {
public:
    explicit Bin(std::optional<Alignment> alignment = std::nullopt)
        : Glib::ObjectBase("TavimorBin"), alignment_(alignment)
    {
        signal_map().connect([this] { watchForFirstPaint(); });
        signal_unmap().connect([this] { firstPaint_.disconnect(); });
    }
    ~Bin() override { setChild(nullptr); }

    // Runs `callback` (from the loop) once a frame has been painted with this Bin on screen; at
    // once if that has happened already.
    void whenShown(std::function<void()> callback)
    {
        if (shown_)
            return postToLoop(std::move(callback));
        waitingForShown_.push_back(std::move(callback));
    }

    // The Bin does not own the child; it only holds it in place.
    void setChild(Gtk::Widget* child)
    {
        if (child == child_)
            return;
        if (child_)
            child_->unparent();
        child_ = child;
        if (child_)
            child_->set_parent(*this);
        queue_resize();
    }
    Gtk::Widget* child() const { return child_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override
    {
        return child_ ? child_->get_request_mode() : Gtk::SizeRequestMode::CONSTANT_SIZE;
    }

    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override
    {
        minimum = natural = 0;
        minimumBaseline = naturalBaseline = -1;
        if (child_ && child_->should_layout())
            child_->measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
    }

    void size_allocate_vfunc(int width, int height, int /*baseline*/) override
    {
        if (!child_ || !child_->should_layout())
            return;
        const Gdk::Rectangle area =
            alignment_ ? placeChild(*child_, *alignment_, width, height,
                                    get_direction() == Gtk::TextDirection::RTL)
                       : Gdk::Rectangle(0, 0, width, height);
        child_->size_allocate(area, -1);
    }

    // Expands when its child does, so that expanding content deep inside still claims its space.
    void compute_expand_vfunc(bool& hexpand, bool& vexpand) override
    {
        hexpand = child_ && child_->compute_expand(Gtk::Orientation::HORIZONTAL);
        vexpand = child_ && child_->compute_expand(Gtk::Orientation::VERTICAL);
    }

private:
    void watchForFirstPaint()
    {
        GdkFrameClock* clock = shown_ ? nullptr : gtk_widget_get_frame_clock(GTK_WIDGET(gobj()));
        if (!clock)
            return;
        firstPaint_ = tk::ScopedSignal(
            clock, g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](Bin* self) { self->painted(); }), this));
    }
    void painted()
    {
        shown_ = true;
        firstPaint_.disconnect();
        for (auto& callback : std::exchange(waitingForShown_, {}))
            postToLoop(std::move(callback));
    }

    std::optional<Alignment> alignment_;
    Gtk::Widget* child_ = nullptr;
    bool shown_ = false;
    std::vector<std::function<void()>> waitingForShown_;
    tk::ScopedSignal firstPaint_;
};

// What was built for one node: its widget (fixed for the mount's life) and the mounts below it.
class Mount {
public:
    explicit Mount(NodePtr node) : node_(std::move(node)) {}
    virtual ~Mount() = default;
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    virtual Gtk::Widget& widget() = 0;
    const NodePtr& node() const { return node_; }

    // `next` takes the same place as the present node (same kind, same key).
    void update(NodePtr next)
    {
        auto previous = std::exchange(node_, std::move(next));
        apply(*previous);
    }

    // Builds the element again (stateless and stateful elements only).
    virtual void rebuild() {}

protected:
    // Brings the widgets in line with node_.
    virtual void apply(const Node& previous) = 0;
    template <class T>
    const T& current() const
    {
        return static_cast<const T&>(*node_);
    }

    NodePtr node_;
};

namespace {

std::unique_ptr<Mount> createMount(const NodePtr& node);

// One child position of a container.
class ChildSlot {
public:
    // Puts `next` into the container in place of `previous` (nullptr for a new position).
    using Place = std::function<void(Gtk::Widget* previous, Gtk::Widget& next)>;

    void reconcile(const NodePtr& next, const Place& place)
    {
        if (!next)
            throw std::logic_error("a screen description has an empty child");
        if (mount_ && mount_->node() == next)
            return;  // the very same description: nothing below it can have changed
        if (mount_ && mount_->node()->sameSlotAs(*next)) {
            mount_->update(next);
            return;
        }
        auto fresh = createMount(next);
        place(mount_ ? &mount_->widget() : nullptr, fresh->widget());
        // The old widgets are out of the container now; only then are they destroyed.
        mount_ = std::move(fresh);
    }

    Gtk::Widget* widget() const { return mount_ ? &mount_->widget() : nullptr; }
    Mount* mount() const { return mount_.get(); }
    void reset() { mount_.reset(); }

private:
    std::unique_ptr<Mount> mount_;
};

class BinMount : public Mount {
public:
    BinMount(NodePtr node, std::optional<Alignment> alignment)
        : Mount(std::move(node)), bin_(std::make_unique<Bin>(alignment))
    {
    }
    ~BinMount() override { clearChild(); }
    Gtk::Widget& widget() override { return *bin_; }

protected:
    void setChild(const NodePtr& child)
    {
        child_.reconcile(child, [this](Gtk::Widget*, Gtk::Widget& next) { bin_->setChild(&next); });
    }
    // Takes the child's widgets out, then destroys them: for mounts whose own members must outlive
    // the widgets below (a state that owns what those widgets show).
    void clearChild()
    {
        bin_->setChild(nullptr);
        child_.reset();
    }

    std::unique_ptr<Bin> bin_;
    ChildSlot child_;
};

class AppRootMount final : public BinMount, public NavigationRoot {
public:
    explicit AppRootMount(NodePtr node) : BinMount(std::move(node), std::nullopt)
    {
        mapped_ = bin_->signal_map().connect([this] { attachToKey(); });
        unmapped_ = bin_->signal_unmap().connect([this] { detachFromKey(); });
        applySettings();
    }
    ~AppRootMount() override
    {
        mapped_.disconnect();
        unmapped_.disconnect();
        detachFromKey();
    }

    Gtk::Window& window() override
    {
        auto* window = dynamic_cast<Gtk::Window*>(bin_->get_root());
        if (!window)
            throw std::logic_error("navigation root is not in a window");
        return *window;
    }

protected:
    void apply(const Node&) override
    {
        if (attachedKey_ != current<AppRoot>().settings.navigatorKey)
            detachFromKey();
        applySettings();
    }

private:
    void applySettings()
    {
        const auto& root = current<AppRoot>();
        if (root.settings.theme)
            applyTheme(*root.settings.theme);
        applyApplicationTitle(root.settings.title);
        bin_->set_direction(directionOf(root.settings.supportedLocales));
        setChild(root.home);
        if (bin_->get_mapped())
            attachToKey();
    }

    // The root is on screen while it is mapped inside a window.
    void attachToKey()
    {
        auto* key = current<AppRoot>().settings.navigatorKey;
        if (!key || !dynamic_cast<Gtk::Window*>(bin_->get_root()))
            return;
        key->attach(this);
        attachedKey_ = key;
    }
    void detachFromKey()
    {
        if (attachedKey_ && attachedKey_->currentRoot() == this)
            attachedKey_->attach(nullptr);
        attachedKey_ = nullptr;
    }

    NavigatorKey* attachedKey_ = nullptr;
    sigc::connection mapped_;
    sigc::connection unmapped_;
};

// The app bar lies over the top of the body, so that its shadow falls on the body.
class PageFrameMount final : public Mount {
public:
    explicit PageFrameMount(NodePtr node)
        : Mount(std::move(node)), overlay_(std::make_unique<Gtk::Overlay>()), body_(std::make_unique<Bin>())
    {
        body_->set_margin_top(kAppBarHeight);
        overlay_->set_child(*body_);
        auto* appBar = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
        appBar->add_css_class(css::appBar);
        appBar->set_size_request(-1, kAppBarHeight);
        appBar->set_valign(Gtk::Align::START);
        title_ = Gtk::make_managed<Gtk::Label>();
        title_->add_css_class(css::appBarTitle);
        title_->set_halign(Gtk::Align::START);
        title_->set_valign(Gtk::Align::CENTER);
        title_->set_margin_start(16);
        title_->set_margin_end(16);
        title_->set_ellipsize(Pango::EllipsizeMode::END);
        appBar->append(*title_);
        overlay_->add_overlay(*appBar);
        apply(*node_);
    }
    ~PageFrameMount() override
    {
        body_->setChild(nullptr);
        bodySlot_.reset();
        overlay_->unset_child();
    }
    Gtk::Widget& widget() override { return *overlay_; }

protected:
    void apply(const Node&) override
    {
        const auto& frame = current<PageFrame>();
        title_->set_text(frame.appBarTitle);
        bodySlot_.reconcile(frame.body, [this](Gtk::Widget*, Gtk::Widget& next) { body_->setChild(&next); });
    }

private:
    std::unique_ptr<Gtk::Overlay> overlay_;
    std::unique_ptr<Bin> body_;
    Gtk::Label* title_ = nullptr;
    ChildSlot bodySlot_;
};

class CenterMount final : public BinMount {
public:
    explicit CenterMount(NodePtr node) : BinMount(std::move(node), Alignment::center)
    {
        bin_->set_hexpand(true);
        bin_->set_vexpand(true);
        apply(*node_);
    }

protected:
    void apply(const Node&) override { setChild(current<Center>().child); }
};

class TextMount final : public Mount {
public:
    explicit TextMount(NodePtr node) : Mount(std::move(node)) { apply(*node_); }
    Gtk::Widget& widget() override { return label_; }

protected:
    void apply(const Node&) override
    {
        const auto& text = current<Text>();
        label_.set_text(text.text);
        Pango::AttrList attributes;
        if (text.style.fontSize) {
            auto size = Pango::Attribute::create_attr_size_absolute(
                static_cast<int>(*text.style.fontSize * PANGO_SCALE + 0.5));
            attributes.insert(size);
        }
        if (text.style.fontWeight) {
            auto weight = Pango::Attribute::create_attr_weight(static_cast<Pango::Weight>(*text.style.fontWeight));
            attributes.insert(weight);
        }
        label_.set_attributes(attributes);
    }

private:
    Gtk::Label label_;
};

class ColumnMount final : public Mount {
public:
    explicit ColumnMount(NodePtr node) : Mount(std::move(node)), box_(Gtk::Orientation::VERTICAL) { apply(*node_); }
    ~ColumnMount() override
    {
        for (auto& slot : slots_)
            if (auto* widget = slot.widget())
                box_.remove(*widget);
    }
    Gtk::Widget& widget() override { return box_; }

protected:
    void apply(const Node&) override
    {
        const auto& children = current<Column>().children;
        while (slots_.size() > children.size()) {
            box_.remove(*slots_.back().widget());
            slots_.pop_back();
        }
        slots_.resize(children.size());
        for (std::size_t i = 0; i < children.size(); ++i) {
            slots_[i].reconcile(children[i], [this](Gtk::Widget* previous, Gtk::Widget& next) {
                if (previous) {
                    box_.insert_child_after(next, *previous);
                    box_.remove(*previous);
                } else {
                    box_.append(next);
                }
            });
        }
    }

private:
    Gtk::Box box_;
    std::vector<ChildSlot> slots_;
};

class ExpandedMount final : public BinMount {
public:
    explicit ExpandedMount(NodePtr node) : BinMount(std::move(node), std::nullopt)
    {
        bin_->set_vexpand(true);
        apply(*node_);
    }

protected:
    void apply(const Node&) override { setChild(current<Expanded>().child); }
};

class CardMount final : public BinMount {
public:
    explicit CardMount(NodePtr node) : BinMount(std::move(node), std::nullopt), style_(Gtk::CssProvider::create())
    {
        bin_->add_css_class(css::card);
        bin_->get_style_context()->add_provider(style_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        apply(*node_);
    }

protected:
    void apply(const Node&) override
    {
        const auto& card = current<Card>();
        const double e = card.style.elevation;
        const std::string shadow =
            e <= 0 ? std::string("none")
                   : "0 " + std::to_string(e) + "px " + std::to_string(2 * e) + "px rgba(0,0,0,0.25)";
        style_->load_from_data(".tk-card { margin: 4px; border-radius: 4px; background-color: " +
                               cssColor(card.style.color) + "; box-shadow: " + shadow + "; }");
        // GTK clips to the rounded border box and smooths the corners; a separate layer is what
        // its renderer does for a clip anyway.
        bin_->set_overflow(card.style.clip == Clip::none ? Gtk::Overflow::VISIBLE : Gtk::Overflow::HIDDEN);
        setChild(card.child);
    }

private:
    Glib::RefPtr<Gtk::CssProvider> style_;
};

// Expands as its bottom layer does: the layers above only lie on top of it.
class StackOverlay final : public Gtk::Overlay {
protected:
    void compute_expand_vfunc(bool& hexpand, bool& vexpand) override
    {
        auto* bottom = get_child();
        hexpand = bottom && bottom->compute_expand(Gtk::Orientation::HORIZONTAL);
        vexpand = bottom && bottom->compute_expand(Gtk::Orientation::VERTICAL);
    }
};

class StackMount final : public Mount {
public:
    explicit StackMount(NodePtr node) : Mount(std::move(node))
    {
        // Layers are placed when the stack is laid out, so that a layer whose content changed by
        // itself (a progress bar appearing) is placed by what it is now.
        overlay_.signal_get_child_position().connect(
            [this](Gtk::Widget* layer, Gdk::Rectangle& area) {
                area = placeChild(*layer, current<Stack>().alignment, overlay_.get_width(), overlay_.get_height(),
                                  overlay_.get_direction() == Gtk::TextDirection::RTL);
                return true;
            },
            false);
        apply(*node_);
    }
    ~StackMount() override
    {
        for (std::size_t i = 1; i < layers_.size(); ++i)
            overlay_.remove_overlay(*layers_[i].widget());
        overlay_.unset_child();
    }
    Gtk::Widget& widget() override { return overlay_; }

protected:
    void apply(const Node&) override
    {
        const auto& children = current<Stack>().children;
        while (layers_.size() > children.size()) {
            if (layers_.size() == 1)
                overlay_.unset_child();
            else
                overlay_.remove_overlay(*layers_.back().widget());
            layers_.pop_back();
        }
        layers_.resize(children.size());
        for (std::size_t i = 0; i < children.size(); ++i) {
            layers_[i].reconcile(children[i], [this, i](Gtk::Widget* previous, Gtk::Widget& next) {
                if (i == 0) {
                    overlay_.set_child(next);
                    return;
                }
                if (previous)
                    overlay_.remove_overlay(*previous);
                overlay_.add_overlay(next);
                // Keep the layer order: the layers above this one go back on top.
                for (std::size_t j = i + 1; j < layers_.size(); ++j) {
                    if (auto* above = layers_[j].widget()) {
                        overlay_.remove_overlay(*above);
                        overlay_.add_overlay(*above);
                    }
                }
            });
        }
    }

private:
    StackOverlay overlay_;
    std::vector<ChildSlot> layers_;
};

// An indeterminate progress bar: a block in the theme's primary colour (the CSS `color`) slides
// across a pale track of the same colour. GTK's own ProgressBar::pulse() starts an animation on the
// frame clock, so the window is redrawn at the display's frame rate, web view included; without a
// GPU that costs half a core in the software renderer. This bar instead steps a few times a
// second from a timer that runs only while it is mapped, and each step only redraws the bar: its
// size never changes, so nothing is laid out again.
class IndeterminateBar final : public Gtk::Widget {
public:
    IndeterminateBar() : Glib::ObjectBase("TavimorIndeterminateBar")
    {
        add_css_class(css::linearProgress);
        set_hexpand(true);
        set_valign(Gtk::Align::START);
        // It lies over the page's top edge: clicks there belong to the page.
        set_can_target(false);
        property_accessible_role() = Gtk::Accessible::Role::PROGRESS_BAR;
    }
    ~IndeterminateBar() override { step_.disconnect(); }

protected:
    void on_map() override
    {
        Gtk::Widget::on_map();
        step_ = Glib::signal_timeout().connect(
            [this] {
                position_ = (position_ + 1) % kStepsPerSweep;
                queue_draw();
                return true;
            },
            kStepInterval);
    }
    void on_unmap() override
    {
        step_.disconnect();
        Gtk::Widget::on_unmap();
    }

    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override
    {
        const double width = get_width(), height = get_height();
        if (width <= 0 || height <= 0)
            return;
        Gdk::RGBA color = get_style_context()->get_color();
        Gdk::RGBA track = color;
        track.set_alpha(color.get_alpha() * kTrackOpacity);
        const graphene_rect_t whole = GRAPHENE_RECT_INIT(0.0f, 0.0f, float(width), float(height));
        snapshot->append_color(track, &whole);
        // The block enters at one edge and leaves at the other, in the reading direction.
        const double block = width * kBlockFraction;
        double start = -block + (width + block) * (position_ + 0.5) / kStepsPerSweep;
        if (get_direction() == Gtk::TextDirection::RTL)
            start = width - start - block;
        const double left = std::max(0.0, start), right = std::min(width, start + block);
        if (right <= left)
            return;
        const graphene_rect_t moving = GRAPHENE_RECT_INIT(float(left), 0.0f, float(right - left), float(height));
        snapshot->append_color(color, &moving);
    }

private:
    static constexpr unsigned kStepInterval = 150;  // ms: smooth enough for a hint, cheap enough to ignore
    static constexpr int kStepsPerSweep = 12;
    static constexpr double kBlockFraction = 0.3;
    static constexpr double kTrackOpacity = 0.24;

    int position_ = 0;
    sigc::connection step_;
};

// Steps only while on screen: a hidden bar costs nothing.
class LinearProgressMount final : public Mount {
public:
    explicit LinearProgressMount(NodePtr node) : Mount(std::move(node)) {}
    Gtk::Widget& widget() override { return bar_; }

protected:
    void apply(const Node&) override {}

private:
    IndeterminateBar bar_;
};

class EmptyBoxMount final : public Mount {
public:
    explicit EmptyBoxMount(NodePtr node) : Mount(std::move(node))
    {
        box_.add_css_class(css::emptyBox);
        box_.set_can_target(false);
    }
    Gtk::Widget& widget() override { return box_; }

protected:
    void apply(const Node&) override {}

private:
    Gtk::Box box_;
};

class HostedWidgetMount final : public Mount {
public:
    explicit HostedWidgetMount(NodePtr node) : Mount(std::move(node)), widget_(current<HostedWidget>().create())
    {
        if (!widget_)
            throw std::logic_error("a hosted widget's factory made no widget");
    }
    Gtk::Widget& widget() override { return *widget_; }

protected:
    // The widget made first stays: later descriptions of the same position reuse it.
    void apply(const Node&) override {}

private:
    std::unique_ptr<Gtk::Widget> widget_;
};

class StatelessMount final : public BinMount {
public:
    explicit StatelessMount(NodePtr node) : BinMount(std::move(node), std::nullopt) { rebuild(); }
    void rebuild() override { setChild(current<StatelessElement>().build()); }

protected:
    void apply(const Node&) override { rebuild(); }
};

class StatefulMount final : public BinMount {
public:
    explicit StatefulMount(NodePtr node) : BinMount(std::move(node), std::nullopt)
    {
        slot_ = std::make_unique<StateSlot>(std::dynamic_pointer_cast<const StatefulElement>(node_),
                                            [this] { scheduleRebuild(); });
        rebuild();
    }
    ~StatefulMount() override
    {
        // The widgets below may show what the state owns: they go first.
        clearChild();
        slot_.reset();
    }

    void rebuild() override
    {
        rebuildPosted_ = false;
        setChild(slot_->build());
    }

protected:
    void apply(const Node&) override
    {
        slot_->update(std::dynamic_pointer_cast<const StatefulElement>(node_));
        rebuild();
    }

private:
    // Several requests before the loop comes round make one rebuild. A rebuild waits until what
    // the element shows now has been painted once: whatever the first build shows is what the
    // first frame shows, however quickly the state changes.
    void scheduleRebuild()
    {
        if (rebuildPosted_)
            return;
        rebuildPosted_ = true;
        bin_->whenShown([alive = std::weak_ptr<StatefulMount*>(self_)] {
            if (auto self = alive.lock(); self && (*self)->rebuildPosted_)
                (*self)->rebuild();
        });
    }

    std::unique_ptr<StateSlot> slot_;
    bool rebuildPosted_ = false;
    std::shared_ptr<StatefulMount*> self_ = std::make_shared<StatefulMount*>(this);
};

std::unique_ptr<Mount> createMount(const NodePtr& node)
{
    if (as<AppRoot>(node))
        return std::make_unique<AppRootMount>(node);
    if (as<PageFrame>(node))
        return std::make_unique<PageFrameMount>(node);
    if (as<Center>(node))
        return std::make_unique<CenterMount>(node);
    if (as<Text>(node))
        return std::make_unique<TextMount>(node);
    if (as<Column>(node))
        return std::make_unique<ColumnMount>(node);
    if (as<Expanded>(node))
        return std::make_unique<ExpandedMount>(node);
    if (as<Card>(node))
        return std::make_unique<CardMount>(node);
    if (as<Stack>(node))
        return std::make_unique<StackMount>(node);
    if (as<LinearProgress>(node))
        return std::make_unique<LinearProgressMount>(node);
    if (as<EmptyBox>(node))
        return std::make_unique<EmptyBoxMount>(node);
    if (as<HostedWidget>(node))
        return std::make_unique<HostedWidgetMount>(node);
    if (as<StatefulElement>(node))
        return std::make_unique<StatefulMount>(node);
    if (as<StatelessElement>(node))
        return std::make_unique<StatelessMount>(node);
    throw std::logic_error(std::string("no widget for screen node ") + typeid(*node).name());
}

}  // namespace

}  // namespace detail

ScreenHost::ScreenHost(NodePtr root)
    : bin_(std::make_unique<detail::Bin>()), mount_(detail::createMount(root))
{
    bin_->setChild(&mount_->widget());
}

ScreenHost::~ScreenHost()
{
    if (auto* parent = bin_->get_parent()) {
        if (auto* window = dynamic_cast<Gtk::Window*>(parent); window && window->get_child() == bin_.get())
            window->unset_child();
        else
            bin_->unparent();
    }
    bin_->setChild(nullptr);
    mount_.reset();
}

Gtk::Widget& ScreenHost::widget() { return *bin_; }

void ScreenHost::rebuildRoot() { mount_->rebuild(); }

}  // namespace tavimor::tk
