/*
 * Turns dropped paths into in-memory file records for the page. Each path is opened without
 * blocking, checked to be a regular file, read whole, then given a guessed MIME type, base64 text
 * and a modification time in milliseconds. One running byte total across all paths is checked
 * against `largest`; crossing it at any point drops every file already read and returns the
 * tooLarge flag, keeping the names already left out. Paths that cannot be opened, are not regular
 * files, or fail while being read go to leftOut under their display name.
 */
#include "browser/webkit/dropped_files.h"

#include <glib.h>
#include <gio/gio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string_view>

namespace tavimor::browser::webkit {

namespace {

struct FreeGText {
    void operator()(gchar* text) const { g_free(text); }
};
using OwnedGText = std::unique_ptr<gchar, FreeGText>;

// The base name is converted for display, so a name not valid in the locale's encoding still
// yields readable text.
std::string shownName(const std::string& path)
{
    OwnedGText name(g_path_get_basename(path.c_str()));
    OwnedGText shown(g_filename_display_name(name.get()));
    return shown.get();
}

}  // namespace

std::string guessMimeType(const std::string& name, const unsigned char* data, std::size_t size)
{
    gboolean uncertain = FALSE;
    OwnedGText type(g_content_type_guess(name.c_str(), data, size, &uncertain));
    OwnedGText mime(type ? g_content_type_get_mime_type(type.get()) : nullptr);
    // An uncertain guess that only reaches the generic byte type counts as no type; a confident
    // octet-stream is kept.
    if (!mime || (uncertain && std::string_view(mime.get()) == "application/octet-stream"))
        return {};
    return mime.get();
}

DropContents readDroppedFiles(const std::vector<std::string>& paths, std::uint64_t largest)
{
    DropContents contents;
    std::uint64_t total = 0;
    for (const auto& path : paths) {
        const std::string name = shownName(path);
        // Without blocking: a pipe would otherwise wait here for a writer.
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        struct stat status {};
        if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            if (fd >= 0)
                close(fd);
            contents.leftOut.push_back(name);
            continue;
        }
        // The fstat size is counted before reading, so a drop that is too large is refused before
        // its bytes are read. Example: with largest 100 and files of 60 and 50, the total reaches
        // 110 at the second file, and the first file's contents are discarded too.
        total += static_cast<std::uint64_t>(status.st_size);
        if (total > largest) {
            close(fd);
            contents.files.clear();
            contents.tooLarge = true;
            return contents;
        }
        // Read to the end, not to the size first seen: a file still growing is read as it is now,
        // within the limit.
        std::string data;
        data.reserve(static_cast<std::size_t>(status.st_size));
        std::array<char, 64 * 1024> buffer{};
        bool failed = false;
        for (;;) {
            const ssize_t got = read(fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                failed = true;
                break;
            }
            if (got == 0)
                break;
            data.append(buffer.data(), static_cast<std::size_t>(got));
            // The total with this file's fstat size replaced by the bytes read so far, so a file
            // that grew is still held to the limit.
            if (total - static_cast<std::uint64_t>(status.st_size) + data.size() > largest) {
                close(fd);
                contents.files.clear();
                contents.tooLarge = true;
                return contents;
            }
        }
        close(fd);
        if (failed) {
            contents.leftOut.push_back(name);
            continue;
        }
        // Swaps the fstat size in the total for the bytes actually read, so that later files are
        // checked against true sizes.
        total += data.size() - static_cast<std::uint64_t>(status.st_size);
        const auto* bytes = reinterpret_cast<const guchar*>(data.data());
        DroppedFile file;
        file.name = name;
        file.type = guessMimeType(name, bytes, data.size());
        OwnedGText encoded(g_base64_encode(bytes, data.size()));
        file.base64 = encoded.get();
        // Nanoseconds are truncated to whole milliseconds: 1.9999 s gives 1999 ms.
        file.modified = static_cast<double>(status.st_mtim.tv_sec) * 1000.0 +
                        static_cast<double>(status.st_mtim.tv_nsec / 1000000);
        contents.files.push_back(std::move(file));
    }
    return contents;
}

}  // namespace tavimor::browser::webkit
