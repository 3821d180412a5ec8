#pragma once
// The names downloads are saved under, and saving them without ever replacing a file. Free of
// engine headers: the WebKit backend's downloads use these, and so do the unit tests.

#include <filesystem>
#include <string>
#include <system_error>

namespace tavimor::browser {

// The longest file name we make, in bytes: below the usual 255-byte limit, with room for " (999)"
// and the engine's own suffixes.
inline constexpr std::size_t kMaxDownloadNameBytes = 200;

// The server's suggested name made safe to create in the Downloads folder: its last path
// component only (no folder parts, '/' or '\'), no control characters, no leading dots or spaces,
// valid UTF-8, at most kMaxDownloadNameBytes (cut on a character boundary, keeping a short
// extension). An empty or unusable name becomes "download".
std::string safeDownloadName(const std::string& suggested);

// "report.pdf" for n == 0, "report (1).pdf", "report (2).pdf", ... after it; a name without an
// extension ("notes") gets the number at its end. ".tar.gz" and similar keep their two parts.
std::string numberedName(const std::string& name, unsigned n);

// The user's Downloads folder (XDG on Linux, the known folder on Windows), or the home folder when
// none is set.
std::filesystem::path userDownloadFolder();

// Gives the complete file `temporary` (in `folder`) its final name: `name` or the first free
// numbered form of it. The rename never replaces an existing file (on Linux renameat2 with
// RENAME_NOREPLACE where the file system supports it, link() and unlink() otherwise; on Windows a
// move that fails on an existing name), taking the next number when the name turns out to be taken. Returns the final path; throws std::system_error when the file
// cannot be given any name (the temporary file is then left where it is, for the caller to remove).
std::filesystem::path saveWithoutReplacing(const std::filesystem::path& temporary, const std::filesystem::path& folder,
                                           const std::string& name);

// The platform's part of saving: moves the file `from` to `to` unless a file of that name exists.
// An error equal to std::errc::file_exists when the name is taken, another when the move failed,
// none when the file was moved.
std::error_code moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tavimor::browser
