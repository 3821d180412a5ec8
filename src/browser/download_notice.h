#pragma once
// The strip under the page that shows the browser's downloads: one row for each, with its
// progress while it runs, then "Saved report.pdf" with Open and Show in folder, or why it failed.
// It sits below the page rather than over it, so it never hides what the page shows; each row can
// be dismissed, and a saved file's row goes by itself after a while.

#include "browser/download_status.h"
#include "toolkit/scoped_timer.h"

#include <gtkmm/box.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace tavimor::browser {

class DownloadNotice : public Gtk::Box {
public:
    // How long the row of a saved file stays; a failure stays until it is dismissed.
    static constexpr std::chrono::seconds kSavedRowLifetime{30};

    DownloadNotice();
    ~DownloadNotice() override;

    void update(const DownloadStatus& status);
    std::size_t rows() const { return rows_.size(); }

private:
    class Row;
    void dismiss(std::uint64_t id);

    std::map<std::uint64_t, std::unique_ptr<Row>> rows_;
    // Dismissed while running: its progress is not shown again, but how it ended is.
    std::set<std::uint64_t> dismissed_;
    // Rows dismissed from their own button's handler, freed on the next loop turn.
    std::vector<std::unique_ptr<Row>> leaving_;
    tk::ScopedTimer freeLeaving_;
};

}  // namespace tavimor::browser
