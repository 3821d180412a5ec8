/*
 * The strip under the page that lists downloads and page notices, one Row per key in rows_.
 * update() keys a download by its id, and note() by the notice's own key; both go through
 * rowFor(), which makes the row on first use and shows the strip. Dismissing moves the row from
 * rows_ into leaving_, which a zero-delay timer frees, and records the key in dismissed_. Later
 * running updates then stay away, but a final state or a new notice under that key shows again.
 * The strip hides whenever rows_ is empty.
 */
#include "browser/download_notice.h"

#include "browser/desktop_handoff.h"

#include <gtk/gtk.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>

namespace tavimor::browser {

namespace {

// Id 7 gives "download:7", so each download keeps one row across its status updates.
std::string downloadKey(std::uint64_t id)
{
    return "download:" + std::to_string(id);
}

}  // namespace

class DownloadNotice::Row : public Gtk::Box {
public:
    Row(DownloadNotice& owner, std::string key) : Gtk::Box(Gtk::Orientation::HORIZONTAL, 12), owner_(owner), key_(std::move(key))
    {
        add_css_class("download");
        set_margin_start(12);
        set_margin_end(6);
        set_margin_top(4);
        set_margin_bottom(4);
        label_.set_xalign(0.0f);
        label_.set_hexpand(true);
        label_.set_ellipsize(Pango::EllipsizeMode::MIDDLE);
        progress_.set_valign(Gtk::Align::CENTER);
        progress_.set_size_request(160, -1);
        cancel_.set_label("Cancel");
        open_.set_label("Open");
        showInFolder_.set_label("Show in folder");
        openHere_.set_label("Open here");
        dismiss_.set_icon_name("window-close-symbolic");
        dismiss_.set_tooltip_text("Dismiss");
        // An icon has no name a screen reader could say: the button is named, and the progress
        // bar is named by the row's text.
        gtk_accessible_update_property(GTK_ACCESSIBLE(dismiss_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Dismiss", -1);
        gtk_accessible_update_relation(GTK_ACCESSIBLE(progress_.gobj()), GTK_ACCESSIBLE_RELATION_LABELLED_BY,
                                       GTK_ACCESSIBLE(label_.gobj()), nullptr, -1);
        dismiss_.set_has_frame(false);
        for (Gtk::Widget* child : std::initializer_list<Gtk::Widget*>{&label_, &progress_, &cancel_, &open_,
                                                                      &showInFolder_, &openHere_, &dismiss_})
            append(*child);
        // Only the label and the dismiss button show at first; present() shows the rest for the
        // state it is given.
        for (Gtk::Widget* button : std::initializer_list<Gtk::Widget*>{&progress_, &cancel_, &open_, &showInFolder_, &openHere_})
            button->set_visible(false);
        // cancel_ may be an empty function, since the owner's constructor takes whatever it is
        // given.
        cancel_.signal_clicked().connect([this] {
            if (owner_.cancel_)
                owner_.cancel_(downloadId_);
        });
        // The outcome is not awaited here; openSaved() itself adds a notice when no program opens
        // the file.
        open_.signal_clicked().connect([this] { (void)owner_.openSaved(file_); });
        showInFolder_.signal_clicked().connect([this] { (void)owner_.showSaved(file_); });
        openHere_.signal_clicked().connect([this] {
            // Copied: the row goes with the dismissal.
            const std::string address = openHereAddress_;
            DownloadNotice& owner = owner_;
            owner.dismiss(key_);
            if (owner.openHere_)
                owner.openHere_(address);
        });
        dismiss_.signal_clicked().connect([this] { owner_.dismiss(key_); });
    }

    // Records the id so Cancel reaches this download. A known progress fills the bar (0.4 fills
    // 40%), and a negative one only pulses it, for a size the engine does not know.
    void present(const DownloadStatus& status)
    {
        downloadId_ = status.id;
        switch (status.state) {
        case DownloadStatus::State::running:
            label_.set_text("Downloading " + status.name);
            progress_.set_visible(true);
            cancel_.set_visible(true);
            if (status.progress >= 0)
                progress_.set_fraction(status.progress);
            else
                progress_.pulse();
            break;
        case DownloadStatus::State::saved:
            file_ = status.file;
            label_.set_text("Saved " + status.name);
            ended();
            open_.set_visible(true);
            showInFolder_.set_visible(true);
            // A saved row goes by itself after kSavedRowLifetime, through the same dismiss() as
            // its close button.
            closing_.start(kSavedRowLifetime, [this] { owner_.dismiss(key_); });
            break;
        case DownloadStatus::State::cancelled:
            label_.set_text("Cancelled " + status.name);
            ended();
            break;
        case DownloadStatus::State::failed:
            label_.set_text(status.name + " was not saved: " + status.reason);
            label_.add_css_class("error");
            ended();
            break;
        }
    }

    // A notice takes over the row under its key, replacing its text; Open here shows only when the
    // notice carries an address.
    void present(const PageNotice& notice)
    {
        label_.set_text(notice.text);
        openHereAddress_ = notice.openHere;
        openHere_.set_visible(!notice.openHere.empty());
    }

private:
    // Only the running parts hide; the label and the dismiss button stay until the row is
    // dismissed.
    void ended()
    {
        progress_.set_visible(false);
        cancel_.set_visible(false);
    }

    DownloadNotice& owner_;
    std::string key_;
    // Stays 0 on a notice row, whose Cancel button never shows.
    std::uint64_t downloadId_ = 0;
    std::filesystem::path file_;
    std::string openHereAddress_;
    Gtk::Label label_;
    Gtk::ProgressBar progress_;
    Gtk::Button cancel_;
    Gtk::Button open_;
    Gtk::Button showInFolder_;
    Gtk::Button openHere_;
    Gtk::Button dismiss_;
    tk::ScopedTimer closing_;
};

DownloadNotice::DownloadNotice(std::function<void(std::uint64_t)> cancel, std::function<void(const std::string&)> openHere)
    : Gtk::Box(Gtk::Orientation::VERTICAL), cancel_(std::move(cancel)), openHere_(std::move(openHere))
{
    add_css_class("downloads");
    // The rows' own height up to the bound, then a scroll bar: the strip asks the window for no
    // more than the bound, however many rows there are.
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_propagate_natural_height(true);
    scroller_.set_max_content_height(kMostHeight);
    scroller_.set_child(list_);
    // The rows' buttons take the keyboard; the scrolled pane itself is no stop of its own, and a
    // screen reader hears what it and its scroll bars are.
    scroller_.set_focusable(false);
    gtk_accessible_update_property(GTK_ACCESSIBLE(scroller_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   "Downloads and notices", -1);
    // Either scroll bar may be absent, hence the check before naming it.
    for (GtkWidget* bar : {gtk_scrolled_window_get_vscrollbar(scroller_.gobj()),
                           gtk_scrolled_window_get_hscrollbar(scroller_.gobj())})
        if (bar)
            gtk_accessible_update_property(GTK_ACCESSIBLE(bar), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                           "Scroll the downloads and notices", -1);
    append(scroller_);
    // Hidden until rowFor() gives it its first row.
    set_visible(false);
}

DownloadNotice::~DownloadNotice()
{
    // Runs before the members are destroyed, so each row leaves list_ before rows_ frees it.
    for (auto& [key, row] : rows_)
        list_.remove(*row);
}

DownloadNotice::Row& DownloadNotice::rowFor(const std::string& key)
{
    auto it = rows_.find(key);
    if (it == rows_.end()) {
        it = rows_.emplace(key, std::make_unique<Row>(*this, key)).first;
        // New rows go to the bottom, so rows stand in the order their keys first came.
        list_.append(*it->second);
    }
    set_visible(true);
    return *it->second;
}

void DownloadNotice::update(const DownloadStatus& status)
{
    const std::string key = downloadKey(status.id);
    // After the user dismisses download 7 while it runs, its progress updates stop here. Its
    // saved, cancelled or failed status still makes a row, so the outcome is shown.
    if (status.state == DownloadStatus::State::running && dismissed_.contains(key) && !rows_.contains(key))
        return;
    rowFor(key).present(status);
}

void DownloadNotice::note(const PageNotice& notice)
{
    // The key is forgotten as dismissed, so the same notice raised again shows anew.
    dismissed_.erase(notice.key);
    rowFor(notice.key).present(notice);
}

void DownloadNotice::dismiss(const std::string& key)
{
    auto it = rows_.find(key);
    if (it == rows_.end())
        return;
    // Not destroyed inside its own button's handler: removed now, freed on the next turn.
    dismissed_.insert(key);
    auto row = std::move(it->second);
    rows_.erase(it);
    list_.remove(*row);
    leaving_.push_back(std::move(row));
    // One clear frees every row waiting in leaving_, however many dismissals came before it.
    freeLeaving_.start(std::chrono::milliseconds(0), [this] { leaving_.clear(); });
    // The strip hides with its last row.
    set_visible(!rows_.empty());
}

tk::Pending<void> DownloadNotice::openSaved(std::filesystem::path file)
{
    const bool opened = co_await openFileInDesktop(file);
    if (!opened)
        note({"no-program:open", "No program on this computer opens " + file.filename().string(), {}});
}

tk::Pending<void> DownloadNotice::showSaved(std::filesystem::path file)
{
    const bool shown = co_await showFileInFolder(file);
    if (!shown)
        note({"no-program:folder", "No file manager on this computer shows the folder " + file.parent_path().string(), {}});
}

}  // namespace tavimor::browser
