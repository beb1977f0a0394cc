#pragma once

// Each test that needs a zero state loads its own copy of the built plug-in
// under a unique name: the loader treats it as another library with its own
// static storage, exactly as a host loading a renamed file would.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "host/plugin_library.hpp"

namespace mppt::testing {

inline std::filesystem::path built_plugin() { return MPPT_PLUGIN_PATH; }

class FreshPlugin {
public:
    FreshPlugin() : path_(unique_copy()), library_(path_) {}
    ~FreshPlugin() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    FreshPlugin(const FreshPlugin&) = delete;
    FreshPlugin& operator=(const FreshPlugin&) = delete;

    void operator()(double t, double* in, double* out) const { library_.simuser()(t, 1e-6, in, out); }
    simuser_fn fn() const { return library_.simuser(); }
    const std::filesystem::path& path() const { return path_; }

private:
    static std::filesystem::path unique_copy() {
        static std::atomic<int> counter{0};
        const auto dir = std::filesystem::temp_directory_path();
        const auto name = "mppt_plugin_" + std::to_string(::getpid()) + "_" +
                          std::to_string(counter++) + ".so";
        std::filesystem::copy_file(built_plugin(), dir / name,
                                   std::filesystem::copy_options::overwrite_existing);
        return dir / name;
    }

    std::filesystem::path path_;
    host::PluginLibrary library_;
};

}  // namespace mppt::testing
