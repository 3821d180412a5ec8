/*
 * Converts between UTF-8 and UTF-16 with the Win32 calls, each in two passes: one to measure the
 * result, one to fill a string of that size.
 */
#include "platform/windows/text.h"

#include <windows.h>

namespace tavimor::platform {

std::wstring toWide(const std::string& text)
{
    // Returns at once, since the conversion calls reject an input length of zero.
    if (text.empty())
        return {};
    // The explicit length counts no terminator, so none is added to the result.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string toUtf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr, nullptr);
    return narrow;
}

std::string toUtf8(const wchar_t* text)
{
    // A null pointer gives an empty string.
    return text ? toUtf8(std::wstring(text)) : std::string();
}

}  // namespace tavimor::platform
