#pragma once

// What a sweep and the merge of its shards print alike: the grid in one
// line, and the table, the best settings and the heatmap of the whole sweep.

#include <string>
#include <vector>

#include "sweep/results_file.hpp"
#include "sweep/sweep_heatmap.hpp"
#include "sweep/sweep_runner.hpp"

namespace mppt::cli {

// "host steps 10 us; steps 0.05,0.1 V; periods 1,3 ticks[; v-sensor.cutoff 500,1000 Hz]"
std::string grid_line(const sweep::SweepAxes& axes);

// The table, the best settings and the heatmap of a whole sweep; the same
// for a sweep run here and for the merged shards of one run elsewhere.
// Returns the exit status (cli/exit_status.hpp), naming each failed run.
int report_sweep(const std::vector<sweep::SweepOutcome>& outcomes, const std::string& scenario,
                 const std::string& results, const std::string& heatmap, bool heatmap_named,
                 const sweep::HeatmapAxes& axes);

}  // namespace mppt::cli
