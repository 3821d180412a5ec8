#pragma once
// The strip under the browser that says what became of each download, as the GTK window's does in
// its simpler way: a line for each ("Downloading report.pdf (40%)", "Saved report (1).pdf",
// "Cancelled report.pdf", "report.pdf was not saved: the disk is full"), Cancel while any runs and
// Dismiss for the ended ones, on the row of the first download. A saved file's line goes by itself
// after a while; a failure stays until it is dismissed.
// The browser's notices (what the page tried that was stopped, hand-offs no program took) are lines
// of it too, each with its own Dismiss and, for a window the page tried to open, "Open here"; a
// notice with the key of one shown takes its line. It shows only while it has something to say,
// below the page rather than over it. It keeps a few lines, dropping the oldest the user no longer
// needs; running downloads and failures stay, and with more lines than it shows it scrolls past
// them (its scroll bar, the wheel) rather than take more of the page. A new line, a failure and a
// button that gets the focus are scrolled into view, and Tab moves between its buttons.

#include "browser/download_status.h"
#include "browser/page_notice.h"
#include "toolkit/scoped_timer.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavimor::windows {

inline constexpr wchar_t kDownloadStripClass[] = L"TavimorDownloadStrip";
inline constexpr int kDownloadCancelId = 1;
inline constexpr int kDownloadDismissId = 2;
inline constexpr wchar_t kOpenHereText[] = L"Open here";
inline constexpr wchar_t kDismissText[] = L"Dismiss";

// The line for a download's latest report.
std::string downloadLine(const browser::DownloadStatus& status);

class DownloadStrip {
public:
    static constexpr std::chrono::seconds kSavedLineLifetime{30};
    // The lines it keeps before it drops the oldest saved, cancelled and notice lines, and the
    // most it shows at once.
    static constexpr std::size_t kMostLines = 4;

    // `cancel` stops a running download; `openHere` loads a notice's address in the window;
    // `changed` is told when the strip's lines change, and with them maybe its height.
    DownloadStrip(HWND parent, std::function<void(std::uint64_t id)> cancel,
                  std::function<void(const std::string& address)> openHere, std::function<void()> changed);
    ~DownloadStrip();
    DownloadStrip(const DownloadStrip&) = delete;
    DownloadStrip& operator=(const DownloadStrip&) = delete;

    HWND handle() const { return window_; }
    void update(const browser::DownloadStatus& status);
    void note(const browser::PageNotice& notice);
    // The lines it shows, oldest first.
    std::vector<std::string> lines() const;
    // The buttons of the notice with `key`: null when there is no such line, or it has no such button.
    HWND noticeOpenHereButton(const std::string& key) const;
    HWND noticeDismissButton(const std::string& key) const;
    // Its height at the window's scale, never more than kMostLines lines: 0 when it has nothing to say.
    int height() const;
    void setDpi(UINT dpi);
    // Places the strip; it shows only while it has lines.
    void place(int x, int y, int width);
    // A key on its way to the focused window (the window's pre-translation): Tab and Shift+Tab
    // while one of the strip's buttons has the focus move it to the next or previous one.
    bool takeKey(const MSG& message);

private:
    struct Line;
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void paint(HDC dc);
    void dismissEnded();
    void remove(std::uint64_t id);
    void dismissNotice(HWND button);
    std::string openHereAddressOf(HWND button) const;
    void makeRoom();
    const Line* noticeLine(const std::string& key) const;
    void refresh();
    std::size_t shownLines() const { return std::min(lines_.size(), kMostLines); }
    // The first line shown that puts the line at `index` in view with the least scrolling.
    std::size_t topShowing(std::size_t index) const;
    std::optional<std::size_t> indexWhere(const std::function<bool(const Line&)>& which) const;
    void showButton(HWND button);
    void scrollTo(std::ptrdiff_t top);
    void wheel(int delta);
    void updateScrollBar();
    void placeButtons();
    int scaled(int pixels) const { return MulDiv(pixels, dpi_, 96); }

    std::function<void(std::uint64_t)> cancel_;
    std::function<void(const std::string&)> openHere_;
    std::function<void()> changed_;
    HWND window_ = nullptr;
    HWND cancelButton_ = nullptr;
    HWND dismissButton_ = nullptr;
    HFONT font_ = nullptr;
    UINT dpi_ = 96;
    std::vector<std::unique_ptr<Line>> lines_;
    // The first line shown.
    std::size_t top_ = 0;
    // The wheel's turn not yet scrolled: less than a line's worth.
    int wheelRest_ = 0;
    // Notices dismissed from their own button's handler: hidden now, their buttons destroyed on the
    // next loop turn.
    std::vector<std::unique_ptr<Line>> leaving_;
    tk::ScopedTimer freeLeaving_;
};

}  // namespace tavimor::windows
