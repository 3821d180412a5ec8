#pragma once
// Files dropped on the page from another program (a file manager, the desktop): the program reads
// them and hands them to the page's drag events itself, since the engine gives the page none (see
// engine_quirks.h, deliverForeignFileDrops, for why and until when).
//
// Only a drop that another program started and that carries files is taken: never a drag that
// started in this program (the page's own, which a page can fill with any file: address it likes),
// and never one that a browser marks as made by a web page. Everything else (text, links, the
// page's own drags) stays the engine's. The page receives `dragenter`, `dragover`, `dragleave` and
// `drop` events on the element of the main frame under the pointer, dispatched from a script world
// of the program's, which the page's own script cannot change. While the files are dragged over
// the page it learns only how many there are and their types; their names and contents come with
// the `drop`, and only when the page's `dragover` at the drop point asked for it
// (preventDefault()), as in a browser. A page without a drop handler gets nothing, and nothing
// navigates to a dropped file. A frame inside the page is not handed the files (the events go to
// the frame's element in the main frame). Addresses in the drop that are no file of this computer
// (a remote location) come as the drop's "text/uri-list".

#include "browser/page_notice.h"
#include "browser/webkit/dropped_files.h"
#include "toolkit/gobject_ref.h"
#include "toolkit/pending.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <string>
#include <vector>

namespace tavimor::browser::webkit {

class ForeignFileDrops : public tk::AsyncOwner {
public:
    // Takes drops on `view` as above. `notify` shows a row in the strip under the page, for files
    // that were dropped but not handed over.
    ForeignFileDrops(WebKitWebView* view, std::function<void(const PageNotice&)> notify);
    ~ForeignFileDrops();
    ForeignFileDrops(const ForeignFileDrops&) = delete;
    ForeignFileDrops& operator=(const ForeignFileDrops&) = delete;

    // Whether the engine's own drop handling was found and drops are taken.
    bool installed() const { return engineAccept_ != 0; }

private:
    bool accept(GdkDrop* drop);
    void moved(GdkDrop* drop, double x, double y);
    void left(GdkDrop* drop);
    bool dropped(GdkDrop* drop, double x, double y);
    // The engine's drop target's answer to `drop`: no for the drops taken here, its own otherwise.
    bool engineAccepts(GdkDrop* drop);

    // What the dragged files are, for the page while they are over it.
    tk::Pending<void> learnTypes(tk::GRef<GdkDrop> drop);
    tk::Pending<void> deliver(tk::GRef<GdkDrop> drop, double x, double y);
    // What the drop's file list names: this computer's files by path, and any other addresses
    // (a remote location) as a URI list.
    struct DraggedItems {
        std::vector<std::string> paths;
        std::string otherAddresses;
    };
    tk::Pending<DraggedItems> readItems(GdkDrop* drop);
    // Runs the page's side for `kind` ("over", "leave" or "drop") with `files` and the URI list
    // `addresses`; resolves to whether the page wanted the drop.
    tk::Pending<bool> callPage(const char* kind, double x, double y, GVariant* files, const std::string& addresses);
    void tellPageOver();

    WebKitWebView* view_;
    std::function<void(const PageNotice&)> notify_;
    tk::GRef<GtkDropTargetAsync> engineTarget_;
    // The engine's own accept handler, blocked but while engineAccepts() asks it.
    gulong engineAccept_ = 0;
    tk::GRef<GtkDropTargetAsync> target_;
    std::vector<tk::ScopedSignal> signals_;
    tk::GRef<GCancellable> cancellable_;

    // The foreign drop over the page now, its files' types once known, and where it is.
    tk::GRef<GdkDrop> hovering_;
    bool typesKnown_ = false;
    std::vector<std::string> types_;
    std::string addresses_;
    double x_ = 0;
    double y_ = 0;
};

}  // namespace tavimor::browser::webkit
