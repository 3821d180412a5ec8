#pragma once
// Reading the files of a drop from another program, before the page is given them (file_drops.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavimor::browser::webkit {

// The most one drop hands to the page, all its files together: 256 MiB. The contents travel to the
// page's process in one message as base64 text and are turned into the page's File objects there,
// so a drop is held about seven times over at its peak across the program's processes (some 1.8 GB
// for this much). A larger drop is not handed over at all, and the strip says so.
inline constexpr std::uint64_t kLargestFileDrop = 256ull * 1024 * 1024;

struct DroppedFile {
    std::string name;
    // The MIME type guessed from the name and the first bytes ("" when nothing fits).
    std::string type;
    std::string base64;
    // When the file was last changed, in milliseconds since 1970 (File.lastModified).
    double modified = 0;
};

struct DropContents {
    std::vector<DroppedFile> files;
    // Names of what was dropped but is no file to hand over (a folder, a device, unreadable).
    std::vector<std::string> leftOut;
    // The files together are larger than `largest`: none is handed over.
    bool tooLarge = false;
};

// Reads the dropped paths (blocking: for a worker thread). Only regular files are read; a symbolic
// link is followed, the user having dropped it. Opening never waits (a pipe or a device is opened
// without blocking and then left out).
DropContents readDroppedFiles(const std::vector<std::string>& paths, std::uint64_t largest = kLargestFileDrop);

// The MIME type of a file named `name` (a path will do) whose first bytes are `data` (may be
// null): "" when nothing fits better than any bytes at all.
std::string guessMimeType(const std::string& name, const unsigned char* data, std::size_t size);

}  // namespace tavimor::browser::webkit
