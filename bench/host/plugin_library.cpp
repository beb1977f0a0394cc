#include "host/plugin_library.hpp"

#include <system_error>
#include <utility>

#include "host/plugin_file_check.hpp"
#include "paths/path_text.hpp"
#include "platform/library.hpp"

namespace mppt::host {

PluginLibrary::PluginLibrary(const std::filesystem::path& path) : path_(path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        throw PluginError("plug-in '" + paths::text_of_path(path) +
                          "' does not exist; give the path of a built plug-in library");
    }
    if (std::filesystem::is_directory(path, ec)) {
        throw PluginError("plug-in '" + paths::text_of_path(path) +
                          "' is a directory; give the path of the library file itself");
    }
    std::string why;
    handle_ = platform::open_library(path, why);
    if (handle_ == nullptr) throw PluginError(explain_load_failure(path, why));
    void* symbol = platform::find_symbol(handle_, "simuser");
    if (symbol == nullptr) {
        close();
        throw PluginError(explain_missing_simuser(path));
    }
    // A data object of that name would be "called" into its bytes.
    if (platform::symbol_kind(symbol) == platform::SymbolKind::data) {
        close();
        throw PluginError("plug-in '" + paths::text_of_path(path) +
                          "' exports 'simuser' as data, not as a function; declare it extern \"C\" void "
                          "simuser(double t, double delt, double* in, double* out)");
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
    platform::close_library(handle_);
    handle_ = nullptr;
    simuser_ = nullptr;
}

}  // namespace mppt::host
