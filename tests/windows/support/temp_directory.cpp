// Temporary folders on Windows: below the user's temporary folder.
#include "support/temp_directory.h"

#include <windows.h>

#include <random>
#include <stdexcept>
#include <string>

namespace tavimor::testing {

// Makes a new folder under the system's temporary folder, named from the prefix, a dash and a
// random number. It tries up to 100 names because CreateDirectoryW fails on one that exists. The
// destructor removes the folder and everything in it, ignoring errors.
ScopedTempDirectory::ScopedTempDirectory(const std::string& prefix)
{
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate = base / (prefix + "-" + std::to_string(random()));
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

ScopedTempDirectory::~ScopedTempDirectory()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace tavimor::testing
