#pragma once

#include <filesystem>
#include <string>

namespace mppt::compare {

// The SHA-256 of a file's contents as 64 lowercase hex digits, so that a
// result names exactly which build of a plug-in made it. Throws
// std::runtime_error naming the file when it cannot be read.
std::string file_sha256(const std::filesystem::path& file);

}  // namespace mppt::compare
