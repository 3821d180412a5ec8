#include "browser/download_names.h"

#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tavimor::browser {

namespace {

// The two-part extensions that a number must not split ("backup (1).tar.gz", not "backup.tar (1).gz").
constexpr const char* kDoubleExtensions[] = {".tar.gz", ".tar.bz2", ".tar.xz", ".tar.zst"};

std::size_t extensionStart(const std::string& name)
{
    for (const char* extension : kDoubleExtensions) {
        const std::string ext = extension;
        if (name.size() > ext.size() && g_ascii_strcasecmp(name.c_str() + name.size() - ext.size(), extension) == 0)
            return name.size() - ext.size();
    }
    const auto dot = name.rfind('.');
    // A dot at the start is no extension, and neither is a long tail or one with a space in it.
    if (dot == std::string::npos || dot == 0 || name.size() - dot > 16 || name.find(' ', dot) != std::string::npos)
        return name.size();
    return dot;
}

// Cuts `text` to at most `bytes` bytes without splitting a UTF-8 character.
std::string cutUtf8(const std::string& text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    const char* end = g_utf8_find_prev_char(text.c_str(), text.c_str() + bytes + 1);
    return std::string(text.c_str(), end ? static_cast<std::size_t>(end - text.c_str()) : 0);
}

}  // namespace

std::string safeDownloadName(const std::string& suggested)
{
    // Only what follows the last separator of either kind: a name is never a path.
    std::string name = suggested;
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos)
        name = name.substr(slash + 1);

    gchar* valid = g_utf8_make_valid(name.c_str(), static_cast<gssize>(name.size()));
    std::string cleaned;
    for (const char* p = valid; *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (g_unichar_iscntrl(c) || c == 0xFFFD || g_unichar_type(c) == G_UNICODE_FORMAT)
            continue;  // control characters, replaced bytes, and invisible direction marks
        cleaned.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
    }
    g_free(valid);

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

std::filesystem::path userDownloadFolder()
{
    if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); downloads && *downloads)
        return downloads;
    return g_get_home_dir();
}

std::filesystem::path saveWithoutReplacing(const std::filesystem::path& temporary, const std::filesystem::path& folder,
                                           const std::string& name)
{
    // Enough numbers for any folder a person keeps; a folder with all of them taken is an error.
    constexpr unsigned kMaxNumber = 10000;
    bool renameSupported = true;
    int lastError = EEXIST;
    for (unsigned n = 0; n <= kMaxNumber; ++n) {
        const std::filesystem::path target = folder / numberedName(name, n);
        if (renameSupported) {
            if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
                return target;
            lastError = errno;
            if (lastError == EEXIST)
                continue;
            if (lastError != EINVAL && lastError != ENOSYS && lastError != ENOTSUP)
                break;
            renameSupported = false;  // the file system cannot do it: fall back to a hard link
        }
        if (::link(temporary.c_str(), target.c_str()) == 0) {
            ::unlink(temporary.c_str());
            return target;
        }
        lastError = errno;
        if (lastError != EEXIST)
            break;
    }
    throw std::system_error(lastError, std::generic_category(), "cannot save " + name);
}

}  // namespace tavimor::browser
