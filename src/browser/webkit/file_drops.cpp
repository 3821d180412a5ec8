#include "browser/webkit/file_drops.h"

#include "browser/webkit/page_scripts.h"

#include <array>
#include <memory>
#include <string_view>
#include <utility>

namespace tavimor::browser::webkit {

namespace {

struct GFree {
    void operator()(gchar* text) const { g_free(text); }
};
using GChars = std::unique_ptr<gchar, GFree>;

// The script world the page's side runs in: its own globals (DataTransfer, File, DragEvent, the
// DOM's prototypes), which the page's script cannot replace or watch.
constexpr const char* kWorld = "tavimor-file-drops";

// The page's side of a drop. Arguments: kind ("over", "leave" or "drop"), x and y (the pointer in
// the viewport's CSS pixels), files ({"0": {type} ...} while dragging; with name, data (base64) and
// modified for the drop), addresses (a URI list, or ""). Returns whether the page wanted the drop.
// It follows a browser's order: dragenter on the element newly under the pointer, dragleave on the
// one it left, dragover; at the drop a last dragover, and the drop only when that was cancelled.
constexpr std::string_view kPageSide = R"js(
const state = globalThis.fileDropState ??= {over: null};
const decode = text => {
    if (typeof Uint8Array.fromBase64 === 'function')
        return Uint8Array.fromBase64(text);
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i)
        bytes[i] = binary.charCodeAt(i);
    return bytes;
};
const transfer = withContents => {
    const data = new DataTransfer();
    for (const file of Object.values(files)) {
        data.items.add(withContents
            ? new File([decode(file.data)], file.name, {type: file.type, lastModified: file.modified})
            : new File([], '', {type: file.type}));
    }
    if (addresses)
        data.setData('text/uri-list', addresses);
    return data;
};
const hovering = transfer(false);
const fire = (type, target, data) => !target.dispatchEvent(new DragEvent(type, {
    bubbles: true, composed: true, cancelable: type !== 'dragleave', clientX: x, clientY: y, dataTransfer: data}));
const leave = () => {
    if (state.over && state.over.isConnected)
        fire('dragleave', state.over, hovering);
    state.over = null;
};
if (kind === 'leave') {
    leave();
    return false;
}
const target = document.elementFromPoint(x, y) ?? document.documentElement;
if (!target)
    return false;
if (target !== state.over) {
    fire('dragenter', target, hovering);
    leave();
    state.over = target;
}
const wanted = fire('dragover', target, hovering);
if (kind !== 'drop')
    return wanted;
if (!wanted) {
    leave();
    return false;
}
state.over = null;
fire('drop', target, transfer(true));
return true;
)js";

// Types a browser puts on a drag that a web page made, whose file: addresses the page chose.
constexpr std::array kMadeByPage{"text/html", "_NETSCAPE_URL", "text/x-moz-url", "chromium/x-renderer-taint",
                                 "org.webkitgtk.WebKit.custom-pasteboard-data"};

bool isForeignFileDrop(GdkDrop* drop)
{
    // A drag of this program (the page's own, or one of our window's) has its GdkDrag here.
    if (gdk_drop_get_drag(drop))
        return false;
    GdkContentFormats* formats = gdk_drop_get_formats(drop);
    if (!gdk_content_formats_contain_gtype(formats, GDK_TYPE_FILE_LIST))
        return false;
    for (const char* type : kMadeByPage)
        if (gdk_content_formats_contain_mime_type(formats, type))
            return false;
    return true;
}

GVariant* typesArgument(const std::vector<std::string>& types)
{
    GVariantBuilder files;
    g_variant_builder_init(&files, G_VARIANT_TYPE_VARDICT);
    for (std::size_t i = 0; i < types.size(); ++i) {
        GVariantBuilder file;
        g_variant_builder_init(&file, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&file, "{sv}", "type", g_variant_new_string(types[i].c_str()));
        g_variant_builder_add(&files, "{sv}", std::to_string(i).c_str(), g_variant_builder_end(&file));
    }
    return g_variant_builder_end(&files);
}

GVariant* filesArgument(std::vector<DroppedFile>& dropped)
{
    GVariantBuilder files;
    g_variant_builder_init(&files, G_VARIANT_TYPE_VARDICT);
    for (std::size_t i = 0; i < dropped.size(); ++i) {
        GVariantBuilder file;
        g_variant_builder_init(&file, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&file, "{sv}", "name", g_variant_new_string(dropped[i].name.c_str()));
        g_variant_builder_add(&file, "{sv}", "type", g_variant_new_string(dropped[i].type.c_str()));
        g_variant_builder_add(&file, "{sv}", "modified", g_variant_new_double(dropped[i].modified));
        g_variant_builder_add(&file, "{sv}", "data", g_variant_new_string(dropped[i].base64.c_str()));
        // The text is in the variant now; the copy here goes at once.
        std::string().swap(dropped[i].base64);
        g_variant_builder_add(&files, "{sv}", std::to_string(i).c_str(), g_variant_builder_end(&file));
    }
    return g_variant_builder_end(&files);
}

}  // namespace

// Types held across a wait of deliver(): with linkage, as a coroutine's frame needs.
namespace file_drop_detail {

// One drop's answer to the program it came from, given exactly once: refused unless finish() said
// otherwise.
class DropAnswer {
public:
    explicit DropAnswer(tk::GRef<GdkDrop> drop) : drop_(std::move(drop)) {}
    DropAnswer(const DropAnswer&) = delete;
    DropAnswer& operator=(const DropAnswer&) = delete;
    ~DropAnswer() { finish(static_cast<GdkDragAction>(0)); }
    void finish(GdkDragAction action)
    {
        if (auto drop = std::exchange(drop_, {}))
            gdk_drop_finish(drop.get(), action);
    }

private:
    tk::GRef<GdkDrop> drop_;
};

struct ReadFiles {
    std::vector<std::string> paths;
    DropContents operator()() const { return readDroppedFiles(paths); }
};

}  // namespace file_drop_detail

ForeignFileDrops::ForeignFileDrops(WebKitWebView* view, std::function<void(const PageNotice&)> notify)
    : view_(view), notify_(std::move(notify)), cancellable_(tk::GRef<GCancellable>::adopt(g_cancellable_new()))
{
    GtkWidget* widget = GTK_WIDGET(view);
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        auto controller = tk::GRef<GObject>::adopt(static_cast<GObject*>(g_list_model_get_item(controllers, i)));
        if (GTK_IS_DROP_TARGET_ASYNC(controller.get()))
            engineTarget_ = tk::GRef<GtkDropTargetAsync>::retain(GTK_DROP_TARGET_ASYNC(controller.get()));
    }
    g_object_unref(controllers);
    if (!engineTarget_)
        return;
    const guint acceptSignal = g_signal_lookup("accept", GTK_TYPE_DROP_TARGET_ASYNC);
    engineAccept_ = g_signal_handler_find(engineTarget_.get(), G_SIGNAL_MATCH_ID, acceptSignal, 0, nullptr, nullptr,
                                          nullptr);
    if (!engineAccept_)
        return;

    // The engine's accept handler runs only through ours, which keeps the drops taken here from
    // it, whichever of the two drop targets GTK asks first.
    g_signal_handler_block(engineTarget_.get(), engineAccept_);
    signals_.emplace_back(engineTarget_.get(),
                          g_signal_connect(engineTarget_.get(), "accept",
                                           G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop* drop, gpointer self) -> gboolean {
                                               return static_cast<ForeignFileDrops*>(self)->engineAccepts(drop);
                                           }),
                                           this));

    target_ = tk::GRef<GtkDropTargetAsync>::adopt(
        gtk_drop_target_async_new(gdk_content_formats_new_for_gtype(GDK_TYPE_FILE_LIST), GDK_ACTION_COPY));
    auto connect = [this](const char* name, GCallback callback) {
        signals_.emplace_back(target_.get(), g_signal_connect(target_.get(), name, callback, this));
    };
    connect("accept", G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop* drop, gpointer self) -> gboolean {
                return static_cast<ForeignFileDrops*>(self)->accept(drop);
            }));
    connect("drag-enter", G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop*, double, double, gpointer) -> GdkDragAction {
                // The position comes with the motion that follows.
                return GDK_ACTION_COPY;
            }));
    connect("drag-motion",
            G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop* drop, double x, double y, gpointer self) -> GdkDragAction {
                static_cast<ForeignFileDrops*>(self)->moved(drop, x, y);
                return GDK_ACTION_COPY;
            }));
    connect("drag-leave", G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop* drop, gpointer self) {
                static_cast<ForeignFileDrops*>(self)->left(drop);
            }));
    connect("drop", G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop* drop, double x, double y, gpointer self) -> gboolean {
                return static_cast<ForeignFileDrops*>(self)->dropped(drop, x, y);
            }));
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(g_object_ref(target_.get())));
}

ForeignFileDrops::~ForeignFileDrops()
{
    g_cancellable_cancel(cancellable_.get());
    signals_.clear();
    if (engineAccept_ && g_signal_handler_is_connected(engineTarget_.get(), engineAccept_))
        g_signal_handler_unblock(engineTarget_.get(), engineAccept_);
    if (target_ && gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(target_.get())) == GTK_WIDGET(view_))
        gtk_widget_remove_controller(GTK_WIDGET(view_), GTK_EVENT_CONTROLLER(target_.get()));
}

bool ForeignFileDrops::accept(GdkDrop* drop)
{
    if (!isForeignFileDrop(drop))
        return false;
    hovering_ = tk::GRef<GdkDrop>::retain(drop);
    typesKnown_ = false;
    types_.clear();
    addresses_.clear();
    (void)learnTypes(hovering_);
    return true;
}

bool ForeignFileDrops::engineAccepts(GdkDrop* drop)
{
    if (isForeignFileDrop(drop))
        return false;
    // Any other drop is the engine's own: its handler answers, as if ours were not there. (It is
    // the first handler connected, and the signal stops at the first answer.)
    g_signal_handler_unblock(engineTarget_.get(), engineAccept_);
    gboolean accepted = FALSE;
    g_signal_emit_by_name(engineTarget_.get(), "accept", drop, &accepted);
    g_signal_handler_block(engineTarget_.get(), engineAccept_);
    return accepted;
}

tk::Pending<ForeignFileDrops::DraggedItems> ForeignFileDrops::readItems(GdkDrop* drop)
{
    tk::Completer<DraggedItems> items;
    auto pending = items.pending();
    gdk_drop_read_value_async(
        drop, GDK_TYPE_FILE_LIST, G_PRIORITY_DEFAULT, cancellable_.get(),
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<tk::Completer<DraggedItems>> items(static_cast<tk::Completer<DraggedItems>*>(data));
            GError* error = nullptr;
            const GValue* value = gdk_drop_read_value_finish(GDK_DROP(source), result, &error);
            g_clear_error(&error);
            DraggedItems found;
            if (value && G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST))
                for (GSList* item = static_cast<GSList*>(g_value_get_boxed(value)); item; item = item->next) {
                    if (GChars path(g_file_get_path(G_FILE(item->data))); path) {
                        found.paths.emplace_back(path.get());
                    } else if (GChars address(g_file_get_uri(G_FILE(item->data))); address) {
                        found.otherAddresses += (found.otherAddresses.empty() ? "" : "\r\n");
                        found.otherAddresses += address.get();
                    }
                }
            items->complete(std::move(found));
        },
        new tk::Completer<DraggedItems>(items));
    return pending;
}

tk::Pending<void> ForeignFileDrops::learnTypes(tk::GRef<GdkDrop> drop)
{
    auto items = co_await readItems(drop.get());
    if (hovering_.get() != drop.get())
        co_return;
    types_.clear();
    for (const auto& path : items.paths)
        types_.push_back(guessMimeType(path, nullptr, 0));
    addresses_ = std::move(items.otherAddresses);
    typesKnown_ = true;
    tellPageOver();
}

void ForeignFileDrops::moved(GdkDrop* drop, double x, double y)
{
    if (drop != hovering_.get())
        return;
    x_ = x;
    y_ = y;
    tellPageOver();
}

void ForeignFileDrops::tellPageOver()
{
    if (typesKnown_ && (!types_.empty() || !addresses_.empty()))
        (void)callPage("over", x_, y_, typesArgument(types_), addresses_);
}

void ForeignFileDrops::left(GdkDrop* drop)
{
    if (drop != hovering_.get())
        return;
    if (typesKnown_ && (!types_.empty() || !addresses_.empty()))
        (void)callPage("leave", x_, y_, typesArgument(types_), addresses_);
    hovering_.reset();
    typesKnown_ = false;
}

bool ForeignFileDrops::dropped(GdkDrop* drop, double x, double y)
{
    if (drop != hovering_.get())
        return false;
    // The drop ends the hovering: the page's last events are the drop's, not a dragleave.
    hovering_.reset();
    typesKnown_ = false;
    (void)deliver(tk::GRef<GdkDrop>::retain(drop), x, y);
    return true;
}

tk::Pending<void> ForeignFileDrops::deliver(tk::GRef<GdkDrop> drop, double x, double y)
{
    file_drop_detail::DropAnswer answer(drop);
    auto items = co_await readItems(drop.get());
    // Started in a statement of its own: no temporary of the call lives across the wait.
    auto reading = tk::runOnWorkerThread(file_drop_detail::ReadFiles{std::move(items.paths)});
    auto contents = co_await reading;
    if (contents.tooLarge) {
        notify_({.key = "file-drop",
                 .text = "The dropped files are larger than 256 MB together and were not given to the page. "
                         "Choose them with the page's own button instead.",
                 .openHere = {}});
        co_return;
    }
    if (!contents.leftOut.empty()) {
        std::string names;
        for (const auto& name : contents.leftOut)
            names += (names.empty() ? "" : ", ") + name;
        notify_({.key = "file-drop",
                 .text = "Only files can be dropped on the page. Not given to the page: " + names,
                 .openHere = {}});
    }
    if (contents.files.empty() && items.otherAddresses.empty())
        co_return;
    const bool taken = co_await callPage("drop", x, y, filesArgument(contents.files), items.otherAddresses);
    answer.finish(taken ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0));
}

tk::Pending<bool> ForeignFileDrops::callPage(const char* kind, double x, double y, GVariant* files,
                                             const std::string& addresses)
{
    // The view's coordinates are the page's CSS pixels times its zoom.
    const double zoom = webkit_web_view_get_zoom_level(view_);
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "kind", g_variant_new_string(kind));
    g_variant_builder_add(&arguments, "{sv}", "x", g_variant_new_double(zoom > 0 ? x / zoom : x));
    g_variant_builder_add(&arguments, "{sv}", "y", g_variant_new_double(zoom > 0 ? y / zoom : y));
    g_variant_builder_add(&arguments, "{sv}", "files", files);
    g_variant_builder_add(&arguments, "{sv}", "addresses", g_variant_new_string(addresses.c_str()));
    // Held here whether or not the engine sinks the floating reference itself.
    GVariant* argumentValues = g_variant_ref_sink(g_variant_builder_end(&arguments));
    auto answer = scriptAnswer(view_, {.source = kPageSide, .world = kWorld, .arguments = argumentValues,
                                       .cancellable = cancellable_.get()});
    g_variant_unref(argumentValues);
    co_return (co_await std::move(answer)).value_or(false);
}

}  // namespace tavimor::browser::webkit
