#include "platform/file_lock.hpp"

#include <windows.h>

#include "platform/file_identity.hpp"

namespace mppt::platform {

namespace {

// Windows locks are mandatory: a locked byte cannot be read by another
// process. The lock therefore covers one byte far past any text the file
// holds, and the holder's name at its start stays readable.
constexpr DWORD kLockedByteHigh = 0x40000000;  // offset 2^62

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

std::string first_bytes(HANDLE file) {
    char text[512] = {};
    OVERLAPPED at_start{};
    DWORD got = 0;
    if (ReadFile(file, text, sizeof text - 1, &got, &at_start) == 0) return {};
    return std::string(text, got);
}

std::optional<FileIdentity> identity_of(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file, &info) == 0) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

FileLock::~FileLock() { close(); }

void FileLock::close() noexcept {
    if (handle_ != -1) CloseHandle(as_handle(handle_));  // closing releases the lock
    handle_ = -1;
}

FileLock::Status FileLock::try_take(const std::filesystem::path& path) {
    close();
    path_ = path;
    error_.clear();
    holder_text_.clear();
    // Shared for reading, writing and deleting, so that another sweep can
    // open it to read the holder's name, and the holder can remove it.
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error_ = {static_cast<int>(GetLastError()), std::system_category()};
        return Status::cannot_open;
    }
    OVERLAPPED far_byte{};
    far_byte.OffsetHigh = kLockedByteHigh;
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &far_byte) == 0) {
        const DWORD why = GetLastError();
        if (why == ERROR_LOCK_VIOLATION || why == ERROR_IO_PENDING) {
            holder_text_ = first_bytes(file);
            CloseHandle(file);
            return Status::held;
        }
        CloseHandle(file);
        error_ = {static_cast<int>(why), std::system_category()};
        return Status::unsupported;
    }
    const std::optional<FileIdentity> held = identity_of(file);
    if (!held || identify_file(path) != held) {
        CloseHandle(file);
        return Status::replaced;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return Status::taken;
}

void FileLock::write(const std::string& text) noexcept {
    if (handle_ == -1) return;
    const HANDLE file = as_handle(handle_);
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || SetEndOfFile(file) == 0) return;
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void FileLock::remove_and_release() noexcept {
    if (handle_ == -1) return;
    DeleteFileW(path_.c_str());  // every opener shares deletion, so this succeeds while held
    close();
}

}  // namespace mppt::platform
