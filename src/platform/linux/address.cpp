// Addresses parsed by GLib's GUri.
#include "browser/address.h"

#include <glib.h>

#include <memory>

namespace tavimor::browser {

std::optional<AddressParts> parseAddressWithPlatform(const std::string& address, HostForm hostForm)
{
    // As written: escapes kept and the host taken as it is, not as a DNS name that GLib would turn
    // into its own script.
    const auto flags = hostForm == HostForm::asWritten
                           ? static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS)
                           : G_URI_FLAGS_NONE;
    std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(g_uri_parse(address.c_str(), flags, nullptr), &g_uri_unref);
    if (!uri)
        return std::nullopt;
    AddressParts parts;
    const char* scheme = g_uri_get_scheme(uri.get());
    if (!scheme)
        return std::nullopt;
    parts.scheme = scheme;
    if (const char* host = g_uri_get_host(uri.get()))
        parts.host = host;
    parts.port = g_uri_get_port(uri.get());
    return parts;
}

}  // namespace tavimor::browser
