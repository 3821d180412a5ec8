#include "browser/link_policy.h"

#include "browser/address.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>

namespace tavimor::browser {

namespace {

using enum Opening;
using enum Destination;
using enum LinkOutcome;

// Read row by row: what happens to each kind of address, opened in the window or in a new one,
// by the user or by the page on its own.
constexpr std::array kRules{
    // Same window. The front end and the sites it leads to (a sign-in elsewhere and its way back)
    // load as they always did.
    LinkRule{sameWindow, frontEnd, true, load},
    LinkRule{sameWindow, frontEnd, false, load},
    LinkRule{sameWindow, otherWeb, true, load},
    LinkRule{sameWindow, otherWeb, false, load},
    LinkRule{sameWindow, plainHttp, true, refuse},
    LinkRule{sameWindow, plainHttp, false, refuse},
    // A mail or phone link opens its program; it must never replace the front end.
    LinkRule{sameWindow, desktopScheme, true, openInDesktop},
    LinkRule{sameWindow, desktopScheme, false, refuse},
    // A dropped file, data: or javascript: address never becomes the page.
    LinkRule{sameWindow, local, true, refuse},
    LinkRule{sameWindow, local, false, refuse},
    LinkRule{sameWindow, blank, true, load},
    LinkRule{sameWindow, blank, false, load},

    // New windows. Outside content the user chose to see goes to their own browser.
    LinkRule{newWindow, frontEnd, true, popupPolicy},
    LinkRule{newWindow, frontEnd, false, popupPolicy},
    LinkRule{newWindow, otherWeb, true, openInDesktop},
    LinkRule{newWindow, otherWeb, false, popupPolicy},
    LinkRule{newWindow, plainHttp, true, openInDesktop},
    LinkRule{newWindow, plainHttp, false, popupPolicy},
    LinkRule{newWindow, desktopScheme, true, openInDesktop},
    LinkRule{newWindow, desktopScheme, false, refuse},
    LinkRule{newWindow, local, true, refuse},
    LinkRule{newWindow, local, false, refuse},
    LinkRule{newWindow, blank, true, popupPolicy},
    LinkRule{newWindow, blank, false, popupPolicy},
};

// The parts of an absolute http(s) address that names a host, the host in lower case.
std::optional<AddressParts> webAddressParts(const std::string& address)
{
    auto parts = parseAddress(address, HostForm::asWritten);
    if (!parts || (parts->scheme != "https" && parts->scheme != "http") || parts->host.empty())
        return std::nullopt;
    parts->host = asciiLowercase(std::move(parts->host));
    return parts;
}

std::string schemeOf(const std::string& address)
{
    return addressScheme(address);
}

bool isLoopbackHost(const std::string& host)
{
    if (host == "localhost" || host.ends_with(".localhost") || host == "::1" || host == "[::1]")
        return true;
    return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string::npos;
}

}  // namespace

std::span<const LinkRule> linkRules()
{
    return kRules;
}

LinkOutcome decideLink(Opening opening, Destination destination, bool byUser)
{
    for (const LinkRule& rule : kRules)
        if (rule.opening == opening && rule.destination == destination && rule.byUser == byUser)
            return rule.outcome;
    return refuse;  // unreachable: the table covers every combination
}

std::string webOrigin(const std::string& address)
{
    const auto parts = webAddressParts(address);
    if (!parts)
        return {};
    const std::string& scheme = parts->scheme;
    std::string origin = scheme + "://";
    const std::string& name = parts->host;
    origin += name.find(':') != std::string::npos ? "[" + name + "]" : name;
    const int port = parts->port;
    if (port > 0 && port != (scheme == "https" ? 443 : 80))
        origin += ":" + std::to_string(port);
    return origin;
}

std::string webHost(const std::string& address)
{
    const auto parts = webAddressParts(address);
    return parts ? parts->host : std::string();
}

std::string foreignOriginAfter(const std::string& shownBefore, const std::string& address,
                               const std::string& frontendOrigin)
{
    // The document is about:blank whatever query or fragment follows.
    const std::string document = address.substr(0, address.find_first_of("?#"));
    if (asciiLowercase(document) == "about:blank")
        return shownBefore;
    // A blob's document is the site's that made it ("blob:https://host/uuid"), and loads in the
    // window as that site's page does (classifyAddress): it is named as that site.
    const std::string origin = webOrigin(schemeOf(address) == "blob" ? address.substr(5) : address);
    return origin == frontendOrigin ? std::string() : origin;
}

Destination classifyAddress(const std::string& address, const std::string& frontendOrigin)
{
    const std::string scheme = schemeOf(address);
    if (scheme == "https" || scheme == "http") {
        const std::string origin = webOrigin(address);
        if (origin.empty())
            return local;  // an http address without a host is nothing to load
        if (!frontendOrigin.empty() && origin == frontendOrigin)
            return frontEnd;
        if (scheme == "https")
            return otherWeb;
        return isLoopbackHost(webHost(address)) ? otherWeb : plainHttp;
    }
    if (scheme == "blob") {
        // The page's own data; its origin is the one that made it ("blob:https://host/uuid").
        const Destination inner = classifyAddress(address.substr(5), frontendOrigin);
        return inner == frontEnd || inner == otherWeb ? inner : local;
    }
    if (scheme == "about") {
        const std::string rest = asciiLowercase(address.substr(6));
        return rest == "blank" || rest == "srcdoc" ? blank : local;
    }
    // Schemes that name something inside this computer or this page, or that the engine itself
    // serves; none of them is a program's to open.
    static constexpr const char* kLocalSchemes[] = {"file", "data", "javascript", "about", "resource",
                                                     "webkit", "view-source", "filesystem", "ws", "wss"};
    if (scheme.empty() || std::find(std::begin(kLocalSchemes), std::end(kLocalSchemes), scheme) != std::end(kLocalSchemes))
        return local;
    return desktopScheme;
}

std::string addressWithoutQuery(const std::string& address)
{
    return address.substr(0, address.find_first_of("?#"));
}

HandOff handOffFor(const std::string& address)
{
    const std::string scheme = addressScheme(address);
    // Files of this computer or of a share: what opens them there runs with the user's rights.
    static constexpr const char* kNever[] = {"file", "smb", "nfs", "sftp", "ssh"};
    if (scheme.empty() || std::find(std::begin(kNever), std::end(kNever), scheme) != std::end(kNever))
        return HandOff::never;
    // A desktop launcher runs whatever it names, wherever it comes from; its name may be spelled
    // with escapes ("%2Edesktop") or hide behind a trailing slash.
    // Lowered once the escapes are decoded: "%44esktop" is "Desktop" before it is "desktop".
    std::string path = addressWithoutQuery(address);
    for (std::size_t at = path.find('%'); at != std::string::npos && at + 2 < path.size(); at = path.find('%', at + 1)) {
        const std::string hex = path.substr(at + 1, 2);
        if (std::isxdigit(static_cast<unsigned char>(hex[0])) && std::isxdigit(static_cast<unsigned char>(hex[1])))
            path.replace(at, 3, 1, static_cast<char>(std::stoi(hex, nullptr, 16)));
    }
    path = asciiLowercase(path);
    while (!path.empty() && (path.back() == '/' || path.back() == '.' || static_cast<unsigned char>(path.back()) <= ' '))
        path.pop_back();
    if (path.ends_with(".desktop"))
        return HandOff::never;
    static constexpr const char* kDirect[] = {"mailto", "tel", "sip", "callto", "https"};
    if (std::find(std::begin(kDirect), std::end(kDirect), scheme) != std::end(kDirect))
        return HandOff::direct;
    return HandOff::confirm;
}

std::string redactedAddress(const std::string& address)
{
    const std::string origin = webOrigin(address);
    if (!origin.empty())
        return origin;
    const std::string scheme = schemeOf(address);
    return scheme.empty() ? "(not an address)" : scheme + ":";
}

}  // namespace tavimor::browser
