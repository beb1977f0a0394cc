#pragma once

// How fast the netlist stage runs, for the estimates of a run's wall time
// (the long-run warning, a sweep's run list): ngspice's time points per host
// step and wall time per point. ngspice sets its own time step, so these are
// estimates from the shipped netlists, not predictions: a netlist with more
// parts, sharper edges or tighter tolerances takes longer.

#include "netlist/netlist_settings.hpp"

namespace mppt::netlist {

// Wall time per accepted time point of ngspice, the closed loop's share
// included, on the shipped netlists with the 54-cell array (one core of a
// 2020s x86-64 shared with other work: 31-39 us; netlist_stage_benchmark).
inline constexpr double kWallPerCircuitPoint_s = 35e-6;

// Accepted points per largest step that ngspice takes: the switch edges and
// the carrier's corners add points between the largest steps (1.18 on
// boost.cir, 1.47 on buck_charger.cir at 0.5 us and a 10 us host step).
inline constexpr double kPointsPerLargestStep = 1.3;

// ngspice's largest time step for a run (netlist_mapping.hpp), read from the
// netlist's file and the options. A netlist that cannot be read counts as
// the option's or the host step (the run itself refuses it, saying why).
double largest_step_s(const NetlistSettings& settings, double host_step_s);

// The accepted time points per host step that a run on the netlist takes
// (an estimate).
double estimated_points_per_host_step(const NetlistSettings& settings, double host_step_s);

}  // namespace mppt::netlist
