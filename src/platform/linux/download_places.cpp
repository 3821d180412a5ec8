// Where downloads go on Linux, and saving them without replacing a file.
#include "browser/download_names.h"

#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tavimor::browser {

std::filesystem::path userDownloadFolder()
{
    if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); downloads && *downloads)
        return downloads;
    return g_get_home_dir();
}

std::error_code moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP)
        return {error, std::generic_category()};
    // The file system cannot do it: a hard link, which fails on a taken name too.
    if (::link(from.c_str(), to.c_str()) != 0)
        return {errno, std::generic_category()};
    ::unlink(from.c_str());
    return {};
}

}  // namespace tavimor::browser
