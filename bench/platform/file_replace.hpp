#pragma once

#include <filesystem>
#include <system_error>

namespace mppt::platform {

// Puts the finished file `from` in the place of `to` in one step: a reader
// sees the old file or the new one, never a part. `to` may exist (it is
// replaced) or not; both are in the same folder. Returns the system's error.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

}  // namespace mppt::platform
