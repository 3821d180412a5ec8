// Where downloads go on Windows, and saving them without replacing a file.
#include "browser/download_names.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <system_error>

namespace tavimor::browser {

std::filesystem::path userDownloadFolder()
{
    PWSTR folder = nullptr;
    std::filesystem::path result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_DEFAULT, nullptr, &folder)) && folder && *folder)
        result = folder;
    CoTaskMemFree(folder);
    if (!result.empty())
        return result;
    folder = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, KF_FLAG_DEFAULT, nullptr, &folder)) && folder)
        result = folder;
    CoTaskMemFree(folder);
    return result;
}

std::error_code moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // Without MOVEFILE_REPLACE_EXISTING the move fails on a name that is taken.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH))
        return {};
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return std::make_error_code(std::errc::file_exists);
    return {static_cast<int>(error), std::system_category()};
}

}  // namespace tavimor::browser
