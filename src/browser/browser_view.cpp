#include "browser/browser_view.h"

#include <gtk/gtk.h>
#include <gtkmm/button.h>
#include <gtkmm/shortcutaction.h>
#include <gtkmm/shortcut.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/shortcuttrigger.h>

namespace tavimor::browser {

namespace {

FindEntry* makeFindEntry()
{
#if GTKMM_CHECK_VERSION(4, 14, 0)
    return Gtk::make_managed<FindEntry>();
#else
    // Made by GTK itself, not as a gtkmm-derived type: gtkmm 4.8's derived search entry takes no
    // typed text (its editable interface does not reach the entry's text).
    return Gtk::manage(Glib::wrap(GTK_SEARCH_ENTRY(gtk_search_entry_new())));
#endif
}

}  // namespace

BrowserView::BrowserView(BrowserController& controller, PermissionHandler onPermissionRequested,
                         PermissionWithdrawalHandler onPermissionsWithdrawn)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      controller_(controller),
      findEntry_(makeFindEntry()),
      downloadNotice_([this](std::uint64_t id) { controller_.cancelDownload(id); },
                      [this](const std::string& address) {
                          // The page's leave question, if it has one, comes first, as for any load.
                          (void)controller_.loadUrl(address);
                      })
{
    set_hexpand(true);
    set_vexpand(true);

    // Not set_placeholder_text(): in gtkmm 4.8 that calls the GtkEntry function, and a GTK 4
    // search entry is no GtkEntry.
    findEntry_->set_property("placeholder-text", Glib::ustring("Find in page"));
    findEntry_->set_hexpand(true);
    // A placeholder is not read out as the entry's name; the close button's icon has no name at
    // all, so the bar has a named one of its own in place of the search bar's.
    gtk_accessible_update_property(GTK_ACCESSIBLE(findEntry_->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Find in page",
                                   -1);
    auto* findRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    findRow->append(*findEntry_);
    auto* closeFind = Gtk::make_managed<Gtk::Button>();
    closeFind->set_icon_name("window-close-symbolic");
    closeFind->set_has_frame(false);
    closeFind->set_tooltip_text("Close the find bar");
    gtk_accessible_update_property(GTK_ACCESSIBLE(closeFind->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   "Close the find bar", -1);
    closeFind->signal_clicked().connect([this] { closeFindBar(); });
    findRow->append(*closeFind);
    findBar_.set_child(*findRow);
    findBar_.connect_entry(*findEntry_);
    append(findBar_);
    findEntry_->signal_search_changed().connect([this] { onFindTextChanged(); });
    findEntry_->signal_activate().connect([this] { controller_.findNext(); });
    findEntry_->signal_next_match().connect([this] { controller_.findNext(); });
    findEntry_->signal_previous_match().connect([this] { controller_.findPrevious(); });
    findBar_.property_search_mode_enabled().signal_changed().connect([this] {
        if (findBar_.get_search_mode())
            return;
        // Closed by Escape, its close button or closeFindBar(): the highlights go, and the keys
        // go back to the page.
        controller_.finishFind();
        findEntry_->remove_css_class("error");
        controller_.surface().grab_focus();
    });

    auto& surface = controller_.surface();
    surface.set_hexpand(true);
    surface.set_vexpand(true);
    append(surface);
    append(downloadNotice_);
    downloads_ = controller_.downloads().listen([this](const DownloadStatus& status) { downloadNotice_.update(status); });
    notices_ = controller_.notices().listen([this](const PageNotice& notice) { downloadNotice_.note(notice); });
    addShortcuts();
    controller_.setPermissionHandler(std::move(onPermissionRequested));
    controller_.setPermissionWithdrawalHandler(std::move(onPermissionsWithdrawn));
}

BrowserView::~BrowserView()
{
    downloads_.cancel();
    notices_.cancel();
    controller_.setPermissionHandler({});
    controller_.setPermissionWithdrawalHandler({});
    controller_.finishFind();
    if (auto& surface = controller_.surface(); surface.get_parent() == this)
        remove(surface);
}

void BrowserView::addShortcuts()
{
    // On the view, in the capture phase: the keys reach the view before the engine's widget or
    // the find entry take them, so they work wherever the focus is inside the view.
    auto shortcuts = Gtk::ShortcutController::create();
    shortcuts->set_scope(Gtk::ShortcutScope::LOCAL);
    shortcuts->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    auto add = [&](const char* triggers, std::function<bool()> action) {
        shortcuts->add_shortcut(Gtk::Shortcut::create(
            Gtk::ShortcutTrigger::parse_string(triggers),
            Gtk::CallbackAction::create([action](Gtk::Widget&, const Glib::VariantBase&) { return action(); })));
    };
    auto does = [](auto f) {
        return std::function<bool()>([f] {
            f();
            return true;
        });
    };
    add("F5|<Control>r", does([this] { controller_.reload(); }));
    add("<Shift>F5|<Control><Shift>r|<Control>F5", does([this] { controller_.reloadBypassingCache(); }));
    add("<Alt>Left|Back", does([this] { controller_.goBack(); }));
    add("<Alt>Right|Forward", does([this] { controller_.goForward(); }));
    add("<Control>plus|<Control>equal|<Control>KP_Add", does([this] { controller_.zoomIn(); }));
    add("<Control>minus|<Control>KP_Subtract", does([this] { controller_.zoomOut(); }));
    add("<Control>0|<Control>KP_0", does([this] { controller_.resetZoom(); }));
    add("<Control>p", does([this] { controller_.print(); }));
    add("<Control>f", does([this] { openFindBar(); }));
    // Escape belongs to the page unless the find bar is open.
    add("Escape", [this] {
        if (!isFindBarOpen())
            return false;
        closeFindBar();
        return true;
    });
    add_controller(shortcuts);
}

void BrowserView::openFindBar()
{
    findBar_.set_search_mode(true);
    findEntry_->grab_focus();
    findEntry_->select_region(0, -1);
}

void BrowserView::closeFindBar()
{
    findBar_.set_search_mode(false);
}

bool BrowserView::isFindBarOpen() const
{
    return findBar_.get_search_mode();
}

void BrowserView::onFindTextChanged()
{
    const std::string text = findEntry_->get_text();
    findEntry_->remove_css_class("error");
    if (text.empty()) {
        controller_.finishFind();
        return;
    }
    controller_.find(text, [this](unsigned matches) {
        if (matches == 0)
            findEntry_->add_css_class("error");
        else
            findEntry_->remove_css_class("error");
    });
}

}  // namespace tavimor::browser
