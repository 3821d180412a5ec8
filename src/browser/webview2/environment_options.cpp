/*
 * Finds the user's first preferred display language and builds the COM options object the engine
 * is started with. userLanguage reads the system's language list, and firstLanguage keeps only its
 * first entry, and only when that entry passes isLanguageTag. makeEnvironmentOptions wraps that
 * language in EnvironmentOptions, which stores each string option and hands it out as a new
 * CoTaskMem copy.
 */
#include "browser/webview2/environment_options.h"

#include "browser/webview2/com_handler.h"

#include <windows.h>

#include <cwchar>
#include <vector>

namespace tavimor::browser::webview2 {

namespace {

// Language tags are letters, digits and hyphens, in parts of one to eight characters.
bool isLanguageTag(const std::wstring& tag)
{
    if (tag.empty() || tag.size() > 85)
        return false;
    // `part` counts the characters of the current part, so a hyphen at the start or two hyphens in
    // a row (part 0) refuse the tag. For "de-CH", part goes 1, 2, back to 0, then 1, 2, and the
    // tag is accepted.
    std::size_t part = 0;
    for (wchar_t c : tag) {
        if (c == L'-') {
            if (part == 0)
                return false;
            part = 0;
            continue;
        }
        const bool letterOrDigit = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
        // A ninth letter or digit in one part fails here; any other character fails at once.
        if (!letterOrDigit || ++part > 8)
            return false;
    }
    // A trailing hyphen leaves part at 0, so a tag like "de-" is refused.
    return part > 0;
}

LPWSTR comCopy(const std::wstring& text)
{
    // This is COM task memory, which the caller frees with CoTaskMemFree. The +1 makes room for
    // the NUL.
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy)
        wcscpy(copy, text.c_str());
    return copy;
}

// The later option interfaces are not offered: the engine keeps their defaults.
class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions> {
public:
    explicit EnvironmentOptions(std::wstring language) : language_(std::move(language)) {}

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return give(arguments_, value); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return take(arguments_, value); }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return take(language_, value); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override { return give(version_, value); }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override { return take(version_, value); }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override
    {
        if (!allow)
            return E_POINTER;
        *allow = allowSingleSignOn_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override
    {
        allowSingleSignOn_ = allow;
        return S_OK;
    }

private:
    // The destructor is private, so no code outside the class can delete the object or create it
    // on the stack.
    ~EnvironmentOptions() override = default;

    static HRESULT give(const std::wstring& text, LPWSTR* value)
    {
        if (!value)
            return E_POINTER;
        *value = comCopy(text);
        // A failed copy leaves *value null and reports E_OUTOFMEMORY.
        return *value ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT take(std::wstring& text, LPCWSTR value)
    {
        // A null value clears the option to empty.
        text = value ? value : L"";
        return S_OK;
    }

    std::wstring arguments_;
    std::wstring language_;
    // As the SDK's own options have it: the runtime version the SDK was made for, by which the
    // loader picks a compatible runtime.
    std::wstring version_ = L"" TAVIMOR_WEBVIEW2_TARGET_VERSION;
    BOOL allowSingleSignOn_ = FALSE;
};

}  // namespace

std::wstring firstLanguage(const wchar_t* languages)
{
    if (!languages)
        return {};
    // Building the string from the pointer stops at the first NUL, so only the first tag of the
    // list is kept.
    const std::wstring first = languages;
    return isLanguageTag(first) ? first : std::wstring();
}

std::wstring userLanguage()
{
    ULONG count = 0, size = 0;
    // The first call passes no buffer and only asks for the list's size in characters. A size of
    // zero means there are no languages.
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0)
        return {};
    std::vector<wchar_t> list(size);
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, list.data(), &size))
        return {};
    return firstLanguage(list.data());
}

ICoreWebView2EnvironmentOptions* makeEnvironmentOptions(const std::wstring& language)
{
    return new EnvironmentOptions(language);
}

}  // namespace tavimor::browser::webview2
