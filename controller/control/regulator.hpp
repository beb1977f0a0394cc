#pragma once

#include "control/controller_state.hpp"

namespace mppt {

// One gain serves as integration factor, integral gain and proportional gain.
// The error is in V and u is the host's control input (a duty cycle on the
// bench), so as proportional gain it is 0.038 per V; the integral, advancing
// per call, has no unit of time in it.
inline constexpr double kRegulatorGain = 0.038;

struct RegulatorOutput {
    double u;
    double err;
};

// PI step, run once per host call. The integral advances per call rather than
// per unit of time, so its weight in seconds depends on the host's step.
// Products are rounded before the sums: the build disables FMA contraction.
inline RegulatorOutput regulate(ControllerState& s, double v, double v_ref) noexcept {
    const double err = v - v_ref;
    s.integral = s.integral + (err * kRegulatorGain);
    const double u = (s.integral * kRegulatorGain) + (err * kRegulatorGain);
    return {u, err};
}

}  // namespace mppt
