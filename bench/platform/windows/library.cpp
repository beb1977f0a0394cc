#include "platform/library.hpp"

#include <windows.h>

#include "system_error_text.hpp"

namespace mppt::platform {

LibraryHandle* open_library(const std::filesystem::path& path, std::string& error) {
    // An absolute path, so that the folder searched for the libraries it
    // needs, and for theirs, is the plug-in's own (LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR),
    // then System32; never the current folder, PATH or the bench's own folder
    // (the application folder, which LOAD_LIBRARY_SEARCH_DEFAULT_DIRS would
    // add): a DLL found only beside the bench would not be found by a host.
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) absolute = path;
    absolute.make_preferred();
    // A missing dependency is reported here, not in a message box.
    DWORD previous_mode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_mode);
    HMODULE module =
        LoadLibraryExW(absolute.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    const DWORD code = GetLastError();
    SetThreadErrorMode(previous_mode, nullptr);
    if (module == nullptr) {
        error = system_error_text(code);
        return nullptr;
    }
    return reinterpret_cast<LibraryHandle*>(module);
}

void* find_symbol(LibraryHandle* library, const char* name) noexcept {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
}

SymbolKind symbol_kind(void* symbol) noexcept {
    // An exported function lies in an executable section of the DLL.
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(symbol, &info, sizeof info) == 0) return SymbolKind::unknown;
    constexpr DWORD kExecutable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    return (info.Protect & kExecutable) != 0 ? SymbolKind::function : SymbolKind::data;
}

void close_library(LibraryHandle* library) noexcept {
    if (library != nullptr) FreeLibrary(reinterpret_cast<HMODULE>(library));
}

std::filesystem::path system_library_folder() {
    wchar_t folder[MAX_PATH + 1] = {};
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH + 1);
    return n == 0 || n > MAX_PATH ? std::filesystem::path() : std::filesystem::path(folder);
}

}  // namespace mppt::platform
