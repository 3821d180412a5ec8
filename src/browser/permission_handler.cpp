#include "browser/permission_handler.h"

#include "browser/address.h"

namespace tavimor::browser {

tk::Pending<PermissionDecision> handlePermissionRequest(const tk::NavigatorKey& navigatorKey,
                                                        PermissionPrompt& prompt, const std::string& address,
                                                        PermissionKind kind, bool /*isUserInitiated*/)
{
    tk::NavigationRoot* root = navigatorKey.currentRoot();
    if (!root)
        return tk::Pending<PermissionDecision>::failed(NoNavigationRoot());
    return prompt.ask(*root, kind, originOf(address));
}

std::string originOf(const std::string& address)
{
    const auto parts = parseAddress(address, HostForm::forReading);
    if (!parts || parts->scheme.empty() || parts->host.empty())
        return {};
    const std::string& scheme = parts->scheme;
    const std::string& host = parts->host;

    // A literal IPv6 address keeps its brackets, or its colons would read as a port.
    std::string origin = scheme + "://";
    const bool ipv6 = host.find(':') != std::string::npos;
    origin += ipv6 ? "[" + host + "]" : host;

    // The scheme's own default port adds nothing for the reader.
    const int port = parts->port;
    const bool isDefault = port < 0 || (scheme == "https" && port == 443) || (scheme == "http" && port == 80);
    if (!isDefault)
        origin += ":" + std::to_string(port);

    // An escaped control character in the host would decode into a line break or worse on screen.
    for (unsigned char c : origin)
        if (c < 0x20 || c == 0x7f)
            return {};
    return origin;
}

}  // namespace tavimor::browser
