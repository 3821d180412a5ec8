#include "toolkit/windows/two_button_dialog.h"

#include "platform/windows/text.h"
#include "platform/windows/window_messages.h"

#include <algorithm>
#include <utility>

namespace tavimor::tk {

namespace {

constexpr int kDialogWidth = 420;  // at 96 dpi
constexpr int kMargin = 20;
constexpr int kGap = 12;
constexpr int kButtonMinWidth = 88;
constexpr int kButtonHeight = 28;

HINSTANCE thisModule()
{
    return GetModuleHandleW(nullptr);
}

// Whether a modal dialog other than `except` is still open over `owner` (another question, a
// permission request): the owner stays disabled until the last one goes.
bool otherDialogOver(HWND owner, HWND except)
{
    struct Search {
        HWND owner;
        HWND except;
        bool found = false;
    } search{owner, except};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (window != s->except && GetWindow(window, GW_OWNER) == s->owner && IsWindowVisible(window) &&
                (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME)) {
                s->found = true;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

TwoButtonDialog& TwoButtonDialog::open(HWND owner, const TwoButtonQuestion& question, Answered answered, Closed closed)
{
    return *new TwoButtonDialog(owner, question, std::move(answered), std::move(closed));
}

TwoButtonDialog::TwoButtonDialog(HWND owner, const TwoButtonQuestion& question, Answered answered, Closed closed)
    : owner_(owner),
      refuseId_(question.refuseId),
      confirmId_(question.confirmId),
      confirmHold_(question.confirmHold),
      answered_(std::move(answered)),
      closed_(std::move(closed))
{
    // One registration per class name; every class runs the same procedure.
    WNDCLASSEXW windowClass{sizeof(windowClass)};
    if (!GetClassInfoExW(thisModule(), question.windowClass, &windowClass)) {
        windowClass = WNDCLASSEXW{sizeof(windowClass)};
        windowClass.lpfnWndProc = &TwoButtonDialog::procedure;
        windowClass.hInstance = thisModule();
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
        windowClass.lpszClassName = question.windowClass;
        RegisterClassExW(&windowClass);
    }

    const UINT dpi = GetDpiForWindow(owner) ? GetDpiForWindow(owner) : 96;
    const auto scaled = [dpi](int pixels) { return MulDiv(pixels, static_cast<int>(dpi), 96); };
    NONCLIENTMETRICSW metrics{sizeof(metrics)};
    SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi);
    font_ = CreateFontIndirectW(&metrics.lfMessageFont);
    LOGFONTW heading = metrics.lfMessageFont;
    heading.lfWeight = FW_BOLD;
    headingFont_ = CreateFontIndirectW(&heading);

    window_ = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, question.windowClass,
                              platform::toWide(question.title).c_str(),
                              WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, 0, 0, 0, 0, owner, nullptr,
                              thisModule(), this);
    SetPropW(window_, platform::kPreTranslateProperty, reinterpret_cast<HANDLE>(1));

    // Everything the page put in is plain text: SS_NOPREFIX keeps an "&" from becoming an
    // accelerator, and SS_EDITCONTROL wraps a long word (an origin) anywhere instead of cutting it.
    const DWORD textStyle = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL;
    const int contentWidth = scaled(kDialogWidth) - 2 * scaled(kMargin);
    HDC dc = GetDC(window_);
    const auto measure = [&](const std::wstring& text, HFONT font, UINT format) {
        RECT measured{0, 0, contentWidth, 0};
        HGDIOBJ previous = SelectObject(dc, font);
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, DT_CALCRECT | DT_NOPREFIX | format);
        SelectObject(dc, previous);
        return measured;
    };
    int y = scaled(kMargin);
    const auto addText = [&](const std::string& text, HFONT font) {
        const std::wstring wide = platform::toWide(text);
        HWND label = CreateWindowExW(0, L"STATIC", wide.c_str(), textStyle, scaled(kMargin), y, contentWidth, 0,
                                     window_, nullptr, thisModule(), nullptr);
        SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        const RECT measured = measure(wide, font, DT_WORDBREAK | DT_EDITCONTROL);
        SetWindowPos(label, nullptr, 0, 0, contentWidth, measured.bottom, SWP_NOMOVE | SWP_NOZORDER);
        y += measured.bottom + scaled(kGap);
    };
    addText(question.title, headingFont_);
    for (const std::string& line : question.lines)
        addText(line, font_);

    // The safe answer, then the confirming one, at the right; each as wide as its label needs.
    y += scaled(kGap) / 2;
    const std::wstring refuseLabel = platform::toWide(question.refuse);
    const std::wstring confirmLabel = platform::toWide(question.confirm);
    const auto buttonWidth = [&](const std::wstring& label) {
        const int wanted = measure(label, font_, DT_SINGLELINE).right + 2 * scaled(kGap);
        return std::min(std::max(scaled(kButtonMinWidth), wanted), contentWidth / 2 - scaled(4));
    };
    const int refuseWidth = buttonWidth(refuseLabel), confirmWidth = buttonWidth(confirmLabel);
    ReleaseDC(window_, dc);
    const int buttonHeight = scaled(kButtonHeight);
    const int confirmX = scaled(kDialogWidth) - scaled(kMargin) - confirmWidth;
    const int refuseX = confirmX - scaled(8) - refuseWidth;
    refuse_ = CreateWindowExW(0, L"BUTTON", refuseLabel.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                              refuseX, y, refuseWidth, buttonHeight, window_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(refuseId_)), thisModule(), nullptr);
    confirm_ = CreateWindowExW(0, L"BUTTON", confirmLabel.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                               confirmX, y, confirmWidth, buttonHeight, window_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(confirmId_)), thisModule(), nullptr);
    for (HWND button : {refuse_, confirm_})
        SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    // Not ready until the dialog has been drawn and the hold has passed.
    EnableWindow(confirm_, FALSE);
    y += buttonHeight + scaled(kMargin);

    // Centred over the owner's window.
    RECT frame{0, 0, scaled(kDialogWidth), y};
    AdjustWindowRectExForDpi(&frame, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE, WS_EX_DLGMODALFRAME, dpi);
    RECT ownerRect;
    GetWindowRect(owner, &ownerRect);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    const int x = ownerRect.left + (ownerRect.right - ownerRect.left - width) / 2;
    const int top = ownerRect.top + (ownerRect.bottom - ownerRect.top - height) / 2;
    // Modal: the window takes no input while a question over it is open.
    EnableWindow(owner_, FALSE);
    SetWindowPos(window_, HWND_TOP, x, top, width, height, SWP_SHOWWINDOW);
    if (question.takeForeground)
        SetForegroundWindow(window_);
    SetFocus(refuse_);
}

TwoButtonDialog::~TwoButtonDialog()
{
    if (font_)
        DeleteObject(font_);
    if (headingFont_)
        DeleteObject(headingFont_);
}

void TwoButtonDialog::holdConfirm()
{
    if (!window_)
        return;
    confirmReady_ = false;
    EnableWindow(confirm_, FALSE);
    holdTimer_.start(confirmHold_, [this] {
        confirmReady_ = true;
        EnableWindow(confirm_, TRUE);
    });
}

void TwoButtonDialog::noteMouseButton(const MSG& queued)
{
    switch (queued.message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:  // the second press of a quick pair: a press like any other
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONDBLCLK:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONDBLCLK:
    case WM_NCXBUTTONDOWN:
    case WM_NCXBUTTONDBLCLK:
        // Whether this press may confirm is settled now, by what came before it: the button
        // stays as it looks, or it would drop the press it has just taken.
        pressMayConfirm_ = drawn_ && confirmReady_ && quietSincePress(queued.time);
        pressSeen_ = true;
        lastPressTime_ = queued.time;
        lastRelease_.reset();
        break;
    case WM_LBUTTONUP:
        // A button clicks on the release of a press: that press decides. A release whose press
        // began somewhere else (before the dialog was there) never confirms.
        lastRelease_ = Release{queued.time, pressSeen_ && pressMayConfirm_};
        pressSeen_ = false;
        pressMayConfirm_ = false;
        break;
    default:
        break;
    }
}

bool TwoButtonDialog::quietSincePress(DWORD time) const
{
    // The message clock is in milliseconds and wraps after 49.7 days: the difference does not.
    return !lastPressTime_ || static_cast<DWORD>(time - *lastPressTime_) >= static_cast<DWORD>(confirmHold_.count());
}

bool TwoButtonDialog::confirmCounts() const
{
    if (!drawn_ || !confirmReady_)
        return false;
    // A click sends its command while the release that ends it is dispatched, and that release is
    // the message this thread took last.
    if (lastRelease_ && lastRelease_->time == static_cast<DWORD>(GetMessageTime()))
        return lastRelease_->mayConfirm;
    // A key on the focused button, or a screen reader's action: once the last press is a hold ago.
    return quietSincePress(GetTickCount());
}

void TwoButtonDialog::close(DialogAnswer answer)
{
    if (auto answered = std::exchange(answered_, nullptr))
        answered(answer);
    if (window_)
        DestroyWindow(window_);
}

void TwoButtonDialog::withdraw()
{
    answered_ = nullptr;
    closed_ = nullptr;
    if (window_)
        DestroyWindow(window_);
}

LRESULT CALLBACK TwoButtonDialog::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* self = static_cast<TwoButtonDialog*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TwoButtonDialog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

LRESULT TwoButtonDialog::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == platform::preTranslateMessage()) {
        auto* queued = reinterpret_cast<MSG*>(lParam);
        if (queued->message < WM_KEYFIRST || queued->message > WM_KEYLAST) {
            noteMouseButton(*queued);
            return 0;  // the control under the pointer handles it as usual
        }
        lastRelease_.reset();
        // Tab between the buttons, Enter for the focused (or default) one, Escape to dismiss.
        return IsDialogMessageW(window_, queued) ? 1 : 0;
    }
    switch (message) {
    case DM_GETDEFID:
        return MAKELRESULT(refuseId_, DC_HASDEFID);
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        // The texts and buttons on the dialog's own background, not the system's grey.
        SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    case WM_PAINT: {
        const LRESULT result = DefWindowProcW(window_, message, wParam, lParam);
        if (!drawn_) {
            // The buttons count from the first frame, the confirming one only after the hold.
            drawn_ = true;
            holdConfirm();
        }
        return result;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) {
            SetFocus(refuse_);
            // Another window had the person's attention, and their next click may already be on
            // its way to where the confirming button is.
            if (drawn_)
                holdConfirm();
        }
        return 0;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (id == refuseId_ || id == IDOK) {
            if (drawn_)
                close(DialogAnswer::refused);
            return 0;
        }
        if (id == confirmId_) {
            if (confirmCounts())
                close(DialogAnswer::confirmed);
            return 0;
        }
        if (id == IDCANCEL) {
            close(DialogAnswer::dismissed);
            return 0;
        }
        break;
    }
    case WM_CLOSE:
        close(DialogAnswer::dismissed);
        return 0;
    case WM_DESTROY:
        // Also when the owner's window goes: the question is dismissed.
        holdTimer_.cancel();
        *handle_ = nullptr;
        RemovePropW(window_, platform::kPreTranslateProperty);
        // Before this dialog goes, so that the window, not another program, becomes active.
        if (IsWindow(owner_) && !otherDialogOver(owner_, window_))
            EnableWindow(owner_, TRUE);
        if (auto answered = std::exchange(answered_, nullptr))
            answered(DialogAnswer::dismissed);
        if (auto closed = std::exchange(closed_, nullptr))
            closed(this);
        return 0;
    case WM_NCDESTROY:
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        window_ = nullptr;
        delete this;
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace tavimor::tk
