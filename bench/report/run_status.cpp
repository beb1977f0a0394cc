#include "report/run_status.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace mppt::report {

const char* status_name(RunStatus status) {
    switch (status) {
        case RunStatus::ok:
            return "ok";
        case RunStatus::no_mpp:
            return "no-mpp";
        case RunStatus::lost_mpp:
            return "lost-mpp";
        case RunStatus::diverged:
            return "diverged";
        case RunStatus::failed:
            return "failed";
    }
    return "?";
}

RunClassification classify_run(const bench::RunResult& r) {
    RunClassification c;
    c.worst_window_efficiency = std::numeric_limits<double>::quiet_NaN();
    std::string first_missed;
    std::size_t windows_lost = 0;
    std::string first_lost;
    double lost_eta_ss = 0.0;
    for (const metrics::WindowMetrics& m : r.windows) {
        const double eta = m.efficiency();
        if (std::isfinite(eta) && !(eta >= c.worst_window_efficiency)) c.worst_window_efficiency = eta;
        // A dark window offers no power to reach: it has no t_99 and misses nothing.
        if (!m.reached_99() && m.mpp_energy_j > 0.0) {
            if (c.windows_without_mpp++ == 0) first_missed = m.label;
        }
        const double eta_ss = m.steady_efficiency();
        if (std::isfinite(eta_ss) && eta_ss < kSteadyEfficiencyForOk) {
            if (windows_lost++ == 0) {
                first_lost = m.label;
                lost_eta_ss = eta_ss;
            }
        }
    }
    if (r.diverged) {
        c.status = RunStatus::diverged;
        c.note = r.divergence;
    } else if (c.windows_without_mpp > 0) {
        c.status = RunStatus::no_mpp;
        c.note = fmt::format("never reached 99 % of the maximum power in {} of {} windows (first: '{}')",
                             c.windows_without_mpp, r.windows.size(), first_missed);
    } else if (windows_lost > 0) {
        c.status = RunStatus::lost_mpp;
        c.note = fmt::format(
            "reached 99 % of the maximum power but drew less than {:g} % of the available energy in the steady "
            "part of {} of {} windows (first: '{}', eta_ss {:.2f} %)",
            100.0 * kSteadyEfficiencyForOk, windows_lost, r.windows.size(), first_lost, 100.0 * lost_eta_ss);
    }
    return c;
}

}  // namespace mppt::report
