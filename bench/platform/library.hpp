#pragma once

// Loading a shared library the way a simulation host loads its plug-in: by
// path, its symbols kept to itself, every reference bound at load. The
// POSIX side uses dlopen; the Windows side LoadLibraryExW, with the
// library's own folder searched for the libraries it needs.

#include <filesystem>
#include <string>

namespace mppt::platform {

struct LibraryHandle;  // opaque: the loader's own handle

// Loads the library at `path`; nullptr on failure, with the loader's reason
// in `error`. A path without a folder is the file in the current folder,
// never a search of the system's library path.
LibraryHandle* open_library(const std::filesystem::path& path, std::string& error);

// The address of the exported symbol `name`, nullptr when there is none.
void* find_symbol(LibraryHandle* library, const char* name) noexcept;

enum class SymbolKind {
    function,
    data,
    unknown,  // the loader cannot tell
};
// Whether an exported symbol is code or data, as far as the loader knows.
SymbolKind symbol_kind(void* symbol) noexcept;

void close_library(LibraryHandle* library) noexcept;

// The system's own folder of libraries, searched after a library's own
// folder for the libraries it imports (Windows: System32). Empty on POSIX,
// whose loader's search the ELF reader follows (host/plugin_file_check.cpp).
std::filesystem::path system_library_folder();

}  // namespace mppt::platform
