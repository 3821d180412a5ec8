#pragma once
// The strip under the browser that says what became of each download, as the GTK window's does in
// its simpler way: a line for each ("Downloading report.pdf (40%)", "Saved report (1).pdf",
// "Cancelled report.pdf", "report.pdf was not saved: the disk is full"), Cancel while any runs and
// Dismiss for the ended ones, on the row of the first download. A saved file's line goes by itself
// after a while; a failure stays until it is dismissed.
// The browser's notices (what the page tried that was stopped, hand-offs no program took) are lines
// of it too, each with its own Dismiss and, for a window the page tried to open, "Open here"; a
// notice with the key of one shown takes its line. It shows only while it has something to say,
// below the page rather than over it, and keeps to a few lines unless more downloads run or failed.

#include "browser/download_status.h"
#include "browser/page_notice.h"
#include "toolkit/scoped_timer.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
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
    // The lines it keeps before it drops the oldest saved, cancelled and notice lines.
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
    // Its height at the window's scale: 0 when it has nothing to say.
    int height() const;
    void setDpi(UINT dpi);
    // Places the strip; it shows only while it has lines.
    void place(int x, int y, int width);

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
    // Notices dismissed from their own button's handler: hidden now, their buttons destroyed on the
    // next loop turn.
    std::vector<std::unique_ptr<Line>> leaving_;
    tk::ScopedTimer freeLeaving_;
};

}  // namespace tavimor::windows
