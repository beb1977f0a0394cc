#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace mppt::report {

// The SHA-256 of a file's contents as 64 lowercase hex digits, to record
// exactly which build of a plug-in gave a result. Throws std::runtime_error
// naming the file when it cannot be read.
std::string file_sha256(const std::filesystem::path& file);

// The SHA-256 of bytes in memory, the same way.
std::string bytes_sha256(const void* data, std::size_t size);

}  // namespace mppt::report
