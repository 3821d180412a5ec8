#pragma once
// UTF-8, as the program's neutral code keeps text, to and from the UTF-16 that Windows takes.

#include <string>

namespace tavimor::platform {

std::wstring toWide(const std::string& text);
std::string toUtf8(const std::wstring& text);
std::string toUtf8(const wchar_t* text);

}  // namespace tavimor::platform
