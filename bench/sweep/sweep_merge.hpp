#pragma once

// Putting the results files of a sweep's shards back together: every row of
// every file must come from the same sweep (the same plug-in build, scenario,
// settings and grid), and together they must hold each run of the grid
// exactly once. The rows are kept as written, so the merged file holds the
// same bytes an unsharded sweep writes, in run order.

#include <filesystem>
#include <string>
#include <vector>

#include "sweep/run_list.hpp"
#include "sweep/sweep_runner.hpp"

namespace mppt::sweep {

struct MergedSweep {
    std::string scenario;
    SweepAxes axes;
    std::vector<std::string> rows;       // in run order, each as its shard wrote it
    std::vector<SweepOutcome> outcomes;  // the same runs, for the table, best settings and heatmap
};

// Throws std::invalid_argument starting "merge:" when a file cannot be read
// or is damaged, when rows of different sweeps meet (saying which files and
// what differs), and when runs are missing or twice there (listing them).
MergedSweep merge_results(const std::vector<std::filesystem::path>& files);

}  // namespace mppt::sweep
