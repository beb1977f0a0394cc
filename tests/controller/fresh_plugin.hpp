#pragma once

// The built plug-in loaded the way a Linux host loads it (dlopen by path,
// simuser resolved into the host's declared pointer type). Each test that
// needs a zero state loads its own copy under a unique name: the loader
// treats it as another library with its own static storage, exactly as a
// host loading a renamed file would.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "plugin/simuser.h"

namespace mppt::testing {

inline std::filesystem::path built_plugin() { return MPPT_PLUGIN_PATH; }

// A copy of a library under a unique name in the temporary folder, removed
// again at destruction.
class PluginCopy {
public:
    explicit PluginCopy(const std::filesystem::path& original) : path_(unique_path()) {
        std::filesystem::copy_file(original, path_, std::filesystem::copy_options::overwrite_existing);
    }
    ~PluginCopy() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    PluginCopy(const PluginCopy&) = delete;
    PluginCopy& operator=(const PluginCopy&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    static std::filesystem::path unique_path() {
        static std::atomic<int> counter{0};
        return std::filesystem::temp_directory_path() /
               ("mppt_plugin_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".so");
    }

    std::filesystem::path path_;
};

// One dlopen handle of a library, closed at destruction or by unload().
class LoadedPlugin {
public:
    explicit LoadedPlugin(const std::filesystem::path& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
        simuser_ = reinterpret_cast<simuser_fn>(dlsym(handle_, "simuser"));
        if (simuser_ == nullptr) {
            dlclose(handle_);
            throw std::runtime_error(path.string() + " does not export simuser");
        }
    }
    ~LoadedPlugin() { unload(); }
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    simuser_fn simuser() const { return simuser_; }
    // dlopen gives one handle per loaded library, however often it is opened.
    void* module() const { return handle_; }
    void unload() {
        if (handle_ != nullptr) dlclose(handle_);
        handle_ = nullptr;
        simuser_ = nullptr;
    }

    // Whether the library at path is mapped in this process.
    static bool is_loaded(const std::filesystem::path& path) {
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle == nullptr) return false;
        dlclose(handle);  // RTLD_NOLOAD still counts a reference
        return true;
    }

private:
    void* handle_;
    simuser_fn simuser_ = nullptr;
};

// A freshly loaded copy of the built plug-in: its state is zero.
class FreshPlugin {
public:
    FreshPlugin() : copy_(built_plugin()), library_(copy_.path()) {}

    void operator()(double t, double* in, double* out) const { library_.simuser()(t, 1e-6, in, out); }
    simuser_fn fn() const { return library_.simuser(); }
    const std::filesystem::path& path() const { return copy_.path(); }

private:
    PluginCopy copy_;  // declared first: the file must outlive the loaded library
    LoadedPlugin library_;
};

// The platform's side of the host checks in host_cases.hpp.
struct LinuxHost {
    using Path = std::filesystem::path;
    using File = PluginCopy;
    using Library = LoadedPlugin;
    static bool is_loaded(const Path& path) { return LoadedPlugin::is_loaded(path); }
};

}  // namespace mppt::testing
