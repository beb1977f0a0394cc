#include "platform/output_target.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cwctype>
#include <string>

#include "standard_output_data.hpp"
#include "system_error_text.hpp"

namespace mppt::platform {

namespace fs = std::filesystem;

namespace {

constexpr int kStandardOutput_fd = 1;
constexpr int kStandardError_fd = 2;

// Where standard output's data goes once reserve_standard_output_for_data()
// moved the text away from it.
int g_data_fd = kStandardOutput_fd;

[[noreturn]] void refuse_with_system_error(DWORD code, const std::string& advice = "") {
    throw OutputRefused(system_error_text(code) + advice);
}

// A descriptor of the C library for a handle, in binary mode; the handle is
// kept from the run's child processes.
std::FILE* stream_of(HANDLE handle) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_WRONLY);
    if (fd < 0) {
        CloseHandle(handle);
        throw OutputRefused("the system has no descriptor left for it");
    }
    std::FILE* stream = _fdopen(fd, "wb");
    if (stream == nullptr) {
        _close(fd);
        throw OutputRefused("the system has no stream left for it");
    }
    return stream;
}

std::FILE* stream_of_descriptor(int fd) {
    std::FILE* stream = _fdopen(fd, "wb");
    if (stream == nullptr) {
        _close(fd);
        throw OutputRefused("the system has no stream left for it");
    }
    return stream;
}

// Device names that Windows reserves in every folder, with or without an
// extension ("NUL", "nul.csv", "C:\data\CON").
bool is_reserved_device_name(const fs::path& path) {
    std::wstring stem = path.filename().native();
    stem = stem.substr(0, stem.find(L'.'));
    while (!stem.empty() && (stem.back() == L' ')) stem.pop_back();
    std::transform(stem.begin(), stem.end(), stem.begin(), [](wchar_t c) { return std::towupper(c); });
    static constexpr std::array<const wchar_t*, 5> kPlain{L"NUL", L"CON", L"PRN", L"AUX", L"CONOUT$"};
    if (std::find_if(kPlain.begin(), kPlain.end(), [&](const wchar_t* name) { return stem == name; }) != kPlain.end()) {
        return true;
    }
    return stem.size() == 4 && (stem.starts_with(L"COM") || stem.starts_with(L"LPT")) && stem[3] >= L'1' &&
           stem[3] <= L'9';
}

}  // namespace

bool names_a_stream(const fs::path& path) {
    // \\.\ names a device or a named pipe (\\.\pipe\name).
    return path.native().starts_with(L"\\\\.\\") || is_reserved_device_name(path);
}

OutputTarget inspect_output(const fs::path& target) {
    OutputTarget out;
    out.target = target;
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) refuse_with_system_error(code);
        return out;
    }
    out.exists = true;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) throw OutputRefused("it is a folder; give a file name");
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        throw OutputRefused(
            "the file is read-only; clear its read-only attribute (attrib -r, or the file's Properties) or give "
            "another name");
    }
    // Opened for writing and deleting, shared with no one, and closed again,
    // changing nothing. The file is replaced at the end by renaming the new
    // one over it, which fails while any other program has it open, whatever
    // that program shares (a spreadsheet sharing nothing, an editor sharing
    // reading and writing, a viewer sharing even deletion); an open that
    // shares nothing fails in every one of those cases, so it is said now,
    // not after a long run.
    const HANDLE probe = CreateFileW(target.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
            throw OutputRefused(
                "another program has the file open (a spreadsheet, an editor or a viewer showing it?); close it there or "
                "give another name");
        }
        refuse_with_system_error(code);
    }
    CloseHandle(probe);
    return out;
}

TemporaryOutput create_temporary_output(const fs::path& folder,
                                        const FileKeep& /*keep: the folder's access is inherited*/) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const unsigned long long tag = (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                                       GetTickCount64() ^ (counter++ * 2654435761u);
        wchar_t name[40];
        swprintf(name, sizeof name / sizeof name[0], L".mppt_output_%012llx", tag & 0xffffffffffffULL);
        const fs::path path = folder / name;
        // Others may read it and delete it (the stop signals' clean-up), but
        // not write it.
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code == ERROR_FILE_EXISTS) continue;
            refuse_with_system_error(code, "; check that the folder exists and that you may write in it");
        }
        TemporaryOutput out;
        out.path = path;
        try {
            out.stream = stream_of(file);
        } catch (...) {
            DeleteFileW(path.c_str());
            throw;
        }
        return out;
    }
    throw OutputRefused("no free temporary name in the folder");
}

std::FILE* open_output_stream(const fs::path& target) {
    // Neither created nor truncated: a device or pipe takes the bytes as they come.
    const HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) refuse_with_system_error(GetLastError());
    return stream_of(file);
}

void reserve_standard_output_for_data() {
    if (g_data_fd != kStandardOutput_fd) return;
    std::fflush(stdout);
    const int data = _dup(kStandardOutput_fd);
    if (data < 0) throw OutputRefused("cannot keep standard output for data");
    SetHandleInformation(reinterpret_cast<HANDLE>(_get_osfhandle(data)), HANDLE_FLAG_INHERIT, 0);
    _dup2(kStandardError_fd, kStandardOutput_fd);
    g_data_fd = data;
}

std::FILE* open_standard_output_data() {
    const int fd = _dup(g_data_fd);
    if (fd < 0) throw OutputRefused("the system has no descriptor left for standard output");
    SetHandleInformation(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), HANDLE_FLAG_INHERIT, 0);
    _setmode(fd, _O_BINARY);
    return stream_of_descriptor(fd);
}

std::FILE* open_file(const fs::path& path, const char* binary_mode) noexcept {
    wchar_t mode[8] = {};
    for (std::size_t k = 0; k + 1 < std::size(mode) && binary_mode[k] != '\0'; ++k) mode[k] = binary_mode[k];
    return _wfopen(path.c_str(), mode);
}

HANDLE reserved_data_handle() noexcept {
    return g_data_fd == kStandardOutput_fd ? nullptr : reinterpret_cast<HANDLE>(_get_osfhandle(g_data_fd));
}

void adopt_data_handle(HANDLE handle) noexcept {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_WRONLY);
    if (fd < 0) return;
    std::fflush(stdout);
    _dup2(kStandardError_fd, kStandardOutput_fd);
    g_data_fd = fd;
}

bool flush_to_disk(std::FILE* stream) noexcept {
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)))) != 0;
}

}  // namespace mppt::platform
