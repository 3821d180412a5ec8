#include "browser/download_names.h"

#include "browser/address.h"

#include <cstdint>
#include <system_error>

namespace tavimor::browser {

namespace {

// The two-part extensions that a number must not split ("backup (1).tar.gz", not "backup.tar (1).gz").
constexpr const char* kDoubleExtensions[] = {".tar.gz", ".tar.bz2", ".tar.xz", ".tar.zst"};

std::size_t extensionStart(const std::string& name)
{
    for (const char* extension : kDoubleExtensions) {
        const std::string ext = extension;
        if (name.size() > ext.size() && equalsIgnoringAsciiCase(name.substr(name.size() - ext.size()), ext))
            return name.size() - ext.size();
    }
    const auto dot = name.rfind('.');
    // A dot at the start is no extension, and neither is a long tail or one with a space in it.
    if (dot == std::string::npos || dot == 0 || name.size() - dot > 16 || name.find(' ', dot) != std::string::npos)
        return name.size();
    return dot;
}

// Cuts `text` (valid UTF-8) to at most `bytes` bytes without splitting a character.
std::string cutUtf8(const std::string& text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;  // back to the first byte of the character that would be split
    return text.substr(0, end);
}

// The character that starts at `text[at]` and its length in bytes, or a length of 0 when the bytes
// there are not a character in UTF-8 (overlong forms, surrogates and values past U+10FFFF
// included).
struct Decoded {
    char32_t c = 0;
    std::size_t length = 0;
};

Decoded decodeUtf8(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    std::size_t length = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (first < 0x80)
        return {first, 1};
    if ((first & 0xE0) == 0xC0) {
        length = 2, c = first & 0x1F, least = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3, c = first & 0x0F, least = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4, c = first & 0x07, least = 0x10000;
    } else {
        return {};
    }
    if (at + length > text.size())
        return {};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return {};
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return {};
    return {c, length};
}

// Characters that show nothing but may change how a name reads: Unicode's format characters (Cf),
// such as the direction marks and overrides that can disguise a file's type.
bool isFormatCharacter(char32_t c)
{
    struct Range {
        char32_t first, last;
    };
    static constexpr Range kFormat[] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
        {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
        {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    for (const Range& range : kFormat)
        if (c >= range.first && c <= range.last)
            return true;
    return false;
}

bool isControlCharacter(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::string safeDownloadName(const std::string& suggested)
{
    // Only what follows the last separator of either kind: a name is never a path.
    std::string name = suggested;
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos)
        name = name.substr(slash + 1);

    std::string cleaned;
    for (std::size_t at = 0; at < name.size();) {
        const Decoded decoded = decodeUtf8(name, at);
        if (decoded.length == 0) {
            ++at;  // a byte that is not UTF-8
            continue;
        }
        const char32_t c = decoded.c;
        if (!isControlCharacter(c) && c != 0xFFFD && !isFormatCharacter(c))
            cleaned.append(name, at, decoded.length);  // not control characters, replaced bytes, or invisible marks
        at += decoded.length;
    }

    // No hidden file, and no name that is only dots or spaces.
    const auto first = cleaned.find_first_not_of(". ");
    cleaned = first == std::string::npos ? std::string() : cleaned.substr(first);
    while (!cleaned.empty() && (cleaned.back() == ' ' || cleaned.back() == '.'))
        cleaned.pop_back();
    if (cleaned.empty())
        return "download";

    if (cleaned.size() > kMaxDownloadNameBytes) {
        const std::size_t start = extensionStart(cleaned);
        const std::string extension = cleaned.substr(start);
        cleaned = cutUtf8(cleaned.substr(0, start), kMaxDownloadNameBytes - extension.size()) + extension;
    }
    return cleaned;
}

std::string numberedName(const std::string& name, unsigned n)
{
    if (n == 0)
        return name;
    const std::size_t start = extensionStart(name);
    return name.substr(0, start) + " (" + std::to_string(n) + ")" + name.substr(start);
}

std::filesystem::path saveWithoutReplacing(const std::filesystem::path& temporary, const std::filesystem::path& folder,
                                           const std::string& name)
{
    // Enough numbers for any folder a person keeps; a folder with all of them taken is an error.
    constexpr unsigned kMaxNumber = 10000;
    std::error_code lastError = std::make_error_code(std::errc::file_exists);
    for (unsigned n = 0; n <= kMaxNumber; ++n) {
        const std::string numbered = numberedName(name, n);
        // The name is UTF-8 on every platform.
        const std::filesystem::path target = folder / std::filesystem::path(std::u8string(numbered.begin(), numbered.end()));
        lastError = moveWithoutReplacing(temporary, target);
        if (!lastError)
            return target;
        if (lastError != std::errc::file_exists)
            break;
    }
    throw std::system_error(lastError, "cannot save " + name);
}

}  // namespace tavimor::browser
