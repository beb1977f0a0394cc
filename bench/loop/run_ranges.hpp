#pragma once

// The valid ranges of a run's times and of the figures sent to the plug-in,
// checked by the command line and by bench::check(RunSettings).

#include "checks/valid_range.hpp"

namespace mppt::bench {

inline constexpr checks::ValidRange kHostStepRange{
    .quantity = "host step", .unit = "s", .lowest = 0.0, .lowest_included = false};
inline constexpr checks::ValidRange kRunDurationRange{
    .quantity = "run duration", .unit = "s", .lowest = 0.0, .lowest_included = false};
inline constexpr checks::ValidRange kLevelDurationRange{
    .quantity = "level duration", .unit = "s", .lowest = 0.0, .lowest_included = false};
inline constexpr checks::ValidRange kSettlingTimeRange{.quantity = "settling time", .unit = "s", .lowest = 0.0};
inline constexpr checks::ValidRange kConditionsIntervalRange{
    .quantity = "conditions interval", .unit = "s", .lowest = 0.0, .lowest_included = false};
// The trace's sample interval; a run settings' 0 means "keep no trace".
inline constexpr checks::ValidRange kSampleIntervalRange{
    .quantity = "sample interval", .unit = "s", .lowest = 0.0, .lowest_included = false};
inline constexpr checks::ValidRange kSettlingAverageRange{
    .quantity = "averaging span of the time to 99 %", .unit = "s", .lowest = 0.0, .lowest_included = false};
// Wall time one run may take (--timeout); 0 is no limit.
inline constexpr checks::ValidRange kRunTimeLimitRange{.quantity = "run time limit", .unit = "s", .lowest = 0.0};
// The netlist stage's largest time step of the circuit simulator.
inline constexpr checks::ValidRange kCircuitStepRange{
    .quantity = "largest circuit time step", .unit = "s", .lowest = 0.0, .lowest_included = false};
// Sent to the plug-in as they are: any finite value, the plug-in's own
// limits apply (a sweep tries absurd steps on purpose to see divergence).
inline constexpr checks::ValidRange kReferenceStepRange{.quantity = "reference step", .unit = "V"};
inline constexpr checks::ValidRange kTrackingPeriodRange{.quantity = "tracking period", .unit = "ticks"};

// More host steps than this would run for days.
inline constexpr double kMaxHostStepsPerRun = 1e13;

}  // namespace mppt::bench
