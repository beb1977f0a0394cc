#pragma once

// `mppt_bench curve` from the main command's options: the array of --module
// or --module-name, --series, --parallel and --substrings, shaded by
// --shading, at one --irradiance and --temperature.

#include <CLI/CLI.hpp>

#include "cli/curve_command.hpp"
#include "cli/run_options.hpp"

namespace mppt::cli {

// Checks the command line, then runs the curve subcommand. Returns the exit
// status; throws std::invalid_argument for a command line it refuses.
// With dry_run, prints what it would compute and write instead.
int run_curve(const CLI::App& app, const RunOptions& o, const CurveOptions& curve_options, bool dry_run);

}  // namespace mppt::cli
