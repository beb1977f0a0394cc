#pragma once

// Several plug-ins run on the same scenario and plant, in parallel, each in a
// child process of its own (runner/closed_loop_runs.hpp): a plug-in that crashes,
// exits or hangs takes only its own run, and its figures are those of the
// same run made alone.

#include <functional>
#include <string>
#include <vector>

#include "compare/plugin_entry.hpp"
#include "compare/power_envelope.hpp"
#include "loop/run_settings.hpp"
#include "runner/closed_loop_child.hpp"
#include "sweep/sweep_runner.hpp"

namespace mppt::compare {

struct CompareRun {
    PluginEntry entry;
    std::string name;                // the column's label: the file name, made unique
    std::string sha256;              // of the plug-in file; empty when it could not be read
    sweep::SweepOutcome outcome;     // settings, status (ok, lost-mpp, no-mpp, diverged, failed), figures
    std::vector<PowerBucket> power;  // for the plot
};

struct CompareLimits {
    unsigned jobs = 0;         // runs at once; 0: one per hardware thread
    double timeout_s = 3600;   // wall time one run may take; 0 or less: no limit
    bool record_power = true;  // keep the buckets for the plot
    // Instead of the buckets: the caller's own work in each child (its data
    // asked for by the index of the run among those started), e.g. a trace.
    runner::ChildWorkRequest work = {};
};

struct Comparison {
    std::vector<CompareRun> runs;  // in the entries' order
    int stopped_by = 0;            // SIGINT or SIGTERM when stopped early (unfinished runs failed), else 0
};

// `base` with the entry's own step and period where it gives them.
bench::RunSettings settings_for(const bench::RunSettings& base, const PluginEntry& entry);

// Called as each run ends, in this process, one at a time.
using CompareDoneFn = std::function<void(const CompareRun&)>;

// Runs every entry on `base`'s scenario and plant. A plug-in that cannot be
// read, loaded or run, or whose run crashes, exits or passes the time limit,
// is a run with status failed and a note saying why; the others still run.
// Must be called while this process has a single thread.
Comparison run_compare(const bench::RunSettings& base, const std::vector<PluginEntry>& entries,
                       const CompareLimits& limits = {}, const CompareDoneFn& done = {});

}  // namespace mppt::compare
