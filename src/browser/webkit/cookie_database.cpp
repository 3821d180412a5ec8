/*
 * Compares the first bytes of the cookie file with SQLite's header. When they differ, it renames
 * the file, with its journal files, to a timestamped name that no existing file has.
 */
#include "browser/webkit/cookie_database.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace tavimor::browser::webkit {

namespace {

// Every SQLite database file starts with these 16 bytes.
constexpr char kSqliteHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

bool isDamaged(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    char header[sizeof kSqliteHeader] = {};
    in.read(header, sizeof header);
    const auto read = in.gcount();
    if (read == 0)
        return false;  // empty: SQLite takes it as a new database
    // A non-empty file shorter than the header counts as damaged. A file that cannot be opened
    // counts as sound and is left alone.
    return read != sizeof header || std::memcmp(header, kSqliteHeader, sizeof header) != 0;
}

}  // namespace

void setAsideDamagedCookieDatabase(const std::string& path)
{
    if (!isDamaged(path))
        return;
    GDateTime* now = g_date_time_new_now_local();
    gchar* stamp = g_date_time_format(now, "%Y-%m-%d-%H%M%S");
    g_date_time_unref(now);
    const std::string base = path + ".damaged-" + stamp;
    g_free(stamp);
    std::string aside = base;
    // Taken names get suffixes from -2 upwards: a second damaged file in the same second gets the
    // stamp plus "-2".
    for (int n = 2; g_file_test(aside.c_str(), G_FILE_TEST_EXISTS); ++n)
        aside = base + "-" + std::to_string(n);
    // When the rename fails, the file stays where it is and none of the journal files are moved.
    if (g_rename(path.c_str(), aside.c_str()) != 0) {
        std::fprintf(stderr, "tavimor-doctor: the cookie database %s is damaged and cannot be moved aside (%s); "
                             "cookies are kept for this session only\n",
                     path.c_str(), g_strerror(errno));
        return;
    }
    // A journal left by the damaged file would otherwise be played back into the new one.
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        if (g_file_test((path + suffix).c_str(), G_FILE_TEST_EXISTS))
            g_rename((path + suffix).c_str(), (aside + suffix).c_str());
    // Journal renames are not checked, so this line is written even if one of them stayed behind.
    std::fprintf(stderr, "tavimor-doctor: the cookie database %s was damaged; it is kept as %s and a new one is made\n",
                 path.c_str(), aside.c_str());
}

}  // namespace tavimor::browser::webkit
