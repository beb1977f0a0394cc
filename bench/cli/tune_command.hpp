#pragma once

// `mppt_bench tune`: the settings that maximise a figure of the main
// command's scenario, searched over bounded keys (sweep/vary_keys.hpp) by
// tune/tune_search, each evaluation an isolated run.

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "cli/run_setup.hpp"

namespace mppt::cli {

struct TuneOptions {
    std::vector<std::string> bounds;  // KEY=LOW,HIGH[,log], as given
    std::string objective = "eta";
    bool accept_no_mpp = false;  // a run that missed the MPP in some window may win
    std::size_t starts = 8;
    std::size_t local_runs = 40;
    double neighbour = 0.05;
    unsigned long long seed = 1;
    unsigned jobs = 0;  // 0: one per hardware thread
    std::string results = "tune.csv";
    bool resume = false;
};

CLI::App* add_tune_command(CLI::App& app, TuneOptions& options);

// Refuses main-command options that the search sets itself; throws
// std::invalid_argument saying what to give instead.
void check_tune_command_line(const CLI::App& app, const TuneOptions& options);

// The host steps a tune may run at: both bounds of a bounded host step, else
// the one of `base` (for the checks of the set-up).
std::vector<double> tune_host_steps(const bench::RunSettings& base, const TuneOptions& options);

// Searches, prints every evaluation, the best settings, the figure, the
// number of runs and the figure at the neighbouring settings; with
// `dry_run` prints the plan (the bounds and the starting points) instead.
// Returns the exit status.
int run_tune_command(const PreparedRun& prepared, const TuneOptions& options, double timeout_s, bool dry_run);

}  // namespace mppt::cli
