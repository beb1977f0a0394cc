#include "metrics/window_metrics.hpp"

#include <algorithm>

namespace mppt::metrics {

void accumulate(WindowMetrics& total, const WindowMetrics& later) {
    total.end_s = later.end_s;
    total.conditions = later.conditions;
    total.energy_j += later.energy_j;
    total.mpp_energy_j += later.mpp_energy_j;
    total.local_mpp_energy_j += later.local_mpp_energy_j;
    total.steady_energy_j += later.steady_energy_j;
    total.steady_mpp_energy_j += later.steady_mpp_energy_j;
    total.steady_duration_s += later.steady_duration_s;
    total.steady_p_min_w = std::min(total.steady_p_min_w, later.steady_p_min_w);
    total.steady_p_max_w = std::max(total.steady_p_max_w, later.steady_p_max_w);
    total.duty_min_time_s += later.duty_min_time_s;
    total.duty_max_time_s += later.duty_max_time_s;
    total.max_abs_u = std::max(total.max_abs_u, later.max_abs_u);
    total.final_point = later.final_point;
    total.final_mpp = later.final_mpp;
    total.final_local_mpp_w = later.final_local_mpp_w;
}

}  // namespace mppt::metrics
