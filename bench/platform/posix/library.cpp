#include "platform/library.hpp"

#include <dlfcn.h>
#include <link.h>

namespace mppt::platform {

LibraryHandle* open_library(const std::filesystem::path& path, std::string& error) {
    // RTLD_LOCAL keeps the library's symbols to itself, as a host would.
    // A path without a slash would make dlopen search the library path;
    // an explicit relative path keeps it to the file the user named.
    std::filesystem::path to_open = path;
    if (!path.has_parent_path()) to_open = std::filesystem::path(".") / path;
    void* handle = dlopen(to_open.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = why != nullptr ? why : "unknown loader error";
        return nullptr;
    }
    return static_cast<LibraryHandle*>(handle);
}

void* find_symbol(LibraryHandle* library, const char* name) noexcept {
    dlerror();
    return dlsym(library, name);
}

SymbolKind symbol_kind(void* symbol) noexcept {
    // The symbol's own table entry says whether it is code.
    Dl_info info{};
    void* entry = nullptr;
    if (dladdr1(symbol, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr) return SymbolKind::unknown;
    const unsigned type = ELF64_ST_TYPE(static_cast<const ElfW(Sym)*>(entry)->st_info);
    return type == STT_FUNC || type == STT_GNU_IFUNC ? SymbolKind::function : SymbolKind::data;
}

void close_library(LibraryHandle* library) noexcept {
    if (library != nullptr) dlclose(library);
}

std::filesystem::path system_library_folder() { return {}; }

}  // namespace mppt::platform
