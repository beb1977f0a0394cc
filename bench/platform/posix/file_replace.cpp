/*
 * Moves `from` onto `to` with rename, replacing any file already there, and returns errno as an
 * error code on failure.
 */
#include "platform/file_replace.hpp"

#include <cerrno>
#include <cstdio>

namespace mppt::platform {

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
    if (std::rename(from.c_str(), to.c_str()) == 0) return {};
    return {errno, std::generic_category()};
}

}  // namespace mppt::platform
