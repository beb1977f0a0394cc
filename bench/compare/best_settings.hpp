#pragma once

// `compare --best`: each plug-in's own best step and period on the scenario,
// from a small sweep per plug-in made by the runner like every other run
// (each in a child process of its own, within the time limit).

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "compare/plugin_entry.hpp"
#include "loop/run_settings.hpp"
#include "runner/closed_loop_runs.hpp"
#include "sweep/sweep_runner.hpp"

namespace mppt::compare {

struct BestSettings {
    // Per entry, in their order: its ok run of highest eta over the whole
    // grid; none when no run was ok.
    std::vector<std::optional<sweep::SweepOutcome>> best;
    int stopped_by = 0;  // SIGINT or SIGTERM when stopped early, else 0
};

// Called in this process as each run ends: the entry it was for and its
// outcome (a failed run's note says why, as in a sweep).
using BestRunDoneFn = std::function<void(std::size_t entry, const sweep::SweepOutcome& outcome)>;

// Runs every entry at every point of `grid` (host step, step, period
// replaced). Must be called while this process has a single thread.
BestSettings find_best_settings(const bench::RunSettings& base, const std::vector<PluginEntry>& entries,
                                const std::vector<sweep::SweepPoint>& grid, const runner::RunLimits& limits,
                                const BestRunDoneFn& done = {});

}  // namespace mppt::compare
