#pragma once

#include <cmath>
#include <fmt/format.h>
#include <string>

#include "metrics/window_metrics.hpp"

namespace mppt::report {

// Cells of the printed tables. A figure that could not be computed shows as
// "-" rather than as nan, so a table stays readable where a window offered no
// energy or had no steady part.

inline std::string percent_cell(double fraction) {
    return std::isfinite(fraction) ? fmt::format("{:.3f}", 100.0 * fraction) : "-";
}

inline std::string number_cell(double x, int decimals) {
    return std::isfinite(x) ? fmt::format("{:.{}f}", x, decimals) : "-";
}

// Time to 99 % of the maximum power, in milliseconds, or "never".
inline std::string time_to_99_cell(const metrics::WindowMetrics& m) {
    return m.reached_99() ? fmt::format("{:.1f}", 1e3 * m.time_to_99_s) : "never";
}

}  // namespace mppt::report
