#pragma once

// A sweep's runs, numbered from its settings alone, so that every process
// that is given the same sweep (the shards of a cluster job, a later merge)
// agrees on which run is which without talking to the others.
//
// Order: host step outermost, then reference step, then tracking period,
// then the other keys (--vary) in the order given, each list in the order
// given; runs are numbered 1, 2, ... in that order (the order of make_grid
// and of the results file).

#include <cstddef>
#include <string>
#include <vector>

#include "loop/run_settings.hpp"
#include "sweep/sweep_runner.hpp"

namespace mppt::sweep {

// The lists a sweep is made of, in the order given.
struct SweepAxes {
    std::vector<double> host_steps_s;
    std::vector<double> steps_v;
    std::vector<double> periods_ticks;
    std::vector<OtherAxis> others = {};  // the other keys varied, in the order given
};

// The grid of the axes (make_grid).
std::vector<SweepPoint> grid_of(const SweepAxes& axes);

// The axes in one line, "host_step_s=1e-05;step_v=0.05,0.1;period_ticks=1,3"
// and then ";v_sensor_cutoff_hz=500,1000" for each other key, each by its
// results column and each number as the shortest text that reads back to the
// same double, so that parse_axes gives back exactly the same lists.
std::string describe_axes(const SweepAxes& axes);
// Throws std::invalid_argument saying what is wrong with `text`.
SweepAxes parse_axes(const std::string& text);

struct PlannedRun {
    std::size_t number = 0;  // 1-based position in the order above
    SweepPoint point{};
    long long host_steps = 0;             // calls of the plug-in: bench::host_steps_for
    double substeps_per_host_step = 0.0;  // plant integration steps per host step (estimate)
    // Relative cost, host steps x substeps per host step: the plant's
    // integration dominates a run's time, and it takes that many steps.
    double cost() const noexcept { return static_cast<double>(host_steps) * substeps_per_host_step; }
    double wall_s = 0.0;  // estimated wall time on one core (bench::estimated_wall_s)
};

// Plant integration steps per host step that `settings` will take, as the
// stage models choose them: equal substeps no longer than the plant's limit
// (plant::max_substep_s) at the array's steepest slope at its maximum power
// point, mpp_slope_s (bench::steepest_mpp_slope_s), and for the switched
// model one more substep at each of the two switch edges per switching
// period. The curve changes through the run, so this is an estimate for
// balancing work, not a prediction of run time.
double estimated_substeps_per_host_step(const bench::RunSettings& settings, double mpp_slope_s);

// Every run of the sweep of `base` over `grid`, numbered in grid order.
std::vector<PlannedRun> plan_runs(const bench::RunSettings& base, const std::vector<SweepPoint>& grid);

}  // namespace mppt::sweep
