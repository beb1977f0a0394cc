#include "platform/program_run.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <random>
#include <vector>

namespace mppt::platform {

namespace {

std::error_code last_error() { return {static_cast<int>(GetLastError()), std::system_category()}; }

std::wstring widened(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).native();
}

// An inheritable copy of `handle`, closed with this object.
struct InheritedHandle {
    HANDLE handle = nullptr;
    explicit InheritedHandle(HANDLE from) {
        if (from == nullptr || from == INVALID_HANDLE_VALUE) return;
        if (DuplicateHandle(GetCurrentProcess(), from, GetCurrentProcess(), &handle, 0, TRUE, DUPLICATE_SAME_ACCESS) ==
            0) {
            handle = nullptr;
        }
    }
    ~InheritedHandle() {
        if (handle != nullptr) CloseHandle(handle);
    }
    InheritedHandle(const InheritedHandle&) = delete;
    InheritedHandle& operator=(const InheritedHandle&) = delete;
};

}  // namespace

NewTemporaryFile create_temporary_file(const std::filesystem::path& folder, const std::string& prefix) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    std::mt19937 pick(entropy());
    std::uniform_int_distribution<int> letter(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int k = 0; k < 8; ++k) name += kLetters[letter(pick)];
        const std::filesystem::path path = folder / widened(name);
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            throw std::system_error(last_error());
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
        std::FILE* stream = fd < 0 ? nullptr : _fdopen(fd, "wb");
        if (stream == nullptr) {
            if (fd < 0) {
                CloseHandle(file);
            } else {
                _close(fd);
            }
            DeleteFileW(path.c_str());
            throw std::system_error(std::make_error_code(std::errc::too_many_files_open));
        }
        return {path, stream};
    }
    throw std::system_error(std::make_error_code(std::errc::file_exists));
}

ProgramOutcome run_program(const std::string& program, const std::filesystem::path& input, std::FILE* output) {
    std::fflush(output);
    ProgramOutcome outcome;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE read_input = CreateFileW(input.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherit,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (read_input == INVALID_HANDLE_VALUE) {
        outcome.error = last_error();
        return outcome;
    }
    InheritedHandle stdin_copy(read_input);
    CloseHandle(read_input);
    InheritedHandle stdout_copy(reinterpret_cast<HANDLE>(_get_osfhandle(fileno(output))));
    InheritedHandle stderr_copy(GetStdHandle(STD_ERROR_HANDLE));
    if (stdin_copy.handle == nullptr || stdout_copy.handle == nullptr) {
        outcome.error = last_error();
        return outcome;
    }

    // Only these handles reach the program, never a run's pipes.
    std::vector<HANDLE> handles = {stdin_copy.handle, stdout_copy.handle};
    if (stderr_copy.handle != nullptr) handles.push_back(stderr_copy.handle);
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (InitializeProcThreadAttributeList(attributes, 1, 0, &size) == 0 ||
        UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                  handles.size() * sizeof(HANDLE), nullptr, nullptr) == 0) {
        outcome.error = last_error();
        return outcome;
    }
    STARTUPINFOEXW start{};
    start.StartupInfo.cb = sizeof start;
    start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    start.StartupInfo.hStdInput = stdin_copy.handle;
    start.StartupInfo.hStdOutput = stdout_copy.handle;
    start.StartupInfo.hStdError = stderr_copy.handle;
    std::wstring command_line = widened(program);  // CreateProcessW may write into it
    PROCESS_INFORMATION process{};
    const BOOL created = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                                        EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &start.StartupInfo, &process);
    DeleteProcThreadAttributeList(attributes);
    if (created == 0) {
        const DWORD why = GetLastError();
        outcome.found = why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND;
        outcome.error = {static_cast<int>(why), std::system_category()};
        return outcome;
    }
    outcome.started = true;
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    outcome.succeeded = GetExitCodeProcess(process.hProcess, &status) != 0 && status == 0;
    CloseHandle(process.hProcess);
    return outcome;
}

const char* gnuplot_install_hint() noexcept {
    return "install gnuplot for Windows (from gnuplot.info) and add its bin folder to the PATH";
}

}  // namespace mppt::platform
