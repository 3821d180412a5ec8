#include "browser/permission_handler.h"

#include <glib.h>

#include <memory>
#include <string_view>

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
    GError* error = nullptr;
    std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, &error),
                                                      &g_uri_unref);
    if (!uri) {
        g_clear_error(&error);
        return {};
    }
    const char* scheme = g_uri_get_scheme(uri.get());
    const char* host = g_uri_get_host(uri.get());
    if (!scheme || !host || !*host)
        return {};

    // A literal IPv6 address keeps its brackets, or its colons would read as a port.
    std::string origin = std::string(scheme) + "://";
    const bool ipv6 = std::string_view(host).find(':') != std::string_view::npos;
    origin += ipv6 ? "[" + std::string(host) + "]" : std::string(host);

    // GUri reports -1 for "no port"; the scheme's own default port adds nothing for the reader.
    const int port = g_uri_get_port(uri.get());
    const bool isDefault = port < 0 || (g_ascii_strcasecmp(scheme, "https") == 0 && port == 443) ||
                           (g_ascii_strcasecmp(scheme, "http") == 0 && port == 80);
    if (!isDefault)
        origin += ":" + std::to_string(port);

    // An escaped control character in the host would decode into a line break or worse on screen.
    for (unsigned char c : origin)
        if (c < 0x20 || c == 0x7f)
            return {};
    return origin;
}

}  // namespace tavimor::browser
