#pragma once

#include <filesystem>

namespace mppt::runner {

// Loads the plug-in once in a child process, as every run will, so that a
// sweep says at once what keeps it from loading (a missing dependency, a
// loader error, a crash in its initialisation) instead of failing every run.
// Throws host::PluginError with the loader's message.
void probe_plugin(const std::filesystem::path& plugin, double timeout_s);

}  // namespace mppt::runner
