#pragma once

#include <limits>
#include <string>

#include "pv/conditions.hpp"
#include "pv/iv_curve.hpp"

namespace mppt::metrics {

// What the tracker achieved over one measurement window (a level of a level
// sequence, or the whole run). Energies are integrated at the plant's own
// resolution; the steady part of the window starts after the settling time.
struct WindowMetrics {
    std::string label;
    double begin_s = 0.0;
    double end_s = 0.0;
    pv::Conditions conditions;  // at the end of the window

    double energy_j = 0.0;      // integral of the array power over the window
    double mpp_energy_j = 0.0;  // integral of the maximum power over the window
    // Integral of the power of the local maximum the operating point was on
    // (the same as mpp_energy_j unless shading gives the curve several peaks).
    double local_mpp_energy_j = 0.0;
    double steady_begin_s = 0.0;
    double steady_energy_j = 0.0;
    double steady_mpp_energy_j = 0.0;
    double steady_duration_s = 0.0;
    double steady_p_min_w = std::numeric_limits<double>::infinity();
    double steady_p_max_w = -std::numeric_limits<double>::infinity();

    // Time from the window's start until the array power, averaged over a
    // short span, first reached 99 % of the maximum power (see
    // SettlingDetector); NaN when it never did.
    double time_to_99_s = std::numeric_limits<double>::quiet_NaN();

    // The duty cycle at its clamps: time over which the plug-in's output u
    // was below duty_min or above duty_max (the duty then sits at the clamp
    // and u may wind further), and the largest |u| in the window.
    double duty_min_time_s = 0.0;
    double duty_max_time_s = 0.0;
    double max_abs_u = 0.0;

    pv::OperatingPoint final_point{};  // operating point at the end of the window
    pv::OperatingPoint final_mpp{};    // the maximum power point at that instant
    double final_local_mpp_w = 0.0;    // the local maximum the final point was on, W

    // Fractions of the available energy that were drawn; NaN without any.
    double efficiency() const { return mpp_energy_j > 0.0 ? energy_j / mpp_energy_j : nan(); }
    double local_efficiency() const { return local_mpp_energy_j > 0.0 ? energy_j / local_mpp_energy_j : nan(); }
    // The final operating point was on a local maximum below the global one.
    bool ended_on_local_maximum() const { return final_local_mpp_w < final_mpp.p * (1.0 - 1e-6); }
    double steady_efficiency() const {
        return steady_mpp_energy_j > 0.0 ? steady_energy_j / steady_mpp_energy_j : nan();
    }
    double steady_p_mean_w() const { return steady_duration_s > 0.0 ? steady_energy_j / steady_duration_s : nan(); }
    double steady_ripple_w() const { return steady_duration_s > 0.0 ? steady_p_max_w - steady_p_min_w : nan(); }
    bool reached_99() const { return time_to_99_s == time_to_99_s; }

private:
    static double nan() { return std::numeric_limits<double>::quiet_NaN(); }
};

// Adds a later window's figures to a running total for the whole run: the
// energies add, the extremes widen, time to 99 % stays the first window's,
// and the final points become the later window's.
void accumulate(WindowMetrics& total, const WindowMetrics& later);

}  // namespace mppt::metrics
