#include "platform/file_replace.hpp"

#include <windows.h>

namespace mppt::platform {

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
    // One rename within the folder, replacing an existing file; written
    // through, so the new name does not point at data still in the cache.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) return {};
    return {static_cast<int>(GetLastError()), std::system_category()};
}

}  // namespace mppt::platform
