#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "plugin/simuser.h"

namespace mppt::platform {
struct LibraryHandle;
}

namespace mppt::host {

// Raised when a plug-in cannot be used; the message says what and what to do.
class PluginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A plug-in loaded the way a host loads it (platform/library.hpp): by path,
// simuser resolved by name into the host's declared pointer type, unloaded
// on destruction.
class PluginLibrary {
public:
    explicit PluginLibrary(const std::filesystem::path& path);
    ~PluginLibrary();
    PluginLibrary(PluginLibrary&& other) noexcept;
    PluginLibrary& operator=(PluginLibrary&& other) noexcept;
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    simuser_fn simuser() const noexcept { return simuser_; }
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    void close() noexcept;

    std::filesystem::path path_;
    platform::LibraryHandle* handle_ = nullptr;
    simuser_fn simuser_ = nullptr;
};

}  // namespace mppt::host
