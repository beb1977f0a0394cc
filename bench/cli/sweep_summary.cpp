/*
 * Formats a sweep's grid as one line, and prints the report of a finished sweep. The report lists
 * the failed runs with their reasons, then the outcome table, the best settings and a legend of
 * the figures. When a heatmap file is named it is drawn next, and the function returns an exit
 * status built from the failures and the number of outcomes.
 */
#include "cli/sweep_summary.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "cli/exit_status.hpp"
#include "paths/path_text.hpp"
#include "report/gnuplot_run.hpp"
#include "sweep/sweep_report.hpp"
#include "sweep/vary_keys.hpp"

namespace mppt::cli {

namespace {

// Joins the values with commas, each multiplied by scale and printed with {:g}; the comma is
// skipped only while s is still empty. For example, {1e-5, 2e-5} with scale 1e6 gives "10,20", and
// an empty vector gives "".
std::string list(const std::vector<double>& values, double scale = 1.0) {
    std::string s;
    for (double v : values) s += fmt::format("{}{:g}", s.empty() ? "" : ",", scale * v);
    return s;
}

}  // namespace

std::string grid_line(const sweep::SweepAxes& axes) {
    // Host steps are stored in seconds and shown in microseconds, hence the 1e6 scale; steps and
    // periods print unscaled.
    std::string line = fmt::format("host steps {} us; steps {} V; periods {} ticks", list(axes.host_steps_s, 1e6),
                                   list(axes.steps_v), list(axes.periods_ticks));
    for (const sweep::OtherAxis& axis : axes.others) {
        // A space goes between the values and the unit only when the key has a unit, so a unitless
        // key ends right after its values.
        line += fmt::format("; {} {}{}{}", axis.key->name, list(axis.values), axis.key->unit.empty() ? "" : " ",
                            axis.key->unit);
    }
    return line;
}

int report_sweep(const std::vector<sweep::SweepOutcome>& outcomes, const std::string& scenario,
                 const std::string& results, const std::string& heatmap, bool heatmap_named,
                 const sweep::HeatmapAxes& axes) {
    std::vector<std::string> failed;
    for (const auto& r : outcomes) {
        if (r.status == sweep::RunStatus::failed) failed.push_back(sweep::describe_point(r.point) + ": " + r.note);
    }
    sweep::print_sweep_table(stdout, outcomes);
    sweep::print_best(stdout, outcomes);
    fmt::print(
        "\neta: energy drawn / energy available at the MPP over the measured windows; eta_ss: the same after "
        "--settle in each window;\nworst win: the lowest eta of one window; t_99: first window, to 99 % of "
        "P_mpp. Status no-mpp: some window never reached 99 % of P_mpp;\nlost-mpp: reached it, but drew less "
        "than 90 % of the available energy in some window's steady part.\n");
    fmt::print("\nresults written to {}\n", results);
    // Flushes so the table and legend are out before the heatmap is drawn.
    std::fflush(stdout);
    if (!heatmap.empty()) {
        // Keys are compared by address, so this relies on step_key() and period_key() returning
        // the same objects the axes point to; only that exact pair, in that order, gets the short
        // title "step x period".
        const bool classic = axes.x == &sweep::step_key() && axes.y == &sweep::period_key();
        const std::string over = classic ? "step x period" : fmt::format("{} x {}", axes.x->name, axes.y->name);
        const bool drawn = report::draw_picture(heatmap_named, [&] {
            sweep::plot_sweep_heatmap(paths::path_of_text(heatmap), outcomes, "eta over " + over + ": " + scenario,
                                      axes);
        });
        // draw_picture tells whether a picture was made; heatmap_named is passed through to it,
        // and the note is printed only when a picture was made.
        if (drawn) fmt::print("heatmap written to {}\n", heatmap);
    }
    // The status counts the failed runs against every outcome, each failed run named with its
    // point and note.
    return batch_status(failed, outcomes.size());
}

}  // namespace mppt::cli
