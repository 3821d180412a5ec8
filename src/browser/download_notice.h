#pragma once
// The strip under the page: one row for each download, with its progress and Cancel while it
// runs, then "Saved report.pdf" with Open and Show in folder, "Cancelled report.pdf", or why it
// failed; and a row for each thing the page tried that was stopped (a window, with "Open here";
// links to other programs) and each hand-off no program took. It sits below the page rather than
// over it, so it never hides what the page shows, and its height is bounded: beyond a few rows it
// scrolls, so that no number of rows grows the window. Each row can be dismissed, and a saved
// file's row goes by itself after a while.

#include "browser/download_status.h"
#include "browser/page_notice.h"
#include "toolkit/pending.h"
#include "toolkit/scoped_timer.h"

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tavimor::browser {

class DownloadNotice : public Gtk::Box, public tk::AsyncOwner {
public:
    // How long the row of a saved file stays; a failure stays until it is dismissed.
    static constexpr std::chrono::seconds kSavedRowLifetime{30};
    // The most the rows take before they scroll: about four of them.
    static constexpr int kMostHeight = 160;

    // `cancel` stops a running download; `openHere` loads a notice's address in the window.
    DownloadNotice(std::function<void(std::uint64_t id)> cancel = {},
                   std::function<void(const std::string& address)> openHere = {});
    ~DownloadNotice() override;

    void update(const DownloadStatus& status);
    void note(const PageNotice& notice);
    std::size_t rows() const { return rows_.size(); }

private:
    class Row;
    void dismiss(const std::string& key);
    Row& rowFor(const std::string& key);
    tk::Pending<void> openSaved(std::filesystem::path file);
    tk::Pending<void> showSaved(std::filesystem::path file);

    std::function<void(std::uint64_t)> cancel_;
    std::function<void(const std::string&)> openHere_;
    Gtk::ScrolledWindow scroller_;
    Gtk::Box list_{Gtk::Orientation::VERTICAL};
    std::map<std::string, std::unique_ptr<Row>> rows_;
    // Dismissed while running: its progress is not shown again, but how it ended is.
    std::set<std::string> dismissed_;
    // Rows dismissed from their own button's handler, freed on the next loop turn.
    std::vector<std::unique_ptr<Row>> leaving_;
    tk::ScopedTimer freeLeaving_;
};

}  // namespace tavimor::browser
