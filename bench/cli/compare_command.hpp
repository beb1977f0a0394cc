#pragma once

// `mppt_bench compare PLUGIN...`: several plug-ins on the scenario and plant
// of the main command, side by side.

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "compare/compare_figures.hpp"
#include "loop/run_settings.hpp"

namespace mppt::cli {

struct CompareOptions {
    std::vector<std::string> plugins;  // PATH or PATH:step=V,period=TICKS
    unsigned jobs = 0;                 // 0: one per hardware thread
    std::string plot = "compare.png";
    bool plot_named = false;  // --plot given: a missing gnuplot is an error, not a note
    std::string json;         // empty: no JSON file
    bool best = false;        // sweep each plug-in first and compare at its best settings
    std::vector<double> best_steps_v{0.02, 0.05, 0.1, 0.2};
    std::vector<double> best_periods_ticks{1, 3, 10};
    double timeout_s = 3600.0;  // the main command's --timeout: wall time one run may take
    bool dry_run = false;       // check everything, print the plan, run nothing
};

// Adds the subcommand to `app`; options it does not know fall through to the
// main command (the scenario, the module, the stage, the shared step and period).
CLI::App* add_compare_command(CLI::App& app, CompareOptions& options);

// Refuses main-command options that make no sense in a comparison; throws
// std::invalid_argument saying what to give instead.
void check_compare_command_line(const CLI::App& app, const CompareOptions& options);

// Runs the comparison, prints the table, writes the plot and the JSON file.
// Returns the exit status: 0 when every plug-in ran (whatever its figures),
// 2 when one could not be run (the others are still compared).
int run_compare_command(const bench::RunSettings& base, const compare::CompareScenario& scenario,
                        const CompareOptions& options);

}  // namespace mppt::cli
