#pragma once
// How the loop hands keyboard messages to the program's windows before they are dispatched: a
// top-level window with the property below gets `preTranslateMessage()` sent with the MSG, and
// returns nonzero when it took the message (its keys, a dialog's Tab, Enter and Escape).

#include <windows.h>

namespace tavimor::platform {

inline constexpr wchar_t kPreTranslateProperty[] = L"TavimorPreTranslate";

inline UINT preTranslateMessage()
{
    static const UINT message = RegisterWindowMessageW(L"TavimorPreTranslateMessage");
    return message;
}

}  // namespace tavimor::platform
