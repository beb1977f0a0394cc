#include "platform/file_identity.hpp"

#include <windows.h>

#include <string>

namespace mppt::platform {

namespace {

std::optional<FileIdentity> identity_of(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file, &info) == 0) return std::nullopt;  // a console or pipe has none
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

std::optional<FileIdentity> identify_file(const std::filesystem::path& path) {
    // No access asked for, so a file another program holds open is identified too;
    // FILE_FLAG_BACKUP_SEMANTICS opens a folder as well.
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    const std::optional<FileIdentity> id = identity_of(file);
    CloseHandle(file);
    return id;
}

std::optional<FileIdentity> identify_standard_output() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return std::nullopt;
    return identity_of(out);
}

bool same_file_name(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Both spelled with backslashes, then compared as the file system
    // compares names: ordinally, ignoring case.
    const std::wstring x = std::filesystem::path(a).make_preferred().native();
    const std::wstring y = std::filesystem::path(b).make_preferred().native();
    return CompareStringOrdinal(x.c_str(), static_cast<int>(x.size()), y.c_str(), static_cast<int>(y.size()), TRUE) ==
           CSTR_EQUAL;
}

}  // namespace mppt::platform
