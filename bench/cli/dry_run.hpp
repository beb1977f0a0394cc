#pragma once

// --dry-run: the command line is checked as for a real run (every option,
// the plug-in files, the weather file, every output's path), then the run's
// header and plan are printed, and the bench exits 0 without running the
// plug-in, computing anything long, or creating or truncating any file.
// Each command calls its dry run after its own checks, where the real run
// would begin.

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "cli/compare_command.hpp"
#include "cli/curve_command.hpp"
#include "cli/run_setup.hpp"
#include "cli/merge_command.hpp"
#include "cli/sweep_command.hpp"
#include "compare/plugin_entry.hpp"
#include "pv/conditions.hpp"
#include "pv/pv_array.hpp"
#include "sweep/sweep_merge.hpp"

namespace mppt::cli {

// The last line of every dry run, so that its output cannot pass for a run's.
void print_nothing_done(bool fine = true);

// Adds --dry-run to `command` (the main command, or a subcommand that does
// not fall through to it).
void add_dry_run_flag(CLI::App& command, bool& dry_run);

// A single run: its header (plug-in, array, stage, controller), the scenario,
// how many host steps it would take and the files it would write.
int dry_run_single(const RunOptions& o, const PreparedRun& prepared);

// A sweep: what is swept around, then the numbered run list as --list
// prints it (the sweep's own checks of every run included).
int dry_run_sweep(const PreparedRun& prepared, const SweepOptions& o, double timeout_s, const std::string& json_path);

// A comparison: the scenario and plant, each plug-in with the settings it
// would run at (its file checked as a plug-in, none of its code run), and the
// files it would write. Exit status 2 when a plug-in file is unusable.
int dry_run_compare(const bench::RunSettings& base, const compare::CompareScenario& scenario,
                    const std::vector<compare::PluginEntry>& entries, const CompareOptions& o);

// A merge: the sweep the files hold (already read and checked) and where the
// merged rows and heatmap would go.
int dry_run_merge(const sweep::MergedSweep& merged, const MergeOptions& o);

// A curve: the array and its conditions, and the files it would write.
int dry_run_curve(const pv::PvArray& array, const pv::Conditions& conditions, const CurveOptions& o);

}  // namespace mppt::cli
