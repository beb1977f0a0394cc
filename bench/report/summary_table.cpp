#include "report/summary_table.hpp"

#include <cmath>
#include <fmt/format.h>

#include "paths/path_text.hpp"
#include "report/array_lines.hpp"
#include "report/clamp_table.hpp"
#include "report/table_cells.hpp"

namespace mppt::report {

namespace {

// The whole run's row has no single condition or maximum to show, and its
// ripple would mix levels; its end point is the last level's.
void print_row(std::FILE* out, const metrics::WindowMetrics& m, bool whole_run) {
    const bool with_ripple = !whole_run;
    const bool has_steady = m.steady_duration_s > 0.0;
    fmt::print(out, "{:<7} {:>7} {:>6} {:>8} {:>8} {:>9} {:>8} {:>8} {:>8} {:>7} {:>7} {:>8}\n", m.label,
               whole_run ? "-" : number_cell(m.conditions.irradiance_w_m2, 0),
               whole_run ? "-" : number_cell(m.conditions.cell_temperature_c, 1),
               whole_run ? "-" : number_cell(m.final_mpp.p, 2), percent_cell(m.efficiency()),
               has_steady ? percent_cell(m.steady_efficiency()) : "-", time_to_99_cell(m),
               with_ripple && has_steady ? number_cell(m.steady_p_mean_w(), 2) : "-",
               with_ripple && has_steady ? number_cell(m.steady_ripple_w(), 3) : "-", number_cell(m.final_point.v, 3),
               number_cell(m.final_mpp.v, 3), number_cell(m.final_point.p, 2));
}

}  // namespace

void print_run_header(std::FILE* out, const bench::RunSettings& s, const bench::RunResult& r) {
    fmt::print(out, "plug-in    {}\n", paths::text_of_path(s.plugin));
    print_array_lines(out, s);
    fmt::print(out, "controller step {} V, period {} ticks ({:.4g} ms), host step {:.6g} us\n", s.step_v,
               s.period_ticks, std::trunc(s.period_ticks) / 3.0, 1e6 * s.host_step_s);
    fmt::print(out,
               "run        {:.6g} s simulated in {} host steps, {} plant substeps (<= {:.3g} us); {:.3f} s wall, "
               "{:.1f} M host steps/s\n",
               r.total.end_s, r.host_steps, r.plant_substeps, 1e6 * r.max_substep_s, r.wall_s,
               r.wall_s > 0 ? 1e-6 * static_cast<double>(r.host_steps) / r.wall_s : 0.0);
}

void print_summary(std::FILE* out, const bench::RunSettings& s, const bench::RunResult& r) {
    print_run_header(out, s, r);
    fmt::print(out, "steady state: each level after its first {:.6g} s\n\n", s.settle_s);

    fmt::print(out, "{:<7} {:>7} {:>6} {:>8} {:>8} {:>9} {:>8} {:>8} {:>8} {:>7} {:>7} {:>8}\n", "level", "G", "T",
               "P_mpp", "eta", "eta_ss", "t_99", "P_ss", "ripple", "V_end", "V_mpp", "P_end");
    fmt::print(out, "{:<7} {:>7} {:>6} {:>8} {:>8} {:>9} {:>8} {:>8} {:>8} {:>7} {:>7} {:>8}\n", "", "W/m2", "C", "W",
               "%", "%", "ms", "W", "W p-p", "V", "V", "W");
    for (const metrics::WindowMetrics& m : r.windows) print_row(out, m, false);
    if (r.windows.size() > 1) print_row(out, r.total, true);
    fmt::print(out,
               "\neta: energy drawn / energy available at the MPP; eta_ss: the same in steady state; t_99: time "
               "from the level's start to 99 % of P_mpp;\nP_ss, ripple: mean and peak-to-peak array power in "
               "steady state; V_end, P_end: operating point at the level's end.\n");
    print_clamp_table(out, s, r);
    print_local_maxima(out, r);
    if (r.diverged) fmt::print(out, "\nDIVERGED: {}\n", r.divergence);
}

void print_local_maxima(std::FILE* out, const bench::RunResult& r) {
    auto several_peaks = [](const metrics::WindowMetrics& m) {
        return m.local_mpp_energy_j < m.mpp_energy_j * (1.0 - 1e-9) || m.ended_on_local_maximum();
    };
    bool any = false;
    for (const metrics::WindowMetrics& m : r.windows) any = any || several_peaks(m);
    if (!any) return;
    fmt::print(out,
               "\nshading gives the curve several peaks: eta against the global maximum and against the local "
               "maximum the operating point was on\n");
    fmt::print(out, "{:<20} {:>10} {:>10}   {}\n", "window", "eta_global", "eta_local", "ended on");
    for (const metrics::WindowMetrics& m : r.windows) {
        fmt::print(out, "{:<20} {:>9}% {:>9}%   {}\n", m.label, percent_cell(m.efficiency()),
                   percent_cell(m.local_efficiency()),
                   m.ended_on_local_maximum()
                       ? fmt::format("a LOCAL maximum ({:.2f} W; the global one is {:.2f} W at {:.2f} V)",
                                     m.final_local_mpp_w, m.final_mpp.p, m.final_mpp.v)
                       : std::string("the global maximum's hill"));
    }
    std::size_t stuck = 0;
    for (const metrics::WindowMetrics& m : r.windows) stuck += m.ended_on_local_maximum();
    if (stuck > 0) {
        fmt::print(out,
                   "The controller sat on a local maximum in {} of {} window(s): it follows the local slope of "
                   "P(V) and does not search for the global maximum.\n",
                   stuck, r.windows.size());
    }
}

}  // namespace mppt::report
