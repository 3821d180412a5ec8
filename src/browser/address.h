#pragma once
// Addresses, parsed by the platform's own library behind one function: GLib's GUri on Linux
// (platform/linux/address.cpp), the system's URL parsing on Windows (platform/windows/address.cpp).
// Everything the program decides about an address starts from these.

#include <optional>
#include <string>

namespace tavimor::browser {

// How the host comes back.
enum class HostForm {
    asWritten,  // as the address has it: escapes kept, an internationalised name as written
    forReading, // for a person to read: escapes decoded, an ASCII-encoded name in its own script
};

struct AddressParts {
    std::string scheme;  // in lower case
    std::string host;    // empty when the address names none; a literal IPv6 address without brackets
    int port = -1;       // -1 when the address names none
};

// The parts of an absolute address; none when it does not parse as one.
std::optional<AddressParts> parseAddress(const std::string& address, HostForm hostForm);

// The platform's parser behind parseAddress, given an address that starts with a scheme. The
// scheme it returns may be in any case.
std::optional<AddressParts> parseAddressWithPlatform(const std::string& address, HostForm hostForm);

// The scheme an address starts with, in lower case ("https" for "HTTPS://host/"); empty when it
// does not start with one. Reads only the scheme: the rest need not parse.
std::string addressScheme(const std::string& address);

// `text` with its ASCII letters in lower case and every other byte as it is (the locale plays no
// part): how scheme and host names are compared.
std::string asciiLowercase(std::string text);

// Whether two texts are equal, ignoring the case of ASCII letters only (the locale plays no part).
bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b);

}  // namespace tavimor::browser
