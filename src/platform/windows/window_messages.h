#pragma once
// How the loop hands keyboard and mouse-button messages to the program's windows before they are
// dispatched: a top-level window with the property below gets `preTranslateMessage()` sent with the
// MSG, and returns nonzero when it took the message (its keys, a dialog's Tab, Enter and Escape). A
// dialog also sees every press on it there, with its time, before any control acts on it.

#include <windows.h>

namespace tavimor::platform {

inline constexpr wchar_t kPreTranslateProperty[] = L"TavimorPreTranslate";

// The messages handed over: keys, and the mouse's buttons (not its moves) on a client area or a frame.
inline bool isKeyOrMouseButton(UINT message)
{
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message > WM_MOUSEMOVE && message <= WM_MOUSELAST) ||
           (message >= WM_NCLBUTTONDOWN && message <= WM_NCXBUTTONDBLCLK);
}

inline UINT preTranslateMessage()
{
    static const UINT message = RegisterWindowMessageW(L"TavimorPreTranslateMessage");
    return message;
}

}  // namespace tavimor::platform
