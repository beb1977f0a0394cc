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

// The piecewise-linear engine's points: one at each host step, and one
// more wherever a source's corner or a change of a switch or diode cuts
// the step: half a point more per 10 us on the shipped netlists at 20 kHz
// (boost.cir: 1.49 points per 10 us host step), each about 1.5 us of wall
// time with the closed loop's share (0.19 s for 0.9 s of boost.cir,
// tools/benchmarks/netlist_engine_speed.sh).
inline constexpr double kEnginePointsPer10us = 0.5;
inline constexpr double kWallPerEnginePoint_s = 1.5e-6;

// The wall time per point of the run's engine.
inline double wall_per_point_s(const NetlistSettings& settings) {
    return settings.engine == NetlistEngine::pwl ? kWallPerEnginePoint_s : kWallPerCircuitPoint_s;
}

// ngspice's largest time step for a run (netlist_mapping.hpp), read from the
// netlist's file and the options. A netlist that cannot be read counts as
// the option's or the host step (the run itself refuses it, saying why).
double largest_step_s(const NetlistSettings& settings, double host_step_s);

// The points per host step that a run on the netlist takes on its engine
// (an estimate).
double estimated_points_per_host_step(const NetlistSettings& settings, double host_step_s);

}  // namespace mppt::netlist
