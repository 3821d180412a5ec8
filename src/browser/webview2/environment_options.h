#pragma once
// What the engine is started with: the user's language, and the SDK version the program was built
// against. The SDK's own options class needs WRL, which MinGW lacks; this is the same object as a
// small COM class of our own.

#include "WebView2.h"

#include <string>

namespace tavimor::browser::webview2 {

// The first language of a list as GetUserPreferredUILanguages gives it (tags each ended by a NUL,
// the list by another), when it is a well-formed language tag ("de-CH", "zh-Hans-CN"); empty when
// there is none, so that the engine keeps its own default.
std::wstring firstLanguage(const wchar_t* languages);

// The user's first preferred display language, as above.
std::wstring userLanguage();

// New options with `language` (empty: the engine's default) and one reference for the caller.
ICoreWebView2EnvironmentOptions* makeEnvironmentOptions(const std::wstring& language);

}  // namespace tavimor::browser::webview2
