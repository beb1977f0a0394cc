#pragma once

// `mppt_bench curve`: the array of the main command's module options at one
// irradiance and cell temperature, with its shading: the maxima of its P-V
// curve as a table, the curve sampled to a CSV file, and a plot of it.

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>

#include "cli/run_options.hpp"
#include "pv/conditions.hpp"
#include "pv/pv_array.hpp"

namespace mppt::cli {

struct CurveOptions {
    std::string csv;            // empty: no CSV file
    std::string plot;           // empty: no plot
    std::size_t samples = 500;  // evenly spaced voltages from 0 to Voc
};

// Adds the subcommand to `app`; options it does not know fall through to the
// main command (the module, the array, --irradiance, --temperature, --shading).
CLI::App* add_curve_command(CLI::App& app, CurveOptions& options);

// Refuses main-command options that make no sense for one curve (a profile,
// several levels, the run's outputs) and empty or unwritable output names;
// throws std::invalid_argument saying what to give instead. Checked before
// anything is computed.
void check_curve_command_line(const CLI::App& app, const CurveOptions& options);

// Prints the array and its conditions, then the curve's maxima; writes the
// CSV file and the plot when asked. Returns the exit status.
int run_curve_command(const pv::PvArray& array, const pv::Conditions& conditions, const CurveOptions& options);

// `curve` from the main command's options: the array of --module or
// --module-name, --series, --parallel and --substrings, shaded by --shading,
// at one --irradiance and --temperature. Checks the command line, then runs
// run_curve_command (or, with dry_run, prints what it would compute and
// write). Throws std::invalid_argument for a command line it refuses.
int run_curve(const CLI::App& app, const RunOptions& o, const CurveOptions& curve_options, bool dry_run);

}  // namespace mppt::cli
