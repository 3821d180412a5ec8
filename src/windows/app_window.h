#pragma once
// The program's one window on Windows: the app bar with the product's title over a body that shows
// "Loading...." until the browser is up, then the browser in a card with a thin progress bar across
// its top while pages load. It shows what MyHomePageState says, as the GTK page does, and is the
// navigation root of the permission dialogs.
//
// Plain Win32: the window paints the app bar and the loading face itself; the browser card is a
// child window that the engine's view is placed in, and the progress bar a child window over it;
// below the card, the strip while there is something to say about downloads or what the page tried.
// While another site's page shows, the app bar names its origin and offers "Back to the service".

#include "home/home_page_state.h"
#include "toolkit/event_stream.h"
#include "toolkit/navigator.h"
#include "toolkit/scoped_timer.h"

#include <windows.h>

#include <functional>
#include <memory>

namespace tavimor::windows {

// As on GTK: the app bar's height, the blue and the card's inset, in pixels at 96 dpi.
inline constexpr int kAppBarHeight = 56;
inline constexpr int kCardInset = 4;
inline constexpr int kProgressHeight = 4;
inline constexpr COLORREF kPrimaryBlue = RGB(0x21, 0x96, 0xF3);
inline constexpr COLORREF kWindowBackground = RGB(0xFA, 0xFA, 0xFA);
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 720;
// The app bar's "Back to the service" button, while another site's page shows.
inline constexpr int kBackToServiceId = 100;
// The top-level window's class: a second launch finds the running window by it.
inline constexpr wchar_t kWindowClass[] = L"TavimorDoctorAppWindow";

class ProgressStrip;
class DownloadStrip;

class AppWindow final : private tk::NavigationRoot {
public:
    // `closed` runs once the window is gone.
    AppWindow(const home::HomePageSetup& setup, std::function<void()> closed);
    ~AppWindow() override;
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    HWND handle() const { return window_; }
    // The browser's card and the progress bar, for tests.
    HWND browserCard() const { return card_; }
    HWND progressBar() const;
    // The strip that tells what became of downloads, for tests.
    const DownloadStrip& downloadStrip() const { return *downloadStrip_; }
    // The app bar's way back to the service, and its tooltip, for tests.
    HWND backToServiceButton() const { return backToService_; }
    HWND backToServiceTooltip() const { return backToServiceTip_; }
    // What the window shows now.
    const home::PageView& shownView() const { return shown_; }

    void show(int showCommand);

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    bool takeKey(const MSG& message);

    void requestUpdate();
    // Brings the window in line with the state's build.
    void update();
    void layout();
    void paint(HDC target);
    void makeFonts();
    void toggleFullScreen();
    bool showsBackToService() const { return !shown_.foreignOrigin.empty() && !shown_.fullScreen; }
    void backToService();
    void drawBackToService(const DRAWITEMSTRUCT& item);
    int scaled(int pixels) const { return MulDiv(pixels, dpi_, 96); }

    HWND window() override { return window_; }

    home::MyHomePageState state_;
    std::function<void()> closed_;
    HWND window_ = nullptr;
    HWND card_ = nullptr;
    std::unique_ptr<ProgressStrip> progress_;
    std::unique_ptr<DownloadStrip> downloadStrip_;
    tk::Subscription downloadReports_;
    tk::Subscription noticeReports_;
    HWND backToService_ = nullptr;
    HWND backToServiceTip_ = nullptr;
    UINT dpi_ = 96;
    HFONT titleFont_ = nullptr;
    HFONT loadingFont_ = nullptr;
    HFONT buttonFont_ = nullptr;
    home::PageView shown_;
    bool browserPlaced_ = false;
    tk::ScopedTimer updateTimer_;
    // Where the window was before it went full screen.
    WINDOWPLACEMENT placement_{sizeof(WINDOWPLACEMENT)};
    bool fullScreen_ = false;
    // An Alt chord (Alt+Left, Alt+Home, ...) was taken since Alt went down.
    bool altChordTaken_ = false;
};

}  // namespace tavimor::windows
