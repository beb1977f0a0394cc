#pragma once

#include <cmath>
#include <fmt/format.h>
#include <string>

#include "metrics/window_metrics.hpp"

namespace mppt::report {

// Cells of the printed tables. A figure that could not be computed shows as
// "-" rather than as nan, so a table stays readable where a window offered no
// energy or had no steady part.

// A value that rounds to zero prints as 0, never as -0.00 (the array's
// leakage makes a dark string's power a few nanowatts below zero).
inline std::string number_cell(double x, int decimals) {
    if (!std::isfinite(x)) return "-";
    std::string cell = fmt::format("{:.{}f}", x, decimals);
    if (cell.front() == '-' && cell.find_first_not_of("-0.") == std::string::npos) cell.erase(0, 1);
    return cell;
}

// A fraction as a percentage with three decimals; a run that tracked
// nothing (its energy a hair below zero) shows 0.000, not -0.000.
inline std::string percent_cell(double fraction) { return number_cell(100.0 * fraction, 3); }

// Time to 99 % of the maximum power, in milliseconds, "never", or "-" in
// the dark, where there is no power to reach.
inline std::string time_to_99_cell(const metrics::WindowMetrics& m) {
    if (m.reached_99()) return fmt::format("{:.1f}", 1e3 * m.time_to_99_s);
    return m.mpp_energy_j > 0.0 ? "never" : "-";
}

}  // namespace mppt::report
