/*
 * Looks for a renderD entry under /dev/dri.
 */
#include "toolkit/gpu.h"

#include <filesystem>
#include <system_error>

namespace tavimor::tk {

bool hasGpuRenderNode()
{
    std::error_code error;
    // A missing or unreadable /dev/dri sets error and leaves no entries, so the answer is false.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
        if (entry.path().filename().string().starts_with("renderD"))
            return true;
    return false;
}

}  // namespace tavimor::tk
