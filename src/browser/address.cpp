/*
 * Reads an address's scheme and folds ASCII case without the locale. parseAddress lets only
 * addresses that start with a scheme reach the platform parser. It then passes the platform's
 * scheme through addressScheme again, so the scheme it returns is valid and lower case whatever
 * the platform gives back.
 */
#include "browser/address.h"

#include <algorithm>

namespace tavimor::browser {

namespace {

char asciiLower(char c)
{
    // Only A–Z move, by one fixed offset; every other byte, UTF-8 included, passes through
    // unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

std::string addressScheme(const std::string& address)
{
    // RFC 3986: a letter, then letters, digits, "+", "-" or ".", then ":".
    if (address.empty() || !isAsciiLetter(address[0]))
        return {};
    std::size_t end = 1;
    while (end < address.size() &&
           (isAsciiLetter(address[end]) || isAsciiDigit(address[end]) || address[end] == '+' || address[end] == '-' ||
            address[end] == '.'))
        ++end;
    // Running off the end without a ':' returns empty, so "localhost" has no scheme.
    if (end >= address.size() || address[end] != ':')
        return {};
    std::string scheme = address.substr(0, end);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), asciiLower);
    return scheme;
}

std::optional<AddressParts> parseAddress(const std::string& address, HostForm hostForm)
{
    // A bare word is no address, though some parsers would take it for a file's name.
    if (addressScheme(address).empty())
        return std::nullopt;
    auto parts = parseAddressWithPlatform(address, hostForm);
    if (!parts)
        return std::nullopt;
    // Adding ':' lets addressScheme check and lower-case the platform's scheme: "HTTPS" gives
    // "https", and one with other characters comes back empty and is refused.
    parts->scheme = addressScheme(parts->scheme + ":");
    if (parts->scheme.empty())
        return std::nullopt;
    return parts;
}

std::string asciiLowercase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), asciiLower);
    return text;
}

bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    // The size test comes first, so std::equal never reads past the end of b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

}  // namespace tavimor::browser
