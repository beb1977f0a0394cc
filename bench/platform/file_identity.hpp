#pragma once

// Which file a path names, as the file system knows it: two paths name the
// same file when their identities are equal, whatever links, case or
// spelling lead to it. POSIX: device and inode; Windows: volume serial
// number and file index.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace mppt::platform {

struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file at `path` (links followed); nothing when it does not exist.
std::optional<FileIdentity> identify_file(const std::filesystem::path& path);

// The identity of what this process's standard output is; nothing when it has none.
std::optional<FileIdentity> identify_standard_output();

// Whether two absolute, normalized paths of files that do not exist yet
// name the same file once made: POSIX file names are compared as they are;
// Windows file names ignore case (t.csv and T.CSV are one file).
bool same_file_name(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace mppt::platform
