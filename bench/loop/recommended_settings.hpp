#pragma once

namespace mppt::bench {

// The controller settings recommended for the default module and plant,
// found by experiment (see the README's bench section).
inline constexpr double kRecommendedHostStepS = 10e-6;
inline constexpr double kRecommendedStepV = 0.05;
inline constexpr double kRecommendedPeriodTicks = 3.0;

}  // namespace mppt::bench
