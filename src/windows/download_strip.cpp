#include "windows/download_strip.h"

#include "platform/windows/text.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tavimor::windows {

namespace {

constexpr int kStripLineHeight = 24;
constexpr int kStripPadding = 6;
constexpr int kStripButtonWidth = 84;
constexpr COLORREF kStripTextColour = RGB(0x1F, 0x1F, 0x1F);
constexpr COLORREF kStripErrorColour = RGB(0xB0, 0x00, 0x20);
// BS_NOTIFY: a button tells the strip when it gets the focus, so that a line scrolled away comes
// into view for the keyboard's user.
constexpr DWORD kButtonStyle = WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY;

}  // namespace

std::string downloadLine(const browser::DownloadStatus& status)
{
    using State = browser::DownloadStatus::State;
    switch (status.state) {
    case State::running:
        if (status.progress >= 0)
            return "Downloading " + status.name + " (" +
                   std::to_string(static_cast<int>(std::floor(status.progress * 100))) + "%)";
        return "Downloading " + status.name;
    case State::saved:
        return "Saved " + status.name;
    case State::cancelled:
        return "Cancelled " + status.name;
    case State::failed:
        return status.name + " was not saved: " + status.reason;
    }
    return status.name;
}

struct DownloadStrip::Line {
    // A download's line, or a notice's (with its key).
    std::uint64_t id = 0;
    browser::DownloadStatus::State state = browser::DownloadStatus::State::running;
    bool notice = false;
    std::string key;
    std::string openHere;
    std::string text;
    tk::ScopedTimer closing;
    // A notice's own buttons.
    HWND openHereButton = nullptr;
    HWND dismissButton = nullptr;

    Line() = default;
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    ~Line()
    {
        for (HWND button : {openHereButton, dismissButton})
            if (button)
                DestroyWindow(button);
    }

    // A download that is over, or a notice: what the strip's Dismiss or a new line may remove.
    // A line that may go to make room for a newer one.
    bool spare() const
    {
        return notice || state == browser::DownloadStatus::State::saved ||
               state == browser::DownloadStatus::State::cancelled;
    }
};

DownloadStrip::DownloadStrip(HWND parent, std::function<void(std::uint64_t)> cancel,
                             std::function<void(const std::string&)> openHere, std::function<void()> changed)
    : cancel_(std::move(cancel)), openHere_(std::move(openHere)), changed_(std::move(changed))
{
    static const ATOM registered = [] {
        WNDCLASSEXW windowClass{sizeof(windowClass)};
        windowClass.lpfnWndProc = &DownloadStrip::procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kDownloadStripClass;
        return RegisterClassExW(&windowClass);
    }();
    (void)registered;
    window_ = CreateWindowExW(0, kDownloadStripClass, L"", WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 0, 0,
                              parent, nullptr, GetModuleHandleW(nullptr), this);
    cancelButton_ = CreateWindowExW(0, L"BUTTON", L"Cancel", kButtonStyle, 0, 0, 0, 0, window_,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kDownloadCancelId)),
                                    GetModuleHandleW(nullptr), nullptr);
    dismissButton_ = CreateWindowExW(0, L"BUTTON", L"Dismiss", kButtonStyle, 0, 0, 0, 0, window_,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(kDownloadDismissId)),
                                     GetModuleHandleW(nullptr), nullptr);
    setDpi(GetDpiForWindow(parent) ? GetDpiForWindow(parent) : 96);
}

DownloadStrip::~DownloadStrip()
{
    // The notices' buttons before the strip they are children of.
    lines_.clear();
    leaving_.clear();
    if (window_) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    if (font_)
        DeleteObject(font_);
}

LRESULT CALLBACK DownloadStrip::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* self = reinterpret_cast<DownloadStrip*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self) {
        switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            self->paint(dc);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_VSCROLL: {
            const auto top = static_cast<std::ptrdiff_t>(self->top_);
            const auto page = static_cast<std::ptrdiff_t>(self->shownLines());
            switch (LOWORD(wParam)) {
            case SB_LINEUP: self->scrollTo(top - 1); break;
            case SB_LINEDOWN: self->scrollTo(top + 1); break;
            case SB_PAGEUP: self->scrollTo(top - page); break;
            case SB_PAGEDOWN: self->scrollTo(top + page); break;
            case SB_TOP: self->scrollTo(0); break;
            case SB_BOTTOM: self->scrollTo(static_cast<std::ptrdiff_t>(self->lines_.size())); break;
            case SB_THUMBTRACK:
            case SB_THUMBPOSITION: {
                // The 32-bit position: the message's own is 16 bits.
                SCROLLINFO info{sizeof(info), SIF_TRACKPOS};
                GetScrollInfo(window, SB_VERT, &info);
                self->scrollTo(info.nTrackPos);
                break;
            }
            default: break;
            }
            return 0;
        }
        case WM_MOUSEWHEEL:
            // Over the strip, or over one of its buttons (which hand the wheel to their parent).
            self->wheel(GET_WHEEL_DELTA_WPARAM(wParam));
            return 0;
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_SETFOCUS && lParam) {
                self->showButton(reinterpret_cast<HWND>(lParam));
                return 0;
            }
            if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kDownloadCancelId) {
                std::vector<std::uint64_t> running;
                for (const auto& line : self->lines_)
                    if (line->state == browser::DownloadStatus::State::running)
                        running.push_back(line->id);
                // Each is reported cancelled once the browser has stopped it.
                for (std::uint64_t id : running)
                    if (self->cancel_)
                        self->cancel_(id);
                return 0;
            }
            if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == kDownloadDismissId) {
                self->dismissEnded();
                return 0;
            }
            if (HIWORD(wParam) == BN_CLICKED && lParam) {
                // A notice's button: either takes its line away; "Open here" then loads its address.
                const auto button = reinterpret_cast<HWND>(lParam);
                const std::string address = self->openHereAddressOf(button);
                self->dismissNotice(button);
                if (!address.empty() && self->openHere_)
                    self->openHere_(address);
                return 0;
            }
            break;
        default:
            break;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void DownloadStrip::update(const browser::DownloadStatus& status)
{
    auto it = std::find_if(lines_.begin(), lines_.end(),
                           [&](const auto& line) { return !line->notice && line->id == status.id; });
    bool reveal = status.state == browser::DownloadStatus::State::failed;
    if (it == lines_.end()) {
        // A download not seen before goes below the others.
        auto line = std::make_unique<Line>();
        line->id = status.id;
        lines_.push_back(std::move(line));
        it = std::prev(lines_.end());
        reveal = true;
    } else if ((*it)->state == status.state) {
        reveal = false;  // the same failure again
    }
    Line& line = **it;
    line.state = status.state;
    line.text = downloadLine(status);
    if (status.state == browser::DownloadStatus::State::saved) {
        const std::uint64_t id = status.id;
        line.closing.start(kSavedLineLifetime, [this, id] { remove(id); });
    }
    makeRoom();
    // A new download and a failure come into view, so that the doctor sees them.
    if (reveal)
        if (const auto index = indexWhere([&](const Line& shown) { return !shown.notice && shown.id == status.id; }))
            top_ = topShowing(*index);
    refresh();
}

void DownloadStrip::note(const browser::PageNotice& notice)
{
    auto it = std::find_if(lines_.begin(), lines_.end(),
                           [&](const auto& line) { return line->notice && line->key == notice.key; });
    const bool added = it == lines_.end();
    if (added) {
        auto line = std::make_unique<Line>();
        line->notice = true;
        line->key = notice.key;
        const auto button = [&](const wchar_t* text) {
            HWND made = CreateWindowExW(0, L"BUTTON", text, kButtonStyle, 0, 0, 0, 0, window_, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
            SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
            return made;
        };
        line->openHereButton = button(kOpenHereText);
        line->dismissButton = button(kDismissText);
        ShowWindow(line->dismissButton, SW_SHOWNA);
        lines_.push_back(std::move(line));
        it = std::prev(lines_.end());
    }
    Line& line = **it;
    line.text = notice.text;
    line.openHere = notice.openHere;
    ShowWindow(line.openHereButton, line.openHere.empty() ? SW_HIDE : SW_SHOWNA);
    makeRoom();
    if (added)
        if (const auto index = indexWhere([&](const Line& shown) { return shown.notice && shown.key == notice.key; }))
            top_ = topShowing(*index);
    refresh();
}

void DownloadStrip::makeRoom()
{
    // The oldest lines the user no longer needs make room: a saved file's (it goes by itself
    // anyway), a cancelled one's, a notice. A running download (its Cancel) and a failure (it stays
    // until dismissed) keep their lines: with more of them than it shows, the strip scrolls rather
    // than drop a download that is still running or one that was lost.
    while (lines_.size() > kMostLines) {
        auto spare = std::find_if(lines_.begin(), lines_.end(), [](const auto& l) { return l->spare(); });
        if (spare == lines_.end())
            break;
        lines_.erase(spare);
    }
}

const DownloadStrip::Line* DownloadStrip::noticeLine(const std::string& key) const
{
    for (const auto& line : lines_)
        if (line->notice && line->key == key)
            return line.get();
    return nullptr;
}

HWND DownloadStrip::noticeOpenHereButton(const std::string& key) const
{
    const Line* line = noticeLine(key);
    return line && !line->openHere.empty() ? line->openHereButton : nullptr;
}

HWND DownloadStrip::noticeDismissButton(const std::string& key) const
{
    const Line* line = noticeLine(key);
    return line ? line->dismissButton : nullptr;
}

std::vector<std::string> DownloadStrip::lines() const
{
    std::vector<std::string> texts;
    for (const auto& line : lines_)
        texts.push_back(line->text);
    return texts;
}

int DownloadStrip::height() const
{
    if (lines_.empty())
        return 0;
    return scaled(kStripPadding * 2 + kStripLineHeight * static_cast<int>(shownLines()));
}

void DownloadStrip::setDpi(UINT dpi)
{
    dpi_ = dpi ? dpi : 96;
    if (font_)
        DeleteObject(font_);
    LOGFONTW font{};
    font.lfHeight = -scaled(14);
    font.lfWeight = FW_NORMAL;
    font.lfQuality = CLEARTYPE_QUALITY;
    font.lfCharSet = DEFAULT_CHARSET;
    wcscpy_s(font.lfFaceName, L"Segoe UI");
    font_ = CreateFontIndirectW(&font);
    SendMessageW(cancelButton_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    SendMessageW(dismissButton_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    for (const auto& line : lines_)
        for (HWND button : {line->openHereButton, line->dismissButton})
            SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
}

void DownloadStrip::place(int x, int y, int width)
{
    const int h = height();
    MoveWindow(window_, x, y, width, h, TRUE);
    top_ = std::min(top_, lines_.size() - shownLines());
    // The scroll bar first: whether it shows decides the width left to the buttons.
    updateScrollBar();
    placeButtons();
    ShowWindow(window_, h > 0 ? SW_SHOWNA : SW_HIDE);
    InvalidateRect(window_, nullptr, FALSE);
}

void DownloadStrip::placeButtons()
{
    RECT client;
    GetClientRect(window_, &client);
    const int width = client.right;
    const int buttonWidth = scaled(kStripButtonWidth), buttonHeight = scaled(kStripLineHeight);
    const int dismissLeft = width - scaled(kStripPadding) - buttonWidth;
    const int otherLeft = width - 2 * (scaled(kStripPadding) + buttonWidth);
    // Each notice's buttons on its own line; the downloads' on the line of the first download. The
    // buttons of the lines scrolled away lie wholly outside, beyond the padding, and still take Tab.
    const std::size_t end = top_ + shownLines();
    bool downloadButtonsPlaced = false;
    for (std::size_t index = 0; index < lines_.size(); ++index) {
        const Line& line = *lines_[index];
        int top = scaled(kStripPadding) +
                  scaled(kStripLineHeight) * (static_cast<int>(index) - static_cast<int>(top_));
        if (index < top_)
            top -= scaled(kStripPadding);
        else if (index >= end)
            top += scaled(kStripPadding);
        if (line.notice) {
            MoveWindow(line.dismissButton, dismissLeft, top, buttonWidth, buttonHeight, TRUE);
            MoveWindow(line.openHereButton, otherLeft, top, buttonWidth, buttonHeight, TRUE);
        } else if (!downloadButtonsPlaced) {
            MoveWindow(dismissButton_, dismissLeft, top, buttonWidth, buttonHeight, TRUE);
            MoveWindow(cancelButton_, otherLeft, top, buttonWidth, buttonHeight, TRUE);
            downloadButtonsPlaced = true;
        }
    }
}

void DownloadStrip::updateScrollBar()
{
    // The system shows the bar while the page (the lines shown) is less than the range (all lines).
    SCROLLINFO info{sizeof(info), SIF_RANGE | SIF_PAGE | SIF_POS};
    info.nMin = 0;
    info.nMax = lines_.empty() ? 0 : static_cast<int>(lines_.size()) - 1;
    info.nPage = static_cast<UINT>(std::max<std::size_t>(shownLines(), 1));
    info.nPos = static_cast<int>(top_);
    SetScrollInfo(window_, SB_VERT, &info, TRUE);
}

std::size_t DownloadStrip::topShowing(std::size_t index) const
{
    if (index < top_)
        return index;
    if (index >= top_ + shownLines())
        return index + 1 - shownLines();
    return top_;
}

std::optional<std::size_t> DownloadStrip::indexWhere(const std::function<bool(const Line&)>& which) const
{
    const auto it = std::find_if(lines_.begin(), lines_.end(), [&](const auto& line) { return which(*line); });
    if (it == lines_.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - lines_.begin());
}

void DownloadStrip::showButton(HWND button)
{
    // The line the button stands on: a notice's own, or the first download's for Cancel and Dismiss.
    const auto index = indexWhere([&](const Line& line) {
        if (line.notice)
            return line.openHereButton == button || line.dismissButton == button;
        return button == cancelButton_ || button == dismissButton_;
    });
    if (index)
        scrollTo(static_cast<std::ptrdiff_t>(topShowing(*index)));
}

void DownloadStrip::scrollTo(std::ptrdiff_t top)
{
    const auto last = static_cast<std::ptrdiff_t>(lines_.size() - shownLines());
    const auto clamped = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(top, 0, last));
    if (clamped == top_)
        return;
    top_ = clamped;
    SCROLLINFO info{sizeof(info), SIF_POS};
    info.nPos = static_cast<int>(top_);
    SetScrollInfo(window_, SB_VERT, &info, TRUE);
    placeButtons();
    InvalidateRect(window_, nullptr, FALSE);
}

void DownloadStrip::wheel(int delta)
{
    // As many lines per notch as the system's setting says, a page for its "one screen"; a
    // fine-grained wheel's small turns add up to whole lines.
    UINT perNotch = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &perNotch, 0);
    if (perNotch == WHEEL_PAGESCROLL)
        perNotch = static_cast<UINT>(shownLines());
    if (perNotch == 0)
        return;
    if ((wheelRest_ > 0 && delta < 0) || (wheelRest_ < 0 && delta > 0))
        wheelRest_ = 0;  // turned the other way
    wheelRest_ += delta;
    const int lines = wheelRest_ * static_cast<int>(perNotch) / WHEEL_DELTA;
    if (lines == 0)
        return;
    wheelRest_ -= lines * WHEEL_DELTA / static_cast<int>(perNotch);
    // Turned away from the user (a positive turn) shows the lines above.
    scrollTo(static_cast<std::ptrdiff_t>(top_) - lines);
}

bool DownloadStrip::takeKey(const MSG& message)
{
    if (message.message != WM_KEYDOWN || message.wParam != VK_TAB || GetKeyState(VK_CONTROL) < 0 ||
        GetKeyState(VK_MENU) < 0 || !IsChild(window_, message.hwnd))
        return false;
    HWND next = GetNextDlgTabItem(window_, message.hwnd, GetKeyState(VK_SHIFT) < 0);
    if (!next)
        return false;
    SetFocus(next);
    // The only button: it keeps the focus, and still comes into view.
    showButton(next);
    return true;
}

void DownloadStrip::paint(HDC dc)
{
    RECT whole;
    GetClientRect(window_, &whole);
    SetDCBrushColor(dc, RGB(255, 255, 255));
    FillRect(dc, &whole, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    // A hairline between the page and the strip.
    SetDCBrushColor(dc, RGB(0xDD, 0xDD, 0xDD));
    const RECT rule{0, 0, whole.right, 1};
    FillRect(dc, &rule, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    SelectObject(dc, font_);
    SetBkMode(dc, TRANSPARENT);
    const int textRight = whole.right - 2 * (scaled(kStripPadding) + scaled(kStripButtonWidth)) - scaled(kStripPadding);
    int top = scaled(kStripPadding);
    const auto first = lines_.begin() + static_cast<std::ptrdiff_t>(top_);
    for (auto it = first; it != first + static_cast<std::ptrdiff_t>(shownLines()); ++it) {
        const auto& line = *it;
        RECT area{scaled(12), top, std::max<int>(scaled(12), textRight), top + scaled(kStripLineHeight)};
        SetTextColor(dc, line->state == browser::DownloadStatus::State::failed ? kStripErrorColour : kStripTextColour);
        const std::wstring text = platform::toWide(line->text);
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
        top += scaled(kStripLineHeight);
    }
}

void DownloadStrip::dismissEnded()
{
    // The downloads' Dismiss: the notices have their own.
    std::erase_if(lines_, [](const auto& line) {
        return !line->notice && line->state != browser::DownloadStatus::State::running;
    });
    refresh();
}

std::string DownloadStrip::openHereAddressOf(HWND button) const
{
    for (const auto& line : lines_)
        if (line->notice && line->openHereButton == button)
            return line->openHere;
    return {};
}

void DownloadStrip::dismissNotice(HWND button)
{
    auto it = std::find_if(lines_.begin(), lines_.end(), [&](const auto& line) {
        return line->notice && (line->openHereButton == button || line->dismissButton == button);
    });
    if (it == lines_.end())
        return;
    // From the button's own click: it is hidden now and destroyed on the next loop turn.
    for (HWND own : {(*it)->openHereButton, (*it)->dismissButton})
        ShowWindow(own, SW_HIDE);
    leaving_.push_back(std::move(*it));
    lines_.erase(it);
    freeLeaving_.start(std::chrono::milliseconds(0), [this] { leaving_.clear(); });
    refresh();
}

void DownloadStrip::remove(std::uint64_t id)
{
    // From the line's own timer, which may be destroyed from its callback.
    std::erase_if(lines_, [&](const auto& line) { return line->id == id; });
    refresh();
}

void DownloadStrip::refresh()
{
    bool anyRunning = false, anyEnded = false;
    for (const auto& line : lines_)
        if (!line->notice)
            (line->state == browser::DownloadStatus::State::running ? anyRunning : anyEnded) = true;
    ShowWindow(cancelButton_, anyRunning ? SW_SHOWNA : SW_HIDE);
    ShowWindow(dismissButton_, anyEnded ? SW_SHOWNA : SW_HIDE);
    // Fewer lines: the last of them at the bottom, no gap below.
    top_ = std::min(top_, lines_.size() - shownLines());
    InvalidateRect(window_, nullptr, FALSE);
    if (changed_)
        changed_();
}

}  // namespace tavimor::windows
