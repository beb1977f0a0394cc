#pragma once

// What is checked of a run's set-up and outputs before anything runs, so that
// a mistake costs no simulated time and leaves no file half-written.

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "cli/run_options.hpp"
#include "cli/sweep_command.hpp"
#include "loop/run_settings.hpp"

namespace mppt::cli {

// A host step (of each of `host_steps`) that cannot resolve the scenario is
// refused; a trace over 1 GB needs --yes; a bus the stage cannot track under
// and a single run of more than a few minutes are announced on stderr, or
// handed to `warnings` instead where it is given (a caller that reports them
// its own way). Throws std::invalid_argument for what is refused. With
// `each_run_checked` (a sweep, a search) the refusals are left to the
// command, which checks every run's settings; the warnings are said here.
void check_set_up(const RunOptions& o, const mppt::bench::RunSettings& settings, const std::vector<double>& host_steps,
                  const std::string& host_step_option = "--host-step", bool each_run_checked = false,
                  std::vector<std::string>* warnings = nullptr);

// Every output the command line names (a sweep's when `sweeping`) can be
// written and overwrites no input nor another output; "-" keeps standard
// output for its data. Throws std::invalid_argument naming the option.
void check_outputs(const CLI::App& app, const RunOptions& o, const mppt::bench::RunSettings& settings,
                   const mppt::cli::SweepOptions& sweep, bool sweeping);

}  // namespace mppt::cli
