#include "sweep/sweep_report.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <string>

#include "report/table_cells.hpp"
#include "sweep/vary_keys.hpp"

namespace mppt::sweep {

namespace {

std::string t99(const SweepOutcome& o) {
    return report::time_to_99_cell(o.result.windows.empty() ? o.result.total : o.result.windows.front());
}

}  // namespace

void print_sweep_table(std::FILE* out, const std::vector<SweepOutcome>& outcomes) {
    constexpr const char* row = "{:>10} {:>8} {:>7} {}{:>9} {:>9} {:>9} {:>10} {:>9}  {}\n";
    // One column per other key, as wide as its name, with its unit below.
    const std::vector<KeyValue> others = outcomes.empty() ? std::vector<KeyValue>{} : outcomes.front().point.others;
    std::string names, units;
    for (const KeyValue& other : others) {
        const std::size_t width = std::max<std::size_t>(other.key->name.size(), 8);
        names += fmt::format("{:>{}} ", other.key->name, width);
        units += fmt::format("{:>{}} ", other.key->unit, width);
    }
    fmt::print(out, row, "host step", "step", "period", names, "status", "eta", "eta_ss", "worst win", "t_99", "");
    fmt::print(out, row, "us", "V", "ticks", units, "", "%", "%", "eta %", "ms", "");
    for (const SweepOutcome& o : outcomes) {
        const metrics::WindowMetrics& t = o.result.total;
        std::string values;
        for (const KeyValue& other : o.point.others) {
            values += fmt::format("{:>{}} ", fmt::format("{:g}", other.value),
                                  std::max<std::size_t>(other.key->name.size(), 8));
        }
        fmt::print(out, row, fmt::format("{:g}", 1e6 * o.point.host_step_s), fmt::format("{:g}", o.point.step_v),
                   fmt::format("{:g}", o.point.period_ticks), values, status_name(o.status),
                   report::percent_cell(t.efficiency()), report::percent_cell(t.steady_efficiency()),
                   report::percent_cell(o.worst_window_efficiency), o.status == RunStatus::failed ? "-" : t99(o),
                   o.status == RunStatus::ok ? "" : o.note);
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
        std::string others;
        for (const KeyValue& other : o.point.others)
            others += fmt::format(" {}", describe_value(*other.key, other.value));
        fmt::print(out, "  host step {:g} us: --step {:g} --period {:g}{}   eta {} %, eta_ss {} %, worst window {} %\n",
                   1e6 * b.host_step_s, o.point.step_v, o.point.period_ticks, others,
                   report::percent_cell(o.result.total.efficiency()),
                   report::percent_cell(o.result.total.steady_efficiency()),
                   report::percent_cell(o.worst_window_efficiency));
    }
}

}  // namespace mppt::sweep
