#pragma once

// The main command's options turned into the settings of a run: the module,
// the scenario (levels, the ramp test or a weather file), the shading, the
// array, the stage and the controller's step and period. Combinations that
// contradict each other are refused with what to leave out.

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "cli/run_options.hpp"
#include "loop/run_settings.hpp"
#include "pv/module.hpp"
#include "scenario/profile_option.hpp"

namespace mppt::cli {

struct PreparedRun {
    mppt::bench::RunSettings settings;
    std::optional<mppt::scenario::NamedProfile> named;  // with --profile
    std::string description;                            // the scenario, in words
};

// The settings of the run the command line describes; throws
// std::invalid_argument saying which options do not go together.
PreparedRun prepare_run(const CLI::App& app, const RunOptions& o);

// --shading has at most one fraction per substring along a string; throws
// std::invalid_argument otherwise.
void check_shading_count(const RunOptions& o);

// The module of --module or --module-name, with its substrings and bypass diodes.
pv::Module module_of(const RunOptions& o);

}  // namespace mppt::cli
