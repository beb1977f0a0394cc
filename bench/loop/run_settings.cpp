#include "loop/run_settings.hpp"

#include <cmath>

namespace mppt::bench {

namespace {
bool finite(double x) { return std::isfinite(x); }
}  // namespace

std::string check(const RunSettings& s) {
    if (!finite(s.host_step_s) || s.host_step_s <= 0.0) return "the host step must be a positive number of seconds";
    if (!finite(s.profile.duration_s()) || s.profile.duration_s() <= 0.0) {
        return "the run's duration must be a positive number of seconds";
    }
    if (s.profile.duration_s() / s.host_step_s > 1e13) {
        return "the run would take more than 10^13 host steps; lengthen the host step or shorten the run";
    }
    if (s.profile.breakpoints().empty()) return "the scenario has no conditions";
    for (const auto& bp : s.profile.breakpoints()) {
        if (!finite(bp.conditions.irradiance_w_m2) || bp.conditions.irradiance_w_m2 < 0.0) {
            return "irradiance must be zero or a positive number of W/m2";
        }
        if (!finite(bp.conditions.cell_temperature_c) || bp.conditions.cell_temperature_c <= -273.15) {
            return "cell temperature must be a number of degrees Celsius above absolute zero";
        }
    }
    if (!finite(s.step_v)) return "the reference step must be a number of volts";
    if (!finite(s.period_ticks)) return "the tracking period must be a number of ticks";
    if (!finite(s.settle_s) || s.settle_s < 0.0) return "the settling time must be zero or a positive number of seconds";
    if (!finite(s.conditions_interval_s) || s.conditions_interval_s <= 0.0) {
        return "the conditions interval must be a positive number of seconds";
    }
    if (!finite(s.sample_interval_s) || s.sample_interval_s < 0.0) {
        return "the sample interval must be zero (no trace) or a positive number of seconds";
    }
    if (!finite(s.settling_average_s) || s.settling_average_s <= 0.0) {
        return "the averaging span of the settling time must be a positive number of seconds";
    }
    if (s.layout.modules_in_series < 1 || s.layout.strings_in_parallel < 1) {
        return "the array needs at least one module in series and one string";
    }
    if (std::string why = plant::check(s.boost); !why.empty()) return why;
    double previous_end = -INFINITY;
    for (const Window& w : s.windows) {
        if (!finite(w.begin_s) || !finite(w.end_s) || w.end_s <= w.begin_s || w.begin_s < previous_end) {
            return "measurement window '" + w.label + "' must end after it begins and after the window before it";
        }
        previous_end = w.end_s;
    }
    return {};
}

}  // namespace mppt::bench
