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
//
// A process that does one run only (the bench runs each run in a child
// process of its own) has a fresh state anyway: after
// load_plugins_in_place() it loads the user's file where it lies, as a host
// would, so that libraries found through the plug-in's RUNPATH $ORIGIN load
// too, and nothing is copied.
class PrivatePlugin {
public:
    explicit PrivatePlugin(const std::filesystem::path& plugin);
    PrivatePlugin(const PrivatePlugin&) = delete;
    PrivatePlugin& operator=(const PrivatePlugin&) = delete;

    simuser_fn simuser() const noexcept { return simuser_; }

    // From now on, in this process, plug-ins load from their own path, and
    // simuser() returns watch(the plug-in's entry point) when watch is given
    // (a stand-in that notes each call before passing it on).
    using Watch = simuser_fn (*)(simuser_fn entry);
    static void load_plugins_in_place(Watch watch = nullptr);

private:
    static host::PluginLibrary load_copy(const std::filesystem::path& plugin);

    host::PluginLibrary library_;
    simuser_fn simuser_;
};

}  // namespace mppt::bench
