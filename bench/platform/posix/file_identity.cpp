/*
 * Identifies a file by its device and inode numbers, for a path or for whatever standard output is
 * open on, so that two names of one file match.
 */
#include "platform/file_identity.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace mppt::platform {

namespace {

FileIdentity identity_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

std::optional<FileIdentity> identify_file(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return identity_of(st);
}

std::optional<FileIdentity> identify_standard_output() {
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) != 0) return std::nullopt;
    return identity_of(st);
}

// A lexical comparison: neither path is resolved through links or looked up on disk.
bool same_file_name(const std::filesystem::path& a, const std::filesystem::path& b) { return a == b; }

}  // namespace mppt::platform
