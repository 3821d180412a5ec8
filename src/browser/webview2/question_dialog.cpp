#include "browser/webview2/question_dialog.h"

#include "platform/windows/text.h"
#include "platform/windows/window_messages.h"
#include "toolkit/scoped_timer.h"

#include <memory>
#include <utility>

namespace tavimor::browser::webview2 {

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

// Whether a dialog other than `except` is still open over `owner` (a permission request, another
// question): the owner stays disabled until the last one goes.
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

class QuestionDialog {
public:
    QuestionDialog(HWND owner, const Question& question, Answered answered)
        : owner_(owner), answered_(std::move(answered))
    {
        static const ATOM registered = [] {
            WNDCLASSEXW windowClass{sizeof(windowClass)};
            windowClass.lpfnWndProc = &QuestionDialog::procedure;
            windowClass.hInstance = thisModule();
            windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            windowClass.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
            windowClass.lpszClassName = kQuestionDialogClass;
            return RegisterClassExW(&windowClass);
        }();
        (void)registered;

        const UINT dpi = GetDpiForWindow(owner) ? GetDpiForWindow(owner) : 96;
        const auto scaled = [dpi](int pixels) { return MulDiv(pixels, static_cast<int>(dpi), 96); };
        NONCLIENTMETRICSW metrics{sizeof(metrics)};
        SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, dpi);
        font_ = CreateFontIndirectW(&metrics.lfMessageFont);
        LOGFONTW heading = metrics.lfMessageFont;
        heading.lfWeight = FW_BOLD;
        headingFont_ = CreateFontIndirectW(&heading);

        window_ = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kQuestionDialogClass,
                                  platform::toWide(question.title).c_str(),
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, 0, 0, 0, 0, owner, nullptr,
                                  thisModule(), this);
        SetPropW(window_, platform::kPreTranslateProperty, reinterpret_cast<HANDLE>(1));

        // The page's words are plain text: no "&" accelerators, long words wrapped anywhere.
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
        addText(question.text, font_);

        // The safe answer, then the confirming one, at the right; each as wide as its label needs.
        y += scaled(kGap) / 2;
        const std::wstring refuseLabel = platform::toWide(question.refuse);
        const std::wstring confirmLabel = platform::toWide(question.confirm);
        const auto buttonWidth = [&](const std::wstring& label) {
            const int wanted = measure(label, font_, DT_SINGLELINE).right + 2 * scaled(kGap);
            return std::min(std::max(scaled(kButtonMinWidth), wanted), contentWidth / 2 - scaled(4));
        };
        ReleaseDC(window_, dc);
        const int refuseWidth = buttonWidth(refuseLabel), confirmWidth = buttonWidth(confirmLabel);
        const int buttonHeight = scaled(kButtonHeight);
        const int confirmX = scaled(kDialogWidth) - scaled(kMargin) - confirmWidth;
        const int refuseX = confirmX - scaled(8) - refuseWidth;
        refuse_ = CreateWindowExW(0, L"BUTTON", refuseLabel.c_str(),
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, refuseX, y, refuseWidth,
                                  buttonHeight, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kRefuseButtonId)),
                                  thisModule(), nullptr);
        confirm_ = CreateWindowExW(0, L"BUTTON", confirmLabel.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                                   confirmX, y, confirmWidth, buttonHeight, window_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(kConfirmButtonId)), thisModule(),
                                   nullptr);
        for (HWND button : {refuse_, confirm_})
            SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        EnableWindow(confirm_, FALSE);
        y += buttonHeight + scaled(kMargin);

        RECT frame{0, 0, scaled(kDialogWidth), y};
        AdjustWindowRectExForDpi(&frame, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE, WS_EX_DLGMODALFRAME, dpi);
        RECT ownerRect;
        GetWindowRect(owner, &ownerRect);
        const int width = frame.right - frame.left, height = frame.bottom - frame.top;
        const int x = ownerRect.left + (ownerRect.right - ownerRect.left - width) / 2;
        const int top = ownerRect.top + (ownerRect.bottom - ownerRect.top - height) / 2;
        // Modal: the window takes no input while the question is open.
        EnableWindow(owner_, FALSE);
        SetWindowPos(window_, HWND_TOP, x, top, width, height, SWP_SHOWWINDOW);
        SetForegroundWindow(window_);
        SetFocus(refuse_);
    }

    ~QuestionDialog()
    {
        if (font_)
            DeleteObject(font_);
        if (headingFont_)
            DeleteObject(headingFont_);
    }

    QuestionDialog(const QuestionDialog&) = delete;
    QuestionDialog& operator=(const QuestionDialog&) = delete;

    // Cleared when the dialog goes, so that a late withdraw does nothing.
    std::shared_ptr<QuestionDialog*> handle() { return handle_; }

    void withdraw()
    {
        answered_ = nullptr;
        if (window_)
            DestroyWindow(window_);
    }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            auto* self = static_cast<QuestionDialog*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            self->window_ = window;
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        auto* self = reinterpret_cast<QuestionDialog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self)
            return DefWindowProcW(window, message, wParam, lParam);
        return self->handle(message, wParam, lParam);
    }

    void holdConfirm()
    {
        confirmReady_ = false;
        EnableWindow(confirm_, FALSE);
        confirmTimer_.start(kConfirmHold, [this] {
            confirmReady_ = true;
            EnableWindow(confirm_, TRUE);
        });
    }

    void close(bool confirmed)
    {
        if (auto answered = std::exchange(answered_, nullptr))
            answered(confirmed);
        if (window_)
            DestroyWindow(window_);
    }

    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == platform::preTranslateMessage())
            return IsDialogMessageW(window_, reinterpret_cast<MSG*>(lParam)) ? 1 : 0;
        switch (message) {
        case DM_GETDEFID:
            return MAKELRESULT(kRefuseButtonId, DC_HASDEFID);
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        case WM_PAINT: {
            const LRESULT result = DefWindowProcW(window_, message, wParam, lParam);
            if (!drawn_) {
                drawn_ = true;
                holdConfirm();
            }
            return result;
        }
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE) {
                SetFocus(refuse_);
                // The person's next click may have been meant for the window they came from.
                if (drawn_)
                    holdConfirm();
            }
            return 0;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
            case kRefuseButtonId:
            case IDOK:
                if (drawn_)
                    close(false);
                return 0;
            case kConfirmButtonId:
                if (drawn_ && confirmReady_)
                    close(true);
                return 0;
            case IDCANCEL:
                close(false);
                return 0;
            default:
                break;
            }
            break;
        case WM_CLOSE:
            close(false);
            return 0;
        case WM_DESTROY:
            // Also when the owner goes: the question is refused.
            confirmTimer_.cancel();
            *handle_ = nullptr;
            RemovePropW(window_, platform::kPreTranslateProperty);
            // Before this dialog goes, so that the window, not another program, becomes active.
            if (IsWindow(owner_) && !otherDialogOver(owner_, window_))
                EnableWindow(owner_, TRUE);
            if (auto answered = std::exchange(answered_, nullptr))
                answered(false);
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

    HWND owner_;
    Answered answered_;
    std::shared_ptr<QuestionDialog*> handle_ = std::make_shared<QuestionDialog*>(this);
    HWND window_ = nullptr;
    HWND refuse_ = nullptr;
    HWND confirm_ = nullptr;
    HFONT font_ = nullptr;
    HFONT headingFont_ = nullptr;
    tk::ScopedTimer confirmTimer_;
    bool drawn_ = false;
    bool confirmReady_ = false;
};

}  // namespace

Withdraw askOver(HWND owner, const Question& question, Answered answered)
{
    HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    if (!root || !IsWindow(root) || !IsWindowVisible(root)) {
        answered(false);
        return [] {};
    }
    // The dialog owns itself: it goes with its window.
    auto* dialog = new QuestionDialog(root, question, std::move(answered));
    std::weak_ptr<QuestionDialog*> handle = dialog->handle();
    return [handle] {
        if (auto open = handle.lock(); open && *open)
            (*open)->withdraw();
    };
}

}  // namespace tavimor::browser::webview2
