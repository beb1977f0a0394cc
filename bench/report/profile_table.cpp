/*
 * Prints the text summaries of runs over a varying profile. print_ramp_summary lists one row per
 * ramp segment, grouped under each sequence with a pooled row for it, then an overall row, with
 * efficiencies from ramp_efficiency_of. print_profile_summary prints a single row from the run's
 * total window. Both begin with the shared run header and end with the clamp line, any local
 * maxima and a divergence note when the run diverged.
 */
#include "report/profile_table.hpp"

#include <fmt/format.h>
#include <stdexcept>
#include <vector>

#include "report/clamp_table.hpp"
#include "report/summary_table.hpp"
#include "report/table_cells.hpp"

namespace mppt::report {

namespace {

// One watt-hour is 3600 J, so 7200 J prints as 2.0000 Wh.
constexpr double kJoulesPerWattHour = 3600.0;

}  // namespace

metrics::RampEfficiency ramp_efficiency_of(const scenario::RampTest& test, const bench::RunResult& result) {
    std::vector<metrics::WindowEnergy> energies;
    // Only each window's drawn and MPP energy go on, in window order. The efficiency code matches
    // them to segments by position.
    for (const metrics::WindowMetrics& m : result.windows) energies.push_back({m.energy_j, m.mpp_energy_j});
    return metrics::ramp_efficiency(test, energies);
}

void print_ramp_summary(std::FILE* out, const bench::RunSettings& s, const scenario::RampTest& test,
                        const bench::RunResult& r) {
    print_run_header(out, s, r);
    fmt::print(out, "ramp test  {} sequences, {} slopes, {:.1f} s; eta from {:.6g} s on, waits left out\n\n",
               test.sequence_names.size(), test.segments.size(), test.profile.duration_s(), test.efficiency_start_s);
    const metrics::RampEfficiency eta = ramp_efficiency_of(test, r);

    // Column widths shared by the header, unit, segment, sequence and overall rows, so they line
    // up.
    constexpr const char* row = "{:<15} {:>8} {:>7} {:>10} {:>10} {:>9} {:>9}\n";
    fmt::print(out, row, "sequence", "slope", "cycles", "from", "duration", "eta", "t_99");
    fmt::print(out, row, "", "W/m2/s", "", "s", "s", "%", "ms");
    // The segments are scanned once per sequence, picking those whose sequence_index matches, so
    // each sequence's rows stay together even if segments interleave.
    for (std::size_t q = 0; q < test.sequence_names.size(); ++q) {
        double duration = 0.0;
        for (std::size_t k = 0; k < test.segments.size(); ++k) {
            const scenario::RampSegment& g = test.segments[k];
            if (g.sequence_index != q) continue;
            // at() throws std::out_of_range when the run has fewer windows than the test has
            // segments.
            const metrics::WindowMetrics& m = r.windows.at(k);
            // Sums only this sequence's segment lengths: segments over 0 to 60 s and 60 to 180 s
            // give 180.0.
            duration += g.end_s - g.start_s;
            // The from column is the segment's start time, and the duration column is end minus
            // start.
            fmt::print(out, row, g.sequence_name, fmt::format("{:g}", g.slope_w_m2_per_s), g.cycles,
                       fmt::format("{:.1f}", g.start_s), fmt::format("{:.1f}", g.end_s - g.start_s),
                       percent_cell(eta.per_segment[k]), time_to_99_cell(m));
        }
        // The sequence row leaves slope, cycles, from and t_99 blank, because those belong to
        // single segments.
        fmt::print(out, row, test.sequence_names[q], "all", "", "", fmt::format("{:.1f}", duration),
                   percent_cell(eta.per_sequence[q]), "");
    }
    fmt::print(out, row, "overall", "", "", "", "", percent_cell(eta.overall), "");
    fmt::print(out,
               "\neta: energy drawn / energy available at the MPP over a slope's cycles (ramps up and down, "
               "dwells high and low);\nper sequence and overall the energies are pooled. t_99: from the "
               "slope's first ramp to 99 % of P_mpp (1 ms averages).\n");
    print_clamp_line(out, s, r);
    print_local_maxima(out, r);
    if (r.diverged) fmt::print(out, "\nDIVERGED: {}\n", r.divergence);
}

void print_profile_summary(std::FILE* out, const bench::RunSettings& s, const std::string& description,
                           const bench::RunResult& r) {
    print_run_header(out, s, r);
    fmt::print(out, "profile    {}\n\n", description);
    // Only the total window is printed; any other windows in the result are not shown.
    const metrics::WindowMetrics& m = r.total;
    constexpr const char* row = "{:<8} {:>10} {:>10} {:>12} {:>12} {:>9} {:>9}\n";
    fmt::print(out, row, "window", "from", "to", "available", "drawn", "eta", "t_99");
    fmt::print(out, row, "", "s", "s", "Wh", "Wh", "%", "ms");
    // Energies are stored in joules and shown in Wh with four decimals.
    fmt::print(out, row, m.label, fmt::format("{:.1f}", m.begin_s), fmt::format("{:.1f}", m.end_s),
               fmt::format("{:.4f}", m.mpp_energy_j / kJoulesPerWattHour),
               fmt::format("{:.4f}", m.energy_j / kJoulesPerWattHour), percent_cell(m.efficiency()),
               time_to_99_cell(m));
    fmt::print(out,
               "\neta: energy drawn / energy available at the MPP over the window, at the plant's resolution; "
               "t_99: from the window's start to 99 % of P_mpp (1 ms averages).\n");
    print_clamp_line(out, s, r);
    print_local_maxima(out, r);
    if (r.diverged) fmt::print(out, "\nDIVERGED: {}\n", r.divergence);
}

}  // namespace mppt::report
