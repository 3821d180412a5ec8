#pragma once
// The program's modal question on Windows: a Win32 dialog over a window with a bold heading, a few
// lines of plain text, and two buttons at the right: the safe answer first, which is the default
// and has the focus (Enter never confirms, Escape dismisses), then the confirming one, which is
// disabled and ignores presses for the question's hold each time the dialog is first drawn or
// becomes active again (the person's next click may have been meant for the window they came from).
// Every press on the dialog starts the hold again: a click on the confirming button counts only if
// its press came a hold after the press before it, and a key or a screen reader's action only once
// the last press is a hold ago; a page that has the person click again and again where the button
// appears never gets a "yes".
//
// The owner takes no input while any such dialog is open over it. The dialog answers once: refused,
// confirmed, or dismissed when it goes any other way (Escape, its close button, its owner going
// away). No nested loop runs: the program's one loop serves it.

#include "toolkit/scoped_timer.h"

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavimor::tk {

enum class DialogAnswer { refused, confirmed, dismissed };

struct TwoButtonQuestion {
    const wchar_t* windowClass;  // for tests to find it by
    std::string title;           // the caption and the heading
    std::vector<std::string> lines;
    std::string refuse;  // the safe answer, the default
    std::string confirm;
    int refuseId;  // the buttons' control ids
    int confirmId;
    std::chrono::milliseconds confirmHold;
    // Made the foreground window when shown (a question the backend asks while the window may not be).
    bool takeForeground = false;
};

class TwoButtonDialog {
public:
    using Answered = std::function<void(DialogAnswer answer)>;
    using Closed = std::function<void(TwoButtonDialog* gone)>;

    // Shows `question` over `owner` and disables it. The dialog owns itself and goes with its
    // window; `answered` is told once (unless withdrawn), then `closed` as the window goes.
    static TwoButtonDialog& open(HWND owner, const TwoButtonQuestion& question, Answered answered,
                                 Closed closed = {});

    TwoButtonDialog(const TwoButtonDialog&) = delete;
    TwoButtonDialog& operator=(const TwoButtonDialog&) = delete;

    // Empty once the dialog is gone, so that a late call does nothing.
    std::weak_ptr<TwoButtonDialog*> handle() const { return handle_; }

    // The confirming button ignores presses for the hold from now (e.g. uncovered by another dialog).
    void holdConfirm();
    // Answers `answer` unless answered already, then closes.
    void close(DialogAnswer answer);
    // Closes without answering and without telling `closed`.
    void withdraw();

private:
    TwoButtonDialog(HWND owner, const TwoButtonQuestion& question, Answered answered, Closed closed);
    ~TwoButtonDialog();

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    // Notes a mouse button's message on the dialog or a control of it before it is dispatched.
    void noteMouseButton(const MSG& queued);
    // Whether `time` (the message clock) is at least the hold after the last press.
    bool quietSincePress(DWORD time) const;
    // Whether the confirming button's command now counts.
    bool confirmCounts() const;

    HWND owner_;
    int refuseId_;
    int confirmId_;
    std::chrono::milliseconds confirmHold_;
    Answered answered_;
    Closed closed_;
    std::shared_ptr<TwoButtonDialog*> handle_ = std::make_shared<TwoButtonDialog*>(this);
    HWND window_ = nullptr;
    HWND refuse_ = nullptr;
    HWND confirm_ = nullptr;
    HFONT font_ = nullptr;
    HFONT headingFont_ = nullptr;
    ScopedTimer holdTimer_;
    bool drawn_ = false;
    bool confirmReady_ = false;
    // The presses on the dialog, by the message clock.
    std::optional<DWORD> lastPressTime_;
    bool pressSeen_ = false;
    bool pressMayConfirm_ = false;
    struct Release {
        DWORD time;
        bool mayConfirm;
    };
    std::optional<Release> lastRelease_;
};

}  // namespace tavimor::tk
