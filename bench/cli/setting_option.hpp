#pragma once

// A setting of the registry (loop/settings_registry.hpp) as a command-line
// option: its name, help, default, range or choices all come from its row;
// the caller gives only where the value goes.

#include <CLI/CLI.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "loop/settings_registry.hpp"

namespace mppt::cli {

// A number, a whole number or a choice. A number's storage takes the row's
// default (where it has one), so that the option, its help and the docs
// cannot disagree.
CLI::Option* add_setting(CLI::App& app, std::string_view name, double& value);
CLI::Option* add_setting(CLI::App& app, std::string_view name, int& value);
CLI::Option* add_setting(CLI::App& app, std::string_view name, unsigned long long& value);
// Text or a choice; the storage keeps its own default (a path found at run time, say).
CLI::Option* add_setting(CLI::App& app, std::string_view name, std::string& value);
// A list of numbers, each in the row's range.
CLI::Option* add_setting(CLI::App& app, std::string_view name, std::vector<double>& values);
// A flag.
CLI::Option* add_setting(CLI::App& app, std::string_view name, bool& value);

// Every setting given on the command line that does not apply to `stage`
// is refused: throws std::invalid_argument naming the option, e.g.
// "--inductance: does not apply to the netlist stage: ...".
void refuse_settings_of_other_stages(const CLI::App& app, plant::StageModel stage);

}  // namespace mppt::cli
