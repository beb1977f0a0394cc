#include "sweep/sweep_report.hpp"

#include <cmath>
#include <fmt/format.h>
#include <string>

#include "report/output_file.hpp"
#include "report/table_cells.hpp"

namespace mppt::sweep {

namespace {

std::string csv_number(double x) { return std::isfinite(x) ? fmt::format("{:.10g}", x) : ""; }

// A note may hold commas and quotes: quoted, quotes doubled.
std::string csv_text(const std::string& text) {
    std::string q = "\"";
    for (char c : text) {
        if (c == '"') q += "\"\"";
        else if (c == '\n' || c == '\r') q += ' ';
        else q += c;
    }
    return q + "\"";
}

std::string t99(const SweepOutcome& o) {
    return report::time_to_99_cell(o.result.windows.empty() ? o.result.total : o.result.windows.front());
}

}  // namespace

void write_sweep_csv(const std::filesystem::path& file, const std::vector<SweepOutcome>& outcomes) {
    report::OutputFile f(file);
    std::FILE* s = f.stream();
    fmt::print(s, "host_step_s,step_v,period_ticks,status,eta,eta_ss,eta_worst_window,windows_without_mpp,"
                  "t_99_first_window_s,host_steps,wall_s,note\n");
    for (const SweepOutcome& o : outcomes) {
        const metrics::WindowMetrics& t = o.result.total;
        const metrics::WindowMetrics& first = o.result.windows.empty() ? t : o.result.windows.front();
        fmt::print(s, "{},{},{},{},{},{},{},{},{},{},{},{}\n", csv_number(o.point.host_step_s),
                   csv_number(o.point.step_v), csv_number(o.point.period_ticks), status_name(o.status),
                   csv_number(t.efficiency()), csv_number(t.steady_efficiency()),
                   csv_number(o.worst_window_efficiency), o.windows_without_mpp, csv_number(first.time_to_99_s),
                   o.result.host_steps, csv_number(o.result.wall_s), csv_text(o.note));
    }
    f.commit();
}

void print_sweep_table(std::FILE* out, const std::vector<SweepOutcome>& outcomes) {
    constexpr const char* row = "{:>10} {:>8} {:>7} {:>9} {:>9} {:>9} {:>10} {:>9}  {}\n";
    fmt::print(out, row, "host step", "step", "period", "status", "eta", "eta_ss", "worst win", "t_99", "");
    fmt::print(out, row, "us", "V", "ticks", "", "%", "%", "eta %", "ms", "");
    for (const SweepOutcome& o : outcomes) {
        const metrics::WindowMetrics& t = o.result.total;
        fmt::print(out, row, fmt::format("{:g}", 1e6 * o.point.host_step_s), fmt::format("{:g}", o.point.step_v),
                   fmt::format("{:g}", o.point.period_ticks), status_name(o.status),
                   report::percent_cell(t.efficiency()),
                   report::percent_cell(t.steady_efficiency()), report::percent_cell(o.worst_window_efficiency),
                   o.status == RunStatus::failed ? "-" : t99(o), o.status == RunStatus::ok ? "" : o.note);
    }
}

void print_best(std::FILE* out, const std::vector<SweepOutcome>& outcomes) {
    fmt::print(out, "\nbest settings (highest eta among the runs that reached the MPP everywhere):\n");
    for (const Best& b : best_per_host_step(outcomes)) {
        if (b.index == outcomes.size()) {
            fmt::print(out, "  host step {:g} us: no run reached the MPP in every window\n", 1e6 * b.host_step_s);
            continue;
        }
        const SweepOutcome& o = outcomes[b.index];
        fmt::print(out, "  host step {:g} us: --step {:g} --period {:g}   eta {} %, eta_ss {} %, worst window {} %\n",
                   1e6 * b.host_step_s, o.point.step_v, o.point.period_ticks,
                   report::percent_cell(o.result.total.efficiency()),
                   report::percent_cell(o.result.total.steady_efficiency()),
                   report::percent_cell(o.worst_window_efficiency));
    }
}

}  // namespace mppt::sweep
