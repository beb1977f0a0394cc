#pragma once

// `mppt_bench sweep`: the scenario of the main command run over a grid of
// settings (reference steps, tracking periods, host steps and any other key
// of sweep/vary_keys.hpp), in parallel.

#include <CLI/CLI.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "loop/run_settings.hpp"

namespace mppt::cli {

struct SweepOptions {
    // The grid's own three (--steps, --periods, --host-steps, or --vary of
    // step, period, host-step); empty: the main command's one value.
    std::vector<double> steps_v;
    std::vector<double> periods_ticks;
    std::vector<double> host_steps_s;
    // --vary KEY=V1,V2,... as given; check_sweep_command_line moves the
    // grid's own three into the lists above.
    std::vector<std::string> vary;
    std::string heatmap_axes;  // --heatmap-axes KEY1,KEY2; empty: the default
    unsigned jobs = 0;         // 0: one per hardware thread
    std::string results = "sweep.csv";
    std::string heatmap = "sweep.png";
    bool heatmap_named = false;  // --heatmap given: a missing gnuplot is an error, not a note
    bool resume = false;         // continue the --results file of an earlier sweep
    bool list = false;           // print the numbered runs (of --shard) and stop
    bool dry_run = false;        // with list: also every check of the real sweep before its runs
    std::string shard;           // "K/N": run only shard K of N; empty: every run
};

// Adds the subcommand to `app`; options it does not know fall through to the
// main command (the scenario, the module, the stage).
CLI::App* add_sweep_command(CLI::App& app, SweepOptions& options);

// Reads --vary (the grid's own three into their lists), and refuses a key
// that does not exist, a value outside its range, a key varied twice, and
// main-command options that make no sense in a sweep; throws
// std::invalid_argument saying what to give instead.
void check_sweep_command_line(const CLI::App& app, SweepOptions& options);

// Runs the sweep over `base` (whose step, period and host step are replaced),
// prints the table and the best settings, writes the CSV and the heatmap.
// Returns the exit status.
// Each run is a child process that may take timeout_s of wall time (0: no limit).
// With a json_path, also writes the settings and every run's figures there.
int run_sweep_command(const bench::RunSettings& base, const std::string& scenario, const SweepOptions& options,
                      double timeout_s, const std::string& json_path);

}  // namespace mppt::cli
