#pragma once

#include <cmath>

#include "control/controller_state.hpp"

namespace mppt {

// The dead bands of the tracker. A voltage change within kVoltageTolerance_v
// counts as no move, and the current change then decides; a change of current
// or of the power slope dP/dV within its tolerance holds the reference.
inline constexpr double kVoltageTolerance_v = 0.0001;    // V
inline constexpr double kCurrentTolerance_a = 0.01;      // A
inline constexpr double kSlopeTolerance_w_per_v = 0.01;  // W/V, of dP/dV

namespace detail {

// A change within its tolerance means "no move"; otherwise the sign decides.
// NaN fails both comparisons and therefore lowers the reference, which is the
// documented behaviour, so the order of the two tests matters.
inline double nudge(double v_ref, double change, double tolerance, double step) noexcept {
    if (std::fabs(change) <= tolerance) return v_ref;
    if (change > 0.0) return v_ref + step;
    return v_ref - step;
}

}  // namespace detail

// One incremental-conductance update in power-slope form. When the voltage has
// not moved, dP/dV is meaningless and the change of current decides instead.
// v in V, i in A; step is the reference's move in V, signed as the host gives it.
inline void track(ControllerState& s, double v, double i, double step) noexcept {
    const double p = i * v;
    const double dv = v - s.v_prev;
    const double di = i - s.i_prev;
    const double dp = p - s.p_prev;

    if (std::fabs(dv) <= kVoltageTolerance_v) {
        s.v_ref = detail::nudge(s.v_ref, di, kCurrentTolerance_a, step);
    } else {
        // Reached only with |dv| above the tolerance or dv NaN: never a zero divisor.
        const double slope = dp / dv;
        s.v_ref = detail::nudge(s.v_ref, slope, kSlopeTolerance_w_per_v, step);
    }

    s.p_prev = p;
    s.v_prev = v;
    s.i_prev = i;
}

}  // namespace mppt
