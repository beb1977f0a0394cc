#pragma once

#include <filesystem>

#include "host/plugin_library.hpp"

namespace mppt::bench {

// A plug-in loaded from a private copy of its file. The controller keeps its
// state in the library's static storage, one set per loaded file, so two
// runs that loaded the same file would share one tracker. Each run therefore
// copies the file into a fresh private directory (mkdtemp, mode 0700, in the
// system's temporary directory) and loads that copy; the copy is deleted as
// soon as it is loaded (the mapping stays valid) and the directory with it.
// Where the temporary directory cannot be used (missing, full, or mounted
// without execute permission), the private directory goes beside the plug-in.
class PrivatePlugin {
public:
    explicit PrivatePlugin(const std::filesystem::path& plugin);
    PrivatePlugin(const PrivatePlugin&) = delete;
    PrivatePlugin& operator=(const PrivatePlugin&) = delete;

    simuser_fn simuser() const noexcept { return library_.simuser(); }

private:
    static host::PluginLibrary load_copy(const std::filesystem::path& plugin);

    host::PluginLibrary library_;
};

}  // namespace mppt::bench
