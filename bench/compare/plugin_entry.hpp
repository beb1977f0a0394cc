#pragma once

// One plug-in of a comparison as the command line names it:
//   PATH                       the shared step and period
//   PATH:step=0.05,period=3    its own (either or both)

#include <filesystem>
#include <optional>
#include <string>

namespace mppt::compare {

struct PluginEntry {
    std::string text;  // as given
    std::filesystem::path path;
    std::optional<double> step_v;        // reference step for this plug-in, V
    std::optional<double> period_ticks;  // tracking period for this plug-in, ticks of 1/3000 s
};

// Throws std::invalid_argument saying what is wrong with the text and how to
// write it. A path that itself holds ':' is taken whole unless what follows
// the last ':' is a list of key=value settings.
PluginEntry parse_plugin_entry(const std::string& text);

}  // namespace mppt::compare
