#pragma once

#include <algorithm>
#include <cmath>

#include "metrics/window_metrics.hpp"

namespace mppt::bench {

// The running sums of the window a segment of the run measures. The
// per-step loop adds to a local copy, which the compiler keeps in registers
// across the plug-in's opaque call; the window itself is written once per
// segment.
struct WindowSums {
    double energy_j = 0.0;            // array energy over the window so far
    double mpp_energy_j = 0.0;        // what the maximum power point offered
    double local_mpp_energy_j = 0.0;  // what the local maximum the operating point was on offered
    double steady_energy_j = 0.0;     // the same two over the steady part
    double steady_mpp_energy_j = 0.0;
    double steady_duration_s = 0.0;
    double p_min_w = 0.0;  // extremes of the array power over the steady part
    double p_max_w = 0.0;
    double duty_min_time_s = 0.0;  // time with u beyond the duty's clamps
    double duty_max_time_s = 0.0;
    double max_abs_u = 0.0;

    static WindowSums of(const metrics::WindowMetrics& m) noexcept {
        return {m.energy_j,          m.mpp_energy_j,   m.local_mpp_energy_j, m.steady_energy_j, m.steady_mpp_energy_j,
                m.steady_duration_s, m.steady_p_min_w, m.steady_p_max_w,     m.duty_min_time_s, m.duty_max_time_s,
                m.max_abs_u};
    }

    // The plug-in's output u over a step of dt_s: beyond a clamp, the duty
    // sits at it (and u, with no anti-windup, may wind further).
    void add_clamp(double u, double dt_s, double duty_min, double duty_max) noexcept {
        duty_min_time_s += u < duty_min ? dt_s : 0.0;
        duty_max_time_s += u > duty_max ? dt_s : 0.0;
        max_abs_u = std::max(max_abs_u, std::abs(u));
    }

    // One host step's energies; over the steady part also the extremes of
    // the power at the step's substep ends (p_lo_w, p_hi_w).
    template <bool Steady>
    void add_step(double energy_j_step, double mpp_energy_j_step, double local_mpp_energy_j_step, double dt_s,
                  double p_lo_w, double p_hi_w) noexcept {
        energy_j += energy_j_step;
        mpp_energy_j += mpp_energy_j_step;
        local_mpp_energy_j += local_mpp_energy_j_step;
        if constexpr (Steady) {
            steady_energy_j += energy_j_step;
            steady_mpp_energy_j += mpp_energy_j_step;
            steady_duration_s += dt_s;
            p_min_w = std::min(p_min_w, p_lo_w);
            p_max_w = std::max(p_max_w, p_hi_w);
        }
    }

    void store_in(metrics::WindowMetrics& m) const noexcept {
        m.energy_j = energy_j;
        m.mpp_energy_j = mpp_energy_j;
        m.local_mpp_energy_j = local_mpp_energy_j;
        m.steady_energy_j = steady_energy_j;
        m.steady_mpp_energy_j = steady_mpp_energy_j;
        m.steady_duration_s = steady_duration_s;
        m.steady_p_min_w = p_min_w;
        m.steady_p_max_w = p_max_w;
        m.duty_min_time_s = duty_min_time_s;
        m.duty_max_time_s = duty_max_time_s;
        m.max_abs_u = max_abs_u;
    }
};

}  // namespace mppt::bench
