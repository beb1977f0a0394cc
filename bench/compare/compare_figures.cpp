/*
 * Turns compare runs into table rows. level_rows gives eta, eta_ss (only when some window had a
 * steady part) and t_99 per window, plus totals when there are several windows; ramp_rows gives
 * eta per ramp sequence, an overall eta, and t_99 at the first segment of each sequence. Window
 * labels come from the first run that has figures. Each row holds one value and one printed cell
 * per run, and mark_best then flags every run whose cell matches the best one's.
 */
#include "compare/compare_figures.hpp"

#include <cmath>
#include <fmt/format.h>
#include <functional>

#include "report/profile_table.hpp"
#include "report/table_cells.hpp"

namespace mppt::compare {

namespace {

using WindowFigure = std::function<double(const metrics::WindowMetrics&)>;

// Marks the cells whose printed value equals the best printed value.
void mark_best(FigureRow& row) {
    // NaN values are skipped; on equal values the first run stays best, and with higher_is_better
    // false the smallest wins.
    std::optional<std::size_t> best;
    for (std::size_t k = 0; k < row.values.size(); ++k) {
        const double x = row.values[k];
        if (!std::isfinite(x)) continue;
        if (!best || (row.higher_is_better ? x > row.values[*best] : x < row.values[*best])) best = k;
    }
    row.best.assign(row.values.size(), false);
    if (!best) return;
    for (std::size_t k = 0; k < row.values.size(); ++k) {
        // Cells are compared as printed, so runs whose values round to the same text as the best
        // are marked too.
        row.best[k] = std::isfinite(row.values[k]) && row.cells[k] == row.cells[*best];
    }
}

FigureRow make_row(std::string figure, std::string window, std::string unit, bool higher_is_better) {
    FigureRow row;
    row.figure = std::move(figure);
    row.window = std::move(window);
    row.unit = std::move(unit);
    row.higher_is_better = higher_is_better;
    return row;
}

// A percent row from fractions.
void add_percent(FigureRow& row, bool counts, double fraction) {
    // A fraction of 0.953 is stored as 95.3; a run without figures gets NaN and a "-" cell.
    const double x = counts && std::isfinite(fraction) ? 100.0 * fraction : NAN;
    row.values.push_back(x);
    row.cells.push_back(counts ? report::percent_cell(fraction) : "-");
}

const metrics::WindowMetrics* window_of(const CompareRun& run, std::size_t k) {
    const auto& windows = run.outcome.result.windows;
    // Null when the run has no figures or has fewer than k + 1 windows.
    return has_figures(run) && k < windows.size() ? &windows[k] : nullptr;
}

void level_rows(std::vector<FigureRow>& rows, const std::vector<CompareRun>& runs,
                const std::vector<metrics::WindowMetrics>& windows) {
    const auto window_name = [&](std::size_t k) {
        const metrics::WindowMetrics& w = windows[k];
        // A numeric label gets the window's irradiance, as "1: 1000 W/m2", only when there are
        // several windows; other labels are shown as they are.
        return windows.size() > 1 && w.label.find_first_not_of("0123456789") == std::string::npos
                   ? fmt::format("{}: {:g} W/m2", w.label, w.conditions.irradiance_w_m2)
                   : w.label;
    };
    bool steady = false;
    // eta_ss rows appear when any window of the reference run had steady time.
    for (const metrics::WindowMetrics& w : windows) steady = steady || w.steady_duration_s > 0.0;
    for (std::size_t k = 0; k < windows.size(); ++k) {
        FigureRow eta = make_row("eta", window_name(k), "%", true);
        FigureRow eta_ss = make_row("eta_ss", window_name(k), "%", true);
        FigureRow t99 = make_row("t_99", window_name(k), "ms", false);
        for (const CompareRun& run : runs) {
            const metrics::WindowMetrics* w = window_of(run, k);
            add_percent(eta, w != nullptr, w ? w->efficiency() : NAN);
            add_percent(eta_ss, w != nullptr, w ? w->steady_efficiency() : NAN);
            // Seconds to milliseconds: 0.0201 s is shown as 20.1 ms.
            t99.values.push_back(w && w->reached_99() ? 1e3 * w->time_to_99_s : NAN);
            t99.cells.push_back(w ? report::time_to_99_cell(*w) : "-");
        }
        rows.push_back(std::move(eta));
        if (steady) rows.push_back(std::move(eta_ss));
        rows.push_back(std::move(t99));
    }
    // A single window's rows already are the totals.
    if (windows.size() < 2) return;
    FigureRow eta = make_row("eta", "total", "%", true);
    FigureRow eta_ss = make_row("eta_ss", "total", "%", true);
    for (const CompareRun& run : runs) {
        const bool counts = has_figures(run);
        add_percent(eta, counts, run.outcome.result.total.efficiency());
        add_percent(eta_ss, counts, run.outcome.result.total.steady_efficiency());
    }
    rows.push_back(std::move(eta));
    if (steady) rows.push_back(std::move(eta_ss));
}

void ramp_rows(std::vector<FigureRow>& rows, const std::vector<CompareRun>& runs, const scenario::RampTest& test) {
    std::vector<metrics::RampEfficiency> eta;
    for (const CompareRun& run : runs) {
        // Runs without figures get a default RampEfficiency; its per_sequence is never read for
        // them, since counts gates the lookup.
        eta.push_back(has_figures(run) ? report::ramp_efficiency_of(test, run.outcome.result)
                                       : metrics::RampEfficiency{});
    }
    for (std::size_t q = 0; q < test.sequence_names.size(); ++q) {
        FigureRow row = make_row("eta", test.sequence_names[q], "%", true);
        for (std::size_t k = 0; k < runs.size(); ++k) {
            const bool counts = has_figures(runs[k]);
            add_percent(row, counts, counts ? eta[k].per_sequence.at(q) : NAN);
        }
        rows.push_back(std::move(row));
    }
    FigureRow overall = make_row("eta", "overall", "%", true);
    for (std::size_t k = 0; k < runs.size(); ++k) {
        add_percent(overall, has_figures(runs[k]), eta[k].overall);
    }
    rows.push_back(std::move(overall));
    // Time to the maximum at the start of each sequence's first slope: how
    // fast a tracker finds it after a start or a step.
    for (std::size_t q = 0; q < test.sequence_names.size(); ++q) {
        // Only the first segment of sequence q gives a t_99 row; the break skips its later
        // segments.
        for (std::size_t s = 0; s < test.segments.size(); ++s) {
            if (test.segments[s].sequence_index != q) continue;
            FigureRow t99 =
                make_row("t_99", fmt::format("{} @ {:g}", test.sequence_names[q], test.segments[s].slope_w_m2_per_s),
                         "ms", false);
            for (const CompareRun& run : runs) {
                // The segment index s is used as the run's window index.
                const metrics::WindowMetrics* w = window_of(run, s);
                t99.values.push_back(w && w->reached_99() ? 1e3 * w->time_to_99_s : NAN);
                t99.cells.push_back(w ? report::time_to_99_cell(*w) : "-");
            }
            rows.push_back(std::move(t99));
            break;
        }
    }
}

}  // namespace

bool has_figures(const CompareRun& run) {
    const sweep::RunStatus s = run.outcome.status;
    // Runs with status ok, lost_mpp or no_mpp count; any other status has no figures.
    return s == sweep::RunStatus::ok || s == sweep::RunStatus::lost_mpp || s == sweep::RunStatus::no_mpp;
}

std::vector<FigureRow> compare_figures(const CompareScenario& scenario, const std::vector<CompareRun>& runs) {
    std::vector<FigureRow> rows;
    const CompareRun* any = nullptr;
    for (const CompareRun& run : runs) {
        if (has_figures(run)) {
            any = &run;
            break;
        }
    }
    if (any == nullptr) return rows;
    // With no run having figures the table is empty; otherwise ramp rows replace level rows when
    // the scenario has a ramp test.
    if (scenario.ramp_test) ramp_rows(rows, runs, *scenario.ramp_test);
    else level_rows(rows, runs, any->outcome.result.windows);
    for (FigureRow& row : rows) mark_best(row);
    return rows;
}

}  // namespace mppt::compare
