#pragma once

namespace mppt::bench {

// The controller settings recommended for the default module and plant,
// found by experiment (see the README's bench section).
inline constexpr double kRecommendedHostStep_s = 10e-6;
inline constexpr double kRecommendedStep_v = 0.05;
inline constexpr double kRecommendedPeriod_ticks = 3.0;

}  // namespace mppt::bench
