/*
 * Turns locale names into language lists for sites and dictionary names for spelling. Both lists
 * parse each name with languageOf, skip names it rejects, and keep only the first appearance of
 * each result, in input order. They differ in the separator and the fallback: sites get "en-US"
 * alone or a closing "en", spelling gets nothing added. userLocaleNames supplies GLib's list as
 * input.
 */
#include "browser/webkit/user_languages.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include <glib.h>

namespace tavimor::browser::webkit {

namespace {

struct LocaleLanguage {
    std::string language;  // "de"
    std::string territory;  // "DE", or empty
};

// "de_DE.UTF-8@euro" → {de, DE}. Nothing for the C and POSIX locales and for names that are not
// a language code (two or three letters).
std::optional<LocaleLanguage> languageOf(const std::string& localeName)
{
    // Cuts the codeset and modifier: "sr_RS@latin" gives "sr_RS".
    std::string name = localeName.substr(0, localeName.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX")
        return std::nullopt;
    LocaleLanguage result;
    const auto underscore = name.find('_');
    // Without an underscore, substr up to npos keeps the whole name.
    result.language = name.substr(0, underscore);
    if (underscore != std::string::npos)
        result.territory = name.substr(underscore + 1);
    auto letters = [](const std::string& text) {
        return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalpha(c); });
    };
    // "deu" passes; "d", "german" and "en1" are rejected.
    if (result.language.size() < 2 || result.language.size() > 3 || !letters(result.language))
        return std::nullopt;
    // A territory with other characters is dropped: "es_419" gives "es" alone.
    if (!letters(result.territory))
        result.territory.clear();
    return result;
}

void addOnce(std::vector<std::string>& list, std::string item)
{
    // Keeping the first position preserves preference order.
    if (std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(std::move(item));
}

}  // namespace

std::vector<std::string> siteLanguagesFrom(const std::vector<std::string>& localeNames)
{
    std::vector<std::string> tags;
    for (const auto& name : localeNames)
        if (auto language = languageOf(name))
            addOnce(tags, language->territory.empty() ? language->language
                                                      : language->language + "-" + language->territory);
    if (tags.empty())
        return {"en-US"};
    // Appended last unless already present: "en_US", "en" gives "en-US", "en".
    addOnce(tags, "en");
    return tags;
}

std::vector<std::string> spellingLanguagesFrom(const std::vector<std::string>& localeNames)
{
    std::vector<std::string> dictionaries;
    for (const auto& name : localeNames)
        if (auto language = languageOf(name))
            addOnce(dictionaries, language->territory.empty() ? language->language
                                                              : language->language + "_" + language->territory);
    return dictionaries;
}

std::vector<std::string> userLocaleNames()
{
    std::vector<std::string> names;
    // GLib's list ends with a null entry.
    for (const gchar* const* name = g_get_language_names(); name && *name; ++name)
        names.emplace_back(*name);
    return names;
}

}  // namespace tavimor::browser::webkit
