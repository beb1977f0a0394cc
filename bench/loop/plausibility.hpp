#pragma once

// Set-ups that would run but could not mean what the engineer expects, found
// before the run: a host step longer than what it should resolve, a bus the
// boost stage cannot reach the maximum power point below, a run of hours
// that looks like one of seconds. Messages name the option to change.

#include <string>
#include <vector>

#include "loop/run_settings.hpp"

namespace mppt::bench {

// Empty when the host step fits inside the shortest level (measurement
// window) and, where conditions vary, inside one hold of them; else what to
// change. A longer step would skip levels or run none at all.
// The advice names the options the user gave: `host_step_option` for the
// step ("--host-step", or "--host-steps" in a sweep) and `longer_levels` for
// the levels ("longer levels (--duration)", or what lengthens a weather file).
struct HostStepAdvice {
    std::string host_step_option = "--host-step";
    std::string longer_levels = "longer levels (--duration)";
};
std::string host_step_refusal(const RunSettings& settings, const HostStepAdvice& advice = {});

// The highest voltage of the array's maximum power point over the run's
// conditions (those with light), V, with the conditions where it is.
struct HighestMpp {
    double v_mpp_v = 0.0;
    pv::Conditions conditions{};
};
HighestMpp highest_mpp_voltage(const RunSettings& settings);

// Non-empty when the boost stage cannot hold the array at its maximum power
// point at some condition of the run: its input voltage is at most
// (1 - duty_min) x bus voltage.
std::string bus_voltage_warning(const RunSettings& settings);

// |dI/dV| at the maximum power point of the run's stiffest curve (S): of the
// curves at the run's conditions, unshaded, the steepest there. It sets the
// plant's shortest substep (plant::max_substep_s).
double steepest_mpp_slope_s(const RunSettings& settings);

// A run's wall time from its size: host steps, each cut into the plant's
// substeps (set by the stage and the stiffest curve of the run), at costs
// measured on a Release build (one core of a 2020s x86-64).
struct WallEstimate {
    double host_steps = 0.0;
    double substeps_per_step = 0.0;
    double wall_s = 0.0;
};
WallEstimate estimate_wall_time(const RunSettings& settings);
// The wall time of `settings` at `substeps_per_host_step` plant substeps (or,
// on the netlist stage, ngspice time points) per host step, s.
double estimated_wall_s(const RunSettings& settings, double substeps_per_host_step);
// A wall time for people: "under 1 s", "40 s", "12 min", "3.5 h".
std::string wall_time_text(double wall_s);

// Runs longer than this get a warning before they start.
inline constexpr double kLongRunWarning_s = 180.0;

// Non-empty when the estimate exceeds kLongRunWarning_s.
std::string long_run_warning(const RunSettings& settings);

// Non-empty when --settle leaves nothing of a window for the steady-state
// figures, which then show '-': says which windows and what to give.
std::string settle_warning(const RunSettings& settings);

}  // namespace mppt::bench
