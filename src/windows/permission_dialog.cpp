#include "windows/permission_dialog.h"

#include "home/permission_question.h"
#include "platform/windows/text.h"
#include "platform/windows/window_messages.h"
#include "toolkit/scoped_timer.h"

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tavimor::windows {

namespace {

using browser::PermissionDecision;
using browser::PermissionKind;

constexpr int kDialogWidth = 420;  // at 96 dpi
constexpr int kMargin = 20;
constexpr int kGap = 12;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 28;

HINSTANCE thisModule()
{
    return GetModuleHandleW(nullptr);
}

class PermissionDialog {
public:
    using ClosedCallback = std::function<void(PermissionDialog*)>;

    PermissionDialog(HWND owner, PermissionKind kind, const std::string& origin,
                     tk::Completer<PermissionDecision> answer, ClosedCallback closed)
        : answer_(std::move(answer)), closed_(std::move(closed))
    {
        static const ATOM registered = [] {
            WNDCLASSEXW windowClass{sizeof(windowClass)};
            windowClass.lpfnWndProc = &PermissionDialog::procedure;
            windowClass.hInstance = thisModule();
            windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            windowClass.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
            windowClass.lpszClassName = kPermissionDialogClass;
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

        const std::wstring title = platform::toWide(home::kPermissionDialogTitle);
        window_ = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kPermissionDialogClass, title.c_str(),
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, 0, 0, 0, 0, owner, nullptr,
                                  thisModule(), this);
        SetPropW(window_, platform::kPreTranslateProperty, reinterpret_cast<HANDLE>(1));

        // Everything the page put in is plain text: SS_NOPREFIX keeps an "&" from becoming an
        // accelerator, and SS_EDITCONTROL wraps a long origin anywhere instead of cutting it.
        const DWORD textStyle = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL;
        const int contentWidth = scaled(kDialogWidth) - 2 * scaled(kMargin);
        int y = scaled(kMargin);
        const auto addText = [&](const std::string& text, HFONT font) {
            const std::wstring wide = platform::toWide(text);
            HWND label = CreateWindowExW(0, L"STATIC", wide.c_str(), textStyle, scaled(kMargin), y, contentWidth, 0,
                                         window_, nullptr, thisModule(), nullptr);
            SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
            RECT measured{0, 0, contentWidth, 0};
            HDC dc = GetDC(label);
            HGDIOBJ previous = SelectObject(dc, font);
            DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &measured,
                      DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
            SelectObject(dc, previous);
            ReleaseDC(label, dc);
            SetWindowPos(label, nullptr, 0, 0, contentWidth, measured.bottom, SWP_NOMOVE | SWP_NOZORDER);
            y += measured.bottom + scaled(kGap);
            return label;
        };
        addText(home::kPermissionDialogTitle, headingFont_);
        addText(home::permissionQuestion(kind), font_);
        addText(home::permissionOriginLine(origin), font_);

        // "Deny" then "Allow", at the right; "Deny" is the default.
        y += scaled(kGap) / 2;
        const int buttonWidth = scaled(kButtonWidth), buttonHeight = scaled(kButtonHeight);
        const int allowX = scaled(kDialogWidth) - scaled(kMargin) - buttonWidth;
        const int denyX = allowX - scaled(8) - buttonWidth;
        deny_ = CreateWindowExW(0, L"BUTTON", platform::toWide(home::kDenyButton).c_str(),
                                WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, denyX, y, buttonWidth,
                                buttonHeight, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kDenyButtonId)),
                                thisModule(), nullptr);
        allow_ = CreateWindowExW(0, L"BUTTON", platform::toWide(home::kAllowButton).c_str(),
                                 WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, allowX, y, buttonWidth,
                                 buttonHeight, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kAllowButtonId)),
                                 thisModule(), nullptr);
        for (HWND button : {deny_, allow_})
            SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        // Not ready until the dialog has been drawn and the hold has passed.
        EnableWindow(allow_, FALSE);
        y += buttonHeight + scaled(kMargin);

        // Centred over the owner's window.
        RECT frame{0, 0, scaled(kDialogWidth), y};
        AdjustWindowRectExForDpi(&frame, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE, WS_EX_DLGMODALFRAME, dpi);
        RECT ownerRect;
        GetWindowRect(owner, &ownerRect);
        const int width = frame.right - frame.left, height = frame.bottom - frame.top;
        const int x = ownerRect.left + (ownerRect.right - ownerRect.left - width) / 2;
        const int top = ownerRect.top + (ownerRect.bottom - ownerRect.top - height) / 2;
        SetWindowPos(window_, HWND_TOP, x, top, width, height, SWP_SHOWWINDOW);
        SetFocus(deny_);
    }

    ~PermissionDialog()
    {
        if (font_)
            DeleteObject(font_);
        if (headingFont_)
            DeleteObject(headingFont_);
    }

    PermissionDialog(const PermissionDialog&) = delete;
    PermissionDialog& operator=(const PermissionDialog&) = delete;

    HWND handle() const { return window_; }

    // Closes the dialog answered `none`, without telling the prompt.
    void withdraw()
    {
        closed_ = nullptr;
        close(PermissionDecision::none);
    }

    // "Allow" ignores presses for kAllowHold from now.
    void holdAllow()
    {
        if (!window_)
            return;
        allowReady_ = false;
        EnableWindow(allow_, FALSE);
        allowTimer_.start(home::kAllowHold, [this] {
            allowReady_ = true;
            EnableWindow(allow_, TRUE);
        });
    }

    // Answers once, then goes: the window is destroyed and this object with it.
    void close(PermissionDecision decision)
    {
        if (!answer_.isCompleted())
            answer_.complete(decision);
        if (window_)
            DestroyWindow(window_);
    }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE) {
            auto* self = static_cast<PermissionDialog*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            self->window_ = window;
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        auto* self = reinterpret_cast<PermissionDialog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self)
            return DefWindowProcW(window, message, wParam, lParam);
        return self->handle(message, wParam, lParam);
    }

    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == platform::preTranslateMessage()) {
            // Tab between the buttons, Enter for the focused (or default) one, Escape to dismiss.
            return IsDialogMessageW(window_, reinterpret_cast<MSG*>(lParam)) ? 1 : 0;
        }
        switch (message) {
        case DM_GETDEFID:
            return MAKELRESULT(kDenyButtonId, DC_HASDEFID);
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            // The texts and buttons on the dialog's own background, not the system's grey.
            SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        case WM_PAINT: {
            const LRESULT result = DefWindowProcW(window_, message, wParam, lParam);
            if (!drawn_) {
                // The buttons count from the first frame, "Allow" only after the hold.
                drawn_ = true;
                holdAllow();
            }
            return result;
        }
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE) {
                SetFocus(deny_);
                // Another window had the person's attention, and their next click may already be
                // on its way to where "Allow" is.
                if (drawn_)
                    holdAllow();
            }
            return 0;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
            case kDenyButtonId:
            case IDOK:
                if (drawn_)
                    close(PermissionDecision::deny);
                return 0;
            case kAllowButtonId:
                if (drawn_ && allowReady_)
                    close(PermissionDecision::allow);
                return 0;
            case IDCANCEL:
                close(PermissionDecision::none);
                return 0;
            default:
                break;
            }
            break;
        case WM_CLOSE:
            close(PermissionDecision::none);
            return 0;
        case WM_DESTROY:
            // Also when the owner's window goes: the request is answered `none`.
            allowTimer_.cancel();
            if (!answer_.isCompleted())
                answer_.complete(PermissionDecision::none);
            RemovePropW(window_, platform::kPreTranslateProperty);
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

    tk::Completer<PermissionDecision> answer_;
    ClosedCallback closed_;
    HWND window_ = nullptr;
    HWND deny_ = nullptr;
    HWND allow_ = nullptr;
    HFONT font_ = nullptr;
    HFONT headingFont_ = nullptr;
    tk::ScopedTimer allowTimer_;
    bool drawn_ = false;
    bool allowReady_ = false;
};

class DialogPrompt final : public browser::PermissionPrompt {
public:
    ~DialogPrompt() override
    {
        // Dialogs outliving the prompt would answer a page that no longer listens.
        closeAll();
    }

    void withdrawAll() override { closeAll(); }

    tk::Pending<PermissionDecision> ask(tk::NavigationRoot& root, PermissionKind kind,
                                        const std::string& origin) override
    {
        tk::Completer<PermissionDecision> answer;
        HWND owner = root.window();
        if (!owner || !IsWindow(owner)) {
            answer.complete(PermissionDecision::none);
            return answer.pending();
        }
        if (open_.empty()) {
            owner_ = owner;
            // Modal: the window takes no input while a question about it is open.
            EnableWindow(owner_, FALSE);
        }
        // The dialog owns itself: it goes with its window.
        auto* dialog = new PermissionDialog(owner, kind, origin, answer, [this](PermissionDialog* gone) { closed(gone); });
        open_.push_back(dialog);
        return answer.pending();
    }

private:
    void closeAll()
    {
        const auto dialogs = std::exchange(open_, {});
        enableOwner();
        for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it)
            (*it)->withdraw();
    }

    void closed(PermissionDialog* gone)
    {
        const bool wasOnTop = !open_.empty() && open_.back() == gone;
        std::erase(open_, gone);
        if (open_.empty()) {
            enableOwner();
        } else if (wasOnTop) {
            // The dialog underneath is uncovered where the person was just clicking.
            open_.back()->holdAllow();
        }
    }

    void enableOwner()
    {
        // Before the last dialog goes, so that the window, not another program, becomes active;
        // not while another modal question over the window (the browser's own) is still open.
        if (owner_ && IsWindow(owner_) && !otherQuestionOver(owner_))
            EnableWindow(owner_, TRUE);
        owner_ = nullptr;
    }

    static bool otherQuestionOver(HWND owner)
    {
        struct Search {
            HWND owner;
            bool found = false;
        } search{owner};
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND window, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                wchar_t name[64] = {};
                GetClassNameW(window, name, 64);
                if (GetWindow(window, GW_OWNER) == s->owner && IsWindowVisible(window) &&
                    (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME) &&
                    std::wstring(name) != kPermissionDialogClass) {
                    s->found = true;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    // Oldest first: each new dialog opens on top of the ones before.
    std::vector<PermissionDialog*> open_;
    HWND owner_ = nullptr;
};

}  // namespace

std::unique_ptr<browser::PermissionPrompt> createPermissionDialog()
{
    return std::make_unique<DialogPrompt>();
}

}  // namespace tavimor::windows
