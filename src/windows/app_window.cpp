/*
 * Builds the main browser window on Windows: a blue app bar with the title and an owner-drawn
 * back-to-service button, a white card holding the engine's view with a stepping progress strip
 * over it, and a download strip below the card. Page state lives in `state_`, whose changes call
 * requestUpdate(); that queues update() on a zero-delay timer, and update() rebuilds the PageView,
 * compares it with `shown_` and calls layout() when the face, full screen or origin changed. Keys
 * reach takeKey() through the pre-translate message before dispatch. show() attaches the window as
 * the navigation root, and WM_DESTROY detaches it and calls `closed_` once.
 */
#include "windows/app_window.h"

#include "browser/windows_surface.h"
#include "windows/download_strip.h"
#include "platform/windows/text.h"
#include "platform/windows/window_messages.h"

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace tavimor::windows {

namespace {

// Each class is registered once per process, by a function-local static in the constructor that
// uses it.
constexpr wchar_t kCardClass[] = L"TavimorBrowserCard";
constexpr wchar_t kProgressClass[] = L"TavimorProgressBar";

// GetModuleHandleW(nullptr) is the executable's handle, so the window classes and icon resource 1
// come from the executable.
HINSTANCE instance()
{
    return GetModuleHandleW(nullptr);
}

// 96 is the unscaled baseline for MulDiv scaling. It is used when there is no window or the call
// gives 0.
UINT dpiOf(HWND window)
{
    const UINT dpi = window ? GetDpiForWindow(window) : 0;
    return dpi ? dpi : 96;
}

// A negative lfHeight asks for the characters' height rather than the cell's. The caller owns the
// returned HFONT and must DeleteObject it.
HFONT makeFont(int pixelHeight, int weight)
{
    LOGFONTW font{};
    font.lfHeight = -pixelHeight;  // the characters' size, as a style sheet's font-size
    font.lfWeight = weight;
    font.lfQuality = CLEARTYPE_QUALITY;
    font.lfCharSet = DEFAULT_CHARSET;
    wcscpy_s(font.lfFaceName, L"Segoe UI");
    return CreateFontIndirectW(&font);
}

// `colour` laid over `under` at `opacity`.
COLORREF blend(COLORREF colour, COLORREF under, double opacity)
{
    // The byte operands promote to int, so a negative difference works. The added 0.5 rounds
    // before the truncating cast: top 0 over bottom 255 at 0.3 gives 255 - 76.5 + 0.5 = 179.
    const auto mix = [&](BYTE top, BYTE bottom) {
        return static_cast<BYTE>(bottom + (top - bottom) * opacity + 0.5);
    };
    return RGB(mix(GetRValue(colour), GetRValue(under)), mix(GetGValue(colour), GetGValue(under)),
               mix(GetBValue(colour), GetBValue(under)));
}

void fill(HDC dc, const RECT& rect, COLORREF colour)
{
    // The stock DC brush is only recoloured, so there is nothing to delete afterwards.
    SetDCBrushColor(dc, colour);
    FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

}  // namespace

// An indeterminate progress bar that steps instead of animating, as on GTK: a block of the blue
// slides across a pale track a few times a second, from a timer that runs only while it shows.
class ProgressStrip {
public:
    explicit ProgressStrip(HWND parent)
    {
        // The atom is kept only so the registration runs once; a failure is not checked here.
        static const ATOM registered = [] {
            WNDCLASSEXW windowClass{sizeof(windowClass)};
            windowClass.lpfnWndProc = &ProgressStrip::procedure;
            windowClass.hInstance = instance();
            windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            windowClass.lpszClassName = kProgressClass;
            return RegisterClassExW(&windowClass);
        }();
        (void)registered;
        // Transparent to the mouse: clicks there belong to the page below.
        window_ = CreateWindowExW(WS_EX_TRANSPARENT, kProgressClass, L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent,
                                  nullptr, instance(), this);
    }
    ~ProgressStrip() { DestroyWindow(window_); }
    ProgressStrip(const ProgressStrip&) = delete;
    ProgressStrip& operator=(const ProgressStrip&) = delete;

    HWND handle() const { return window_; }

    // The early return keeps a repeated call from restarting the step timer. Hiding cancels the
    // timer, so a hidden strip never repaints.
    void setVisible(bool visible)
    {
        if (visible == (IsWindowVisible(window_) != FALSE))
            return;
        if (visible) {
            // Over the engine's view, which lives in the same card.
            SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
            // The timer is restarted by step() after each tick rather than repeating on its own.
            step_.start(kStepInterval, [this] { step(); });
        } else {
            step_.cancel();
            ShowWindow(window_, SW_HIDE);
        }
    }

private:
    // 12 steps of 150 ms make a sweep of 1.8 s. The block is 30% of the width, and the track is
    // the blue at 24% over white.
    static constexpr std::chrono::milliseconds kStepInterval{150};
    static constexpr int kStepsPerSweep = 12;
    static constexpr double kBlockFraction = 0.3;
    static constexpr double kTrackOpacity = 0.24;

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // WM_NCCREATE is the first message to carry the create parameter, so `this` is stored
        // here. Messages before it find no pointer and go to DefWindowProcW.
        if (message == WM_NCCREATE)
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        auto* self = reinterpret_cast<ProgressStrip*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && message == WM_PAINT) {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            self->paint(dc);
            EndPaint(window, &paint);
            return 0;
        }
        // HTTRANSPARENT passes the mouse on to the window beneath in the same thread.
        if (message == WM_NCHITTEST)
            return HTTRANSPARENT;
        // Erasing is skipped because paint() fills every pixel, and erasing first would flash.
        if (message == WM_ERASEBKGND)
            return 1;
        return DefWindowProcW(window, message, wParam, lParam);
    }

    void step()
    {
        // The position cycles through 0 to 11.
        position_ = (position_ + 1) % kStepsPerSweep;
        InvalidateRect(window_, nullptr, FALSE);
        step_.restart(kStepInterval);
    }

    void paint(HDC dc)
    {
        RECT whole;
        GetClientRect(window_, &whole);
        const int width = whole.right;
        fill(dc, whole, blend(kPrimaryBlue, RGB(255, 255, 255), kTrackOpacity));
        // The block enters at the left edge and leaves at the right.
        const double block = width * kBlockFraction;
        // The half step keeps part of the block on screen at both ends. With a width of 400 the
        // block is 120 and start = -120 + 520 × (pos + 0.5) / 12. At pos 0 it spans -98 to 21,
        // clipped to 0–21; at pos 11 it spans 378 to 498, clipped to 378–400.
        const double start = -block + (width + block) * (position_ + 0.5) / kStepsPerSweep;
        const int left = std::max(0, static_cast<int>(start)), right = std::min(width, static_cast<int>(start + block));
        // The span is empty when the width is 0.
        if (right > left)
            fill(dc, RECT{left, 0, right, whole.bottom}, kPrimaryBlue);
    }

    HWND window_ = nullptr;
    int position_ = 0;
    tk::ScopedTimer step_;
};

// During CreateWindowExW, WM_NCCREATE already sets `window_`, so WM_SIZE and other messages reach
// handle() before the card and strips exist. layout() returns early in that case.
AppWindow::AppWindow(const home::HomePageSetup& setup, std::function<void()> closed)
    : state_(setup, [this] { requestUpdate(); }), closed_(std::move(closed))
{
    // The card class draws nothing itself: DefWindowProcW with the white brush fills whatever the
    // engine's view leaves uncovered.
    static const bool registered = [] {
        WNDCLASSEXW windowClass{sizeof(windowClass)};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = &AppWindow::procedure;
        windowClass.hInstance = instance();
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hIcon = LoadIconW(instance(), MAKEINTRESOURCEW(1));
        windowClass.lpszClassName = kWindowClass;
        RegisterClassExW(&windowClass);

        WNDCLASSEXW cardClass{sizeof(cardClass)};
        cardClass.lpfnWndProc = DefWindowProcW;
        cardClass.hInstance = instance();
        cardClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        cardClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        cardClass.lpszClassName = kCardClass;
        RegisterClassExW(&cardClass);
        return true;
    }();
    (void)registered;

    // The size at the primary monitor's scale; a window that opens on another monitor gets
    // WM_DPICHANGED and is scaled there.
    const UINT systemDpi = GetDpiForSystem();
    // The frame is the client size scaled to the system DPI, then grown by the frame's borders so
    // the client gets that size. For example, 800 at 144 DPI becomes 1200 before the borders are
    // added.
    RECT frame{0, 0, MulDiv(kWindowWidth, systemDpi, 96), MulDiv(kWindowHeight, systemDpi, 96)};
    AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, systemDpi);
    const std::wstring title = platform::toWide(home::kPageTitle);
    window_ = CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                              CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                              instance(), this);
    // This is read from the created window, which may differ from the system DPI. It must be set
    // before makeFonts(), whose sizes go through scaled().
    dpi_ = dpiOf(window_);
    makeFonts();
    card_ = CreateWindowExW(0, kCardClass, L"", WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 0, 0, window_,
                            nullptr, instance(), nullptr);
    // The strip is a child of the card, so it lies in the same parent as the engine's view and can
    // be raised above it.
    progress_ = std::make_unique<ProgressStrip>(card_);
    // The last callback lets the strip ask for a relayout, since layout() reads its height to size
    // the card.
    downloadStrip_ = std::make_unique<DownloadStrip>(
        window_, [this](std::uint64_t id) { state_.browser().cancelDownload(id); },
        [this](const std::string& address) {
            // Not awaited: the load shows in the loading states, as any other does.
            (void)state_.browser().loadUrl(address);
        },
        [this] { layout(); });
    // Drawn by the window in the app bar's colours; its text is its name for screen readers, and
    // its tooltip names the key that does the same.
    const std::wstring backText = platform::toWide(home::kBackToServiceText);
    // BS_OWNERDRAW sends WM_DRAWITEM for this id to drawBackToService(). The button is created
    // hidden at zero size; layout() sizes and shows it.
    backToService_ = CreateWindowExW(0, L"BUTTON", backText.c_str(), WS_CHILD | WS_TABSTOP | BS_OWNERDRAW, 0, 0, 0, 0,
                                     window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kBackToServiceId)),
                                     instance(), nullptr);
    SendMessageW(backToService_, WM_SETFONT, reinterpret_cast<WPARAM>(buttonFont_), FALSE);
    // The tooltip class is among the common controls that ICC_BAR_CLASSES loads.
    INITCOMMONCONTROLSEX tooltips{sizeof(tooltips), ICC_BAR_CLASSES};
    InitCommonControlsEx(&tooltips);
    backToServiceTip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                                        instance(), nullptr);
    std::wstring tipText = platform::toWide(home::kBackToServiceTooltip);
    TOOLINFOW tool{};
    // The size every version of the common controls takes.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    // TTF_IDISHWND makes uId the button's handle, so the tool covers the whole button.
    // TTF_SUBCLASS lets the tooltip watch the button's mouse messages itself, so nothing has to
    // relay them.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(backToService_);
    tool.lpszText = tipText.data();
    SendMessageW(backToServiceTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    // handle() answers platform::preTranslateMessage() with the MSG in lParam, and a nonzero
    // answer means the key was taken.
    SetPropW(window_, platform::kPreTranslateProperty, reinterpret_cast<HANDLE>(1));

    // The close is posted rather than done directly, so it runs after the current call returns and
    // goes through WM_CLOSE, where the page is asked first. `window_` is null after WM_DESTROY,
    // which makes a late call do nothing.
    state_.setCloseWindow([this] {
        if (window_)
            PostMessageW(window_, WM_CLOSE, 0, 0);
    });
    // The first view is built and placed before show() makes the window visible.
    state_.initState();
    update();
    layout();
}

// Detaching first means no request is aimed at a dying window. Zeroing GWLP_USERDATA sends every
// message during DestroyWindow to DefWindowProcW, so WM_DESTROY's handler does not run here and
// `closed_` is not called when the owner destroys the window. The report listeners end before the
// strip they feed is destroyed.
AppWindow::~AppWindow()
{
    state_.navigatorKey().attach(nullptr);
    if (window_) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        RemovePropW(window_, platform::kPreTranslateProperty);
        downloadReports_ = {};
        noticeReports_ = {};
        downloadStrip_.reset();
        progress_.reset();
        DestroyWindow(window_);
    }
    // The fonts are deleted only after the windows that use them are gone.
    if (titleFont_)
        DeleteObject(titleFont_);
    if (loadingFont_)
        DeleteObject(loadingFont_);
    if (buttonFont_)
        DeleteObject(buttonFont_);
}

HWND AppWindow::progressBar() const
{
    return progress_ ? progress_->handle() : nullptr;
}

void AppWindow::show(int showCommand)
{
    // The window is the navigation root of its dialogs from now on: a request has someone to ask.
    state_.navigatorKey().attach(this);
    ShowWindow(window_, showCommand);
    UpdateWindow(window_);
}

// Setting `window_` at WM_NCCREATE lets handle() work during CreateWindowExW.
LRESULT CALLBACK AppWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* self = static_cast<AppWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<AppWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

LRESULT AppWindow::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A return of 1 tells the loop the key was consumed and must not be dispatched.
    if (message == platform::preTranslateMessage())
        return takeKey(*reinterpret_cast<const MSG*>(lParam)) ? 1 : 0;
    switch (message) {
    case WM_SIZE:
        layout();
        return 0;
    // HIWORD of wParam is the new Y DPI. Moving to the suggested rectangle usually triggers
    // WM_SIZE; the explicit layout() covers a suggestion of the same size.
    case WM_DPICHANGED: {
        dpi_ = HIWORD(wParam);
        makeFonts();
        downloadStrip_->setDpi(dpi_);
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        layout();
        return 0;
    }
    // WM_PAINT covers the whole client area from the off-screen buffer, so erasing would only
    // flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_SYSCOMMAND:
        // Alt let go after a key of ours that it went with: the system saw Alt alone (the key never
        // reached it) and would put the window in menu mode, eating the user's next key.
        if ((wParam & 0xFFF0) == SC_KEYMENU && lParam == 0 && std::exchange(altChordTaken_, false))
            return 0;
        break;
    case WM_COMMAND:
        if (LOWORD(wParam) == kBackToServiceId && HIWORD(wParam) == BN_CLICKED) {
            backToService();
            return 0;
        }
        break;
    case WM_DRAWITEM:
        // For WM_DRAWITEM, wParam is the control's id.
        if (wParam == kBackToServiceId) {
            drawBackToService(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        }
        break;
    case WM_PAINT: {
        PAINTSTRUCT paintStruct;
        HDC dc = BeginPaint(window_, &paintStruct);
        // Drawn off screen first, so that a resize never flickers.
        RECT client;
        GetClientRect(window_, &client);
        HDC buffer = CreateCompatibleDC(dc);
        // The bitmap is kept at least 1 × 1, since a zero-sized client, as when minimized, would
        // give a zero-sized bitmap.
        HBITMAP bitmap = CreateCompatibleBitmap(dc, std::max<LONG>(client.right, 1), std::max<LONG>(client.bottom, 1));
        HGDIOBJ previous = SelectObject(buffer, bitmap);
        paint(buffer);
        BitBlt(dc, 0, 0, client.right, client.bottom, buffer, 0, 0, SRCCOPY);
        SelectObject(buffer, previous);
        DeleteObject(bitmap);
        DeleteDC(buffer);
        EndPaint(window_, &paintStruct);
        return 0;
    }
    // Focus is forwarded to the engine's view once it is placed; before that the window keeps it.
    case WM_SETFOCUS:
        if (browserPlaced_)
            state_.browser().surface().focus();
        return 0;
    case WM_CLOSE:
        // The page is asked first, and may keep the window open (MyHomePageState::closeRequested).
        if (state_.closeRequested())
            DestroyWindow(window_);
        return 0;
    // Nulling `window_` turns later update(), layout() and close requests into no-ops. Exchanging
    // `closed_` makes it run at most once.
    case WM_DESTROY: {
        state_.navigatorKey().attach(nullptr);
        window_ = nullptr;
        if (auto closed = std::exchange(closed_, nullptr))
            closed();
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

// Only key presses count. WM_SYSKEYDOWN carries the Alt chords.
bool AppWindow::takeKey(const MSG& message)
{
    if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN)
        return false;
    // A negative GetKeyState value means the key is down as of the message being handled.
    const bool control = GetKeyState(VK_CONTROL) < 0;
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool alt = GetKeyState(VK_MENU) < 0;
    const WPARAM key = message.wParam;
    // Bit 30 of lParam is the key's previous state, so a clear bit is a fresh press rather than an
    // autorepeat. Each new Alt press forgets the last chord.
    if (key == VK_MENU && !(message.lParam & (1 << 30)))
        altChordTaken_ = false;  // a new press of Alt
    // The download strip gets the first chance at each key.
    if (downloadStrip_ && downloadStrip_->takeKey(message))
        return true;
    // F11 works before the browser is placed; the keys below need it.
    if (key == VK_F11 && !control && !alt) {
        toggleFullScreen();
        return true;
    }
    if (!browserPlaced_)
        return false;
    // The keys of other browser windows. The engine's own view may take them first (WebView2 has
    // its own reload, zoom, print and find); these serve where the view leaves them to the window.
    browser::BrowserController& browser = state_.browser();
    // Plain F5 and Ctrl+R reload. With Ctrl on F5, or Shift added to Ctrl+R, the next branch
    // bypasses the cache instead.
    if ((key == VK_F5 && !control) || (key == 'R' && control && !shift)) {
        browser.reload();
    } else if ((key == VK_F5 && control) || (key == 'R' && control && shift)) {
        browser.reloadBypassingCache();
    } else if (alt && key == VK_LEFT) {
        browser.goBack();
    } else if (alt && key == VK_RIGHT) {
        browser.goForward();
    } else if (control && (key == VK_OEM_PLUS || key == VK_ADD)) {
        browser.zoomIn();
    } else if (control && (key == VK_OEM_MINUS || key == VK_SUBTRACT)) {
        browser.zoomOut();
    } else if (control && (key == '0' || key == VK_NUMPAD0)) {
        browser.resetZoom();
    } else if (control && key == 'P') {
        browser.print();
    } else if (alt && !control && key == VK_HOME && showsBackToService()) {
        // As the app bar's button, while it is there; otherwise the key is the page's.
        backToService();
    } else {
        return false;
    }
    // This remembers whether Alt was part of the chord, so the WM_SYSCOMMAND sent when Alt is
    // released can be swallowed.
    altChordTaken_ = alt;
    return true;
}

// While the timer is pending, further changes add nothing, so a burst of changes runs update()
// once.
void AppWindow::requestUpdate()
{
    // From the loop, ahead of painting: the next frame shows the change.
    if (!updateTimer_.active())
        updateTimer_.start(std::chrono::milliseconds(0), [this] { update(); });
}

void AppWindow::update()
{
    if (!window_)
        return;
    // The comparison with the previous view decides whether layout() must run.
    const home::PageView view = state_.build();
    const bool faceChanged = view.body.face != shown_.body.face;
    const bool fullScreenChanged = view.fullScreen != shown_.fullScreen;
    const bool originChanged = view.foreignOrigin != shown_.foreignOrigin;
    shown_ = view;
    // The handlers and listeners are installed once, the first time the browser face appears. The
    // listeners live as long as `downloadReports_` and `noticeReports_`.
    if (view.body.face == home::PageFace::browser && !browserPlaced_) {
        browser::BrowserController& browser = state_.browser();
        browser.setPermissionHandler(state_.permissionHandler());
        browser.setPermissionWithdrawalHandler(state_.permissionWithdrawalHandler());
        browser.setLeaveConfirmationHandler(state_.leaveConfirmationHandler());
        browser.setUnresponsivePageHandler(state_.unresponsivePageHandler(), state_.unresponsivePageWithdrawal());
        downloadReports_ = browser.downloads().listen(
            [this](const browser::DownloadStatus& status) { downloadStrip_->update(status); });
        noticeReports_ = browser.notices().listen([this](const browser::PageNotice& notice) { downloadStrip_->note(notice); });
        browserPlaced_ = true;
    }
    // The card, and the engine's view inside it, shows only on the browser face.
    ShowWindow(card_, view.body.face == home::PageFace::browser ? SW_SHOW : SW_HIDE);
    if (faceChanged || fullScreenChanged || originChanged)
        layout();
    progress_->setVisible(view.body.showsProgressBar);
    // The browser takes the keyboard as its face appears, so that its keys work without a click.
    if (faceChanged && view.body.face == home::PageFace::browser && GetForegroundWindow() == window_)
        state_.browser().surface().focus();
    InvalidateRect(window_, nullptr, FALSE);
}

// The guard covers calls during construction, from WM_SIZE or the strip's callback, and calls
// after WM_DESTROY.
void AppWindow::layout()
{
    if (!window_ || !card_ || !downloadStrip_)
        return;
    RECT client;
    GetClientRect(window_, &client);
    const bool fullScreen = shown_.fullScreen;
    // In full screen there is no app bar and no inset, so the card fills the window.
    const int top = fullScreen ? 0 : scaled(kAppBarHeight);
    const int inset = fullScreen ? 0 : scaled(kCardInset);
    const int width = std::max<int>(0, client.right - 2 * inset);
    // The download strip, when it shows, takes the bottom of the card's place.
    const int strip = shown_.body.face == home::PageFace::browser ? downloadStrip_->height() : 0;
    // For example, a client 600 high with a bar of 56, an inset of 8 and a strip of 40 leaves a
    // card 600 - 56 - 16 - 40 = 488 high.
    const int height = std::max<int>(0, client.bottom - top - 2 * inset - strip);
    MoveWindow(card_, inset, top + inset, width, height, TRUE);
    // The strip sits directly below the card, with width 0 when it is not shown.
    downloadStrip_->place(inset, top + inset + height, strip > 0 ? width : 0);
    // These coordinates are relative to the card, so the bar sits at the top of the page area.
    MoveWindow(progress_->handle(), 0, 0, width, scaled(kProgressHeight), TRUE);
    if (browserPlaced_)
        state_.browser().surface().place(card_, RECT{0, 0, width, height});
    // At the app bar's end, as wide as its text.
    const bool back = showsBackToService();
    if (back) {
        const std::wstring text = platform::toWide(home::kBackToServiceText);
        SIZE extent{};
        HDC dc = GetDC(backToService_);
        HGDIOBJ previous = SelectObject(dc, buttonFont_);
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
        SelectObject(dc, previous);
        ReleaseDC(backToService_, dc);
        // The button gets 16 of padding on each side, a height of 36, and a gap of 8 from the
        // right edge, and is centred in the bar. At 96 DPI, text 120 wide gives a button 152 wide.
        const int buttonWidth = extent.cx + scaled(32), buttonHeight = scaled(36);
        MoveWindow(backToService_, client.right - scaled(8) - buttonWidth, (scaled(kAppBarHeight) - buttonHeight) / 2,
                   buttonWidth, buttonHeight, TRUE);
    } else if (GetFocus() == backToService_) {
        // The keys go back to the page rather than to a hidden button.
        SetFocus(window_);
    }
    // SW_SHOWNA shows the button without activating it.
    ShowWindow(backToService_, back ? SW_SHOWNA : SW_HIDE);
    InvalidateRect(window_, nullptr, FALSE);
}

// The old fonts are deleted before they are replaced. The button is sent the new font so it does
// not keep a deleted handle.
void AppWindow::makeFonts()
{
    if (titleFont_)
        DeleteObject(titleFont_);
    if (loadingFont_)
        DeleteObject(loadingFont_);
    // As the style sheet and the page say on GTK: the title 20 px at weight 500, the loading text
    // 24 px at the heaviest weight.
    titleFont_ = makeFont(scaled(20), FW_MEDIUM);
    loadingFont_ = makeFont(scaled(static_cast<int>(home::kLoadingTextSize)), home::kLoadingTextWeight);
    if (buttonFont_)
        DeleteObject(buttonFont_);
    buttonFont_ = makeFont(scaled(14), FW_MEDIUM);
    if (backToService_)
        SendMessageW(backToService_, WM_SETFONT, reinterpret_cast<WPARAM>(buttonFont_), FALSE);
}

void AppWindow::paint(HDC dc)
{
    RECT client;
    GetClientRect(window_, &client);
    fill(dc, client, kWindowBackground);
    SetBkMode(dc, TRANSPARENT);
    if (!shown_.fullScreen) {
        const RECT bar{0, 0, client.right, scaled(kAppBarHeight)};
        fill(dc, bar, kPrimaryBlue);
        // The bar's shadow on the body below it.
        for (int line = 0; line < scaled(4); ++line) {
            const double opacity = 0.18 * (1.0 - static_cast<double>(line) / scaled(4));
            fill(dc, RECT{0, bar.bottom + line, client.right, bar.bottom + line + 1},
                 blend(RGB(0, 0, 0), kWindowBackground, opacity));
        }
        RECT titleArea{scaled(16), 0, client.right - scaled(16), bar.bottom};
        // The title stops 16 short of the button, and never goes left of its own start.
        if (showsBackToService()) {
            RECT button;
            GetWindowRect(backToService_, &button);
            // With two points, MapWindowPoints converts the whole rectangle from screen to client
            // coordinates.
            MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&button), 2);
            titleArea.right = std::max<LONG>(titleArea.left, button.left - scaled(16));
        }
        std::wstring title = platform::toWide(std::string(shown_.appBarTitle));
        if (!shown_.foreignOrigin.empty())
            title += L"   " + platform::toWide(shown_.foreignOrigin);
        SelectObject(dc, titleFont_);
        SetTextColor(dc, RGB(255, 255, 255));
        DrawTextW(dc, title.c_str(), static_cast<int>(title.size()), &titleArea,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
    // The loading text is centred in the area below the bar.
    if (shown_.body.face == home::PageFace::loading) {
        RECT body{0, scaled(kAppBarHeight), client.right, client.bottom};
        const std::wstring text = platform::toWide(home::kLoadingText);
        SelectObject(dc, loadingFont_);
        SetTextColor(dc, RGB(0x1F, 0x1F, 0x1F));
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &body,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
}

void AppWindow::backToService()
{
    // This makes Alt+Home and a click do nothing while the button is hidden.
    if (!showsBackToService())
        return;
    state_.returnToFrontEnd();
    // A click leaves the keyboard with the page, where it was.
    if (browserPlaced_ && GetFocus() == backToService_)
        state_.browser().surface().focus();
}

void AppWindow::drawBackToService(const DRAWITEMSTRUCT& item)
{
    // A flat button on the bar: white text on a faint white, a little more while pressed.
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    // The button is white at 14% over the blue, or 30% while pressed.
    fill(item.hDC, item.rcItem, blend(RGB(255, 255, 255), kPrimaryBlue, pressed ? 0.3 : 0.14));
    const std::wstring text = platform::toWide(home::kBackToServiceText);
    RECT area = item.rcItem;
    HGDIOBJ previous = SelectObject(item.hDC, buttonFont_);
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, RGB(255, 255, 255));
    DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &area,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(item.hDC, previous);
    // ODS_NOFOCUSRECT is set while keyboard cues are hidden, so the focus rectangle appears only
    // after keyboard use.
    if ((item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT)) {
        RECT focus = item.rcItem;
        InflateRect(&focus, -scaled(3), -scaled(3));
        DrawFocusRect(item.hDC, &focus);
    }
}

// Entering full screen saves the placement, strips the frame styles and covers the whole monitor.
// Leaving restores the styles and placement. SWP_FRAMECHANGED makes the frame be recomputed. The
// page is told at the end, and its change comes back through update() and layout().
void AppWindow::toggleFullScreen()
{
    const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
    if (!fullScreen_) {
        MONITORINFO monitor{sizeof(monitor)};
        // If either call fails, the function returns before anything has changed.
        if (!GetWindowPlacement(window_, &placement_) ||
            !GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor))
            return;
        SetWindowLongPtrW(window_, GWL_STYLE, style & ~WS_OVERLAPPEDWINDOW);
        const RECT& area = monitor.rcMonitor;
        SetWindowPos(window_, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                     SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
        fullScreen_ = true;
    } else {
        SetWindowLongPtrW(window_, GWL_STYLE, style | WS_OVERLAPPEDWINDOW);
        SetWindowPlacement(window_, &placement_);
        SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
        fullScreen_ = false;
    }
    state_.setWindowFullScreen(fullScreen_);
}

}  // namespace tavimor::windows
