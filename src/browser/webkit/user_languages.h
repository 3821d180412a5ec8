#pragma once
// The user's languages, as the engine tells them to sites and checks spelling in. They come from the locale the desktop
// session gives every program (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, as GLib reads them); the
// program's own texts do not follow them. Free of engine headers, so that tests can check it.

#include <string>
#include <vector>

namespace tavimor::browser::webkit {

// Language tags for sites (Accept-Language, navigator.languages), most preferred first, from
// locale names as g_get_language_names() lists them: "de_DE.UTF-8", "de_DE", "de", "C" give
// "de-DE", "de", "en". English closes every list, as sites fall back to it; the C and POSIX
// locales name no language and give "en-US" alone.
std::vector<std::string> siteLanguagesFrom(const std::vector<std::string>& localeNames);

// Dictionary names to check spelling in ("de_DE", "de"), most preferred first; empty for the C
// and POSIX locales.
std::vector<std::string> spellingLanguagesFrom(const std::vector<std::string>& localeNames);

// The locale names of this process, from g_get_language_names().
std::vector<std::string> userLocaleNames();

}  // namespace tavimor::browser::webkit
