// Addresses parsed by the system's own URL parser (CreateUri).
#include "browser/address.h"

#include "platform/windows/text.h"

#include <windows.h>
#include <urlmon.h>


namespace tavimor::browser {

namespace {

// An IUri's property, released with it.
class Bstr {
public:
    Bstr() = default;
    ~Bstr() { SysFreeString(value_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR* out() { return &value_; }
    std::string utf8() const { return value_ ? platform::toUtf8(std::wstring(value_, SysStringLen(value_))) : std::string(); }

private:
    BSTR value_ = nullptr;
};

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(const std::string& text)
{
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        decoded += text[i];
    }
    return decoded;
}

// The port the system gives a scheme when the address names none.
int defaultPortOf(const std::string& scheme)
{
    if (scheme == "https")
        return 443;
    if (scheme == "http")
        return 80;
    if (scheme == "ftp")
        return 21;
    return -1;
}

}  // namespace

std::optional<AddressParts> parseAddressWithPlatform(const std::string& address, HostForm hostForm)
{
    const DWORD flags = Uri_CREATE_NO_DECODE_EXTRA_INFO | Uri_CREATE_CANONICALIZE;
    IUri* uri = nullptr;
    if (FAILED(CreateUri(platform::toWide(address).c_str(), flags, 0, &uri)) || !uri)
        return std::nullopt;
    AddressParts parts;
    Bstr scheme, host;
    uri->GetSchemeName(scheme.out());
    uri->GetHost(host.out());
    DWORD port = 0;
    const bool hasPort = SUCCEEDED(uri->GetPort(&port)) && port != 0;
    uri->Release();

    parts.scheme = scheme.utf8();
    for (char& c : parts.scheme)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    parts.host = host.utf8();
    if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']')
        parts.host = parts.host.substr(1, parts.host.size() - 2);
    if (hostForm == HostForm::forReading)
        parts.host = percentDecoded(parts.host);
    // The parser reports the scheme's default port when the address names none; for the origins
    // made of these parts the two are the same.
    parts.port = hasPort && static_cast<int>(port) != defaultPortOf(parts.scheme) ? static_cast<int>(port) : -1;
    return parts;
}

}  // namespace tavimor::browser
