#include "browser/download_notice.h"

#include "browser/desktop_handoff.h"

#include <gtk/gtk.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>

namespace tavimor::browser {

class DownloadNotice::Row : public Gtk::Box {
public:
    Row(DownloadNotice& owner, std::uint64_t id) : Gtk::Box(Gtk::Orientation::HORIZONTAL, 12), owner_(owner), id_(id)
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
        open_.set_label("Open");
        showInFolder_.set_label("Show in folder");
        dismiss_.set_icon_name("window-close-symbolic");
        dismiss_.set_tooltip_text("Dismiss");
        // An icon has no name a screen reader could say: the button is named, and the progress
        // bar is named by the row's text.
        gtk_accessible_update_property(GTK_ACCESSIBLE(dismiss_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Dismiss", -1);
        gtk_accessible_update_relation(GTK_ACCESSIBLE(progress_.gobj()), GTK_ACCESSIBLE_RELATION_LABELLED_BY,
                                       GTK_ACCESSIBLE(label_.gobj()), nullptr, -1);
        dismiss_.set_has_frame(false);
        for (Gtk::Widget* child : std::initializer_list<Gtk::Widget*>{&label_, &progress_, &open_, &showInFolder_, &dismiss_})
            append(*child);
        open_.set_visible(false);
        showInFolder_.set_visible(false);
        open_.signal_clicked().connect([this] { openFileInDesktop(file_); });
        showInFolder_.signal_clicked().connect([this] { showFileInFolder(file_); });
        dismiss_.signal_clicked().connect([this] { owner_.dismiss(id_); });
    }

    void present(const DownloadStatus& status)
    {
        switch (status.state) {
        case DownloadStatus::State::running:
            label_.set_text("Downloading " + status.name);
            if (status.progress >= 0)
                progress_.set_fraction(status.progress);
            else
                progress_.pulse();
            break;
        case DownloadStatus::State::saved:
            file_ = status.file;
            label_.set_text("Saved " + status.name);
            progress_.set_visible(false);
            open_.set_visible(true);
            showInFolder_.set_visible(true);
            closing_.start(kSavedRowLifetime, [this] { owner_.dismiss(id_); });
            break;
        case DownloadStatus::State::failed:
            label_.set_text(status.name + " was not saved: " + status.reason);
            label_.add_css_class("error");
            progress_.set_visible(false);
            break;
        }
    }

private:
    DownloadNotice& owner_;
    std::uint64_t id_;
    std::filesystem::path file_;
    Gtk::Label label_;
    Gtk::ProgressBar progress_;
    Gtk::Button open_;
    Gtk::Button showInFolder_;
    Gtk::Button dismiss_;
    tk::ScopedTimer closing_;
};

DownloadNotice::DownloadNotice() : Gtk::Box(Gtk::Orientation::VERTICAL)
{
    add_css_class("downloads");
    set_visible(false);
}

DownloadNotice::~DownloadNotice()
{
    for (auto& [id, row] : rows_)
        remove(*row);
}

void DownloadNotice::update(const DownloadStatus& status)
{
    auto it = rows_.find(status.id);
    if (it == rows_.end()) {
        if (status.state == DownloadStatus::State::running && dismissed_.contains(status.id))
            return;
        it = rows_.emplace(status.id, std::make_unique<Row>(*this, status.id)).first;
        append(*it->second);
    }
    it->second->present(status);
    set_visible(true);
}

void DownloadNotice::dismiss(std::uint64_t id)
{
    auto it = rows_.find(id);
    if (it == rows_.end())
        return;
    // Not destroyed inside its own button's handler: removed now, freed on the next turn.
    dismissed_.insert(id);
    auto row = std::move(it->second);
    rows_.erase(it);
    remove(*row);
    leaving_.push_back(std::move(row));
    freeLeaving_.start(std::chrono::milliseconds(0), [this] { leaving_.clear(); });
    set_visible(!rows_.empty());
}

}  // namespace tavimor::browser
