#pragma once
// The widget that shows a controller's browser surface and fills the space it is given. It hands
// its permission handler, and the handler that is told of withdrawn requests, to the controller
// when it is first shown.
//
// It also gives the browser the keys of other browser windows, whichever of its parts has the
// focus: F5 / Ctrl+R reload, Ctrl+Shift+R reloads past the cache, Alt+Left / Alt+Right go back
// and forward, Ctrl+plus / Ctrl+minus / Ctrl+0 zoom, Ctrl+P prints, Ctrl+F opens a find bar above
// the page (Enter / Ctrl+G next match, Shift+Enter / Ctrl+Shift+G previous, Escape closes it).
// Everything else, the engine's context menu included, stays with the engine and the page.
//
// Under the page, the view shows the browser's downloads and what the page tried that was stopped
// (DownloadNotice).

#include "browser/browser_controller.h"
#include "browser/download_notice.h"

#include <gtkmm/box.h>
#include <gtkmm/version.h>
#include <gtkmm/searchbar.h>
#include <gtkmm/searchentry.h>
#if GTKMM_CHECK_VERSION(4, 14, 0)
#include <gtkmm/searchentry2.h>
#endif

namespace tavimor::browser {

// The find bar's entry. gtkmm 4.14 replaced Gtk::SearchEntry, whose wrapper no longer matches
// GTK's search entry there (wrapping one gives no object), with Gtk::SearchEntry2.
#if GTKMM_CHECK_VERSION(4, 14, 0)
using FindEntry = Gtk::SearchEntry2;
#else
using FindEntry = Gtk::SearchEntry;
#endif

class BrowserView : public Gtk::Box {
public:
    // The controller must be initialised and must outlive the view.
    BrowserView(BrowserController& controller, PermissionHandler onPermissionRequested = {},
                PermissionWithdrawalHandler onPermissionsWithdrawn = {});
    ~BrowserView() override;

    BrowserController& controller() const { return controller_; }

    // The find bar: shown with Ctrl+F, with the focus in its entry.
    void openFindBar();
    void closeFindBar();
    bool isFindBarOpen() const;
    FindEntry& findEntry() { return *findEntry_; }
    DownloadNotice& downloadNotice() { return downloadNotice_; }

private:
    void addShortcuts();
    void onFindTextChanged();

    BrowserController& controller_;
    Gtk::SearchBar findBar_;
    FindEntry* findEntry_;
    DownloadNotice downloadNotice_;
    tk::Subscription downloads_;
    tk::Subscription notices_;
};

}  // namespace tavimor::browser
