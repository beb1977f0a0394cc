#include "host/plugin_library.hpp"

#include <dlfcn.h>
#include <link.h>

#include <system_error>
#include <utility>

#include "host/plugin_file_check.hpp"

namespace mppt::host {

PluginLibrary::PluginLibrary(const std::filesystem::path& path) : path_(path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        throw PluginError("plug-in '" + path.string() + "' does not exist; give the path of a built plug-in library");
    }
    if (std::filesystem::is_directory(path, ec)) {
        throw PluginError("plug-in '" + path.string() + "' is a directory; give the path of the library file itself");
    }
    // RTLD_LOCAL keeps the plug-in's symbols to itself, as a host would.
    // A path without a slash would make dlopen search the library path;
    // an explicit relative path keeps it to the file the user named.
    std::filesystem::path to_open = path;
    if (!path.has_parent_path()) to_open = std::filesystem::path(".") / path;
    handle_ = dlopen(to_open.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        throw PluginError(explain_load_failure(path, why != nullptr ? why : "unknown loader error"));
    }
    dlerror();
    void* symbol = dlsym(handle_, "simuser");
    if (symbol == nullptr) {
        close();
        throw PluginError("plug-in '" + path.string() + "' does not export 'simuser'; it is not a controller plug-in");
    }
    // A data object of that name would be "called" into its bytes: the
    // symbol's own table entry says what it is.
    Dl_info info{};
    void* entry = nullptr;
    if (dladdr1(symbol, &info, &entry, RTLD_DL_SYMENT) != 0 && entry != nullptr) {
        const unsigned type = ELF64_ST_TYPE(static_cast<const ElfW(Sym)*>(entry)->st_info);
        if (type != STT_FUNC && type != STT_GNU_IFUNC) {
            close();
            throw PluginError("plug-in '" + path.string() +
                              "' exports 'simuser' as data, not as a function; declare it extern \"C\" void "
                              "simuser(double t, double delt, double* in, double* out)");
        }
    }
    simuser_ = reinterpret_cast<simuser_fn>(symbol);
}

PluginLibrary::~PluginLibrary() { close(); }

PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, nullptr)),
      simuser_(std::exchange(other.simuser_, nullptr)) {}

PluginLibrary& PluginLibrary::operator=(PluginLibrary&& other) noexcept {
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, nullptr);
        simuser_ = std::exchange(other.simuser_, nullptr);
    }
    return *this;
}

void PluginLibrary::close() noexcept {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
    simuser_ = nullptr;
}

}  // namespace mppt::host
