#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace mppt::platform {

// Creates a new folder with a fresh random name starting with `prefix` in
// `base`, which only this user may enter (mode 0700 on POSIX; on Windows
// the folder inherits its parent's access, the user's own for the
// temporary folder). Returns its path; throws std::system_error when it
// cannot be made.
std::filesystem::path make_private_directory(const std::filesystem::path& base, const std::string& prefix);

}  // namespace mppt::platform
