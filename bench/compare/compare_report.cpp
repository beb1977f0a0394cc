#include "compare/compare_report.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "paths/path_text.hpp"
#include "report/array_lines.hpp"
#include "report/file_sha256.hpp"
#include "report/output_file.hpp"
#include "report/run_identity.hpp"
#include "report/profile_table.hpp"
#include "report/run_json.hpp"

namespace mppt::compare {

namespace {

using nlohmann::json;
using report::number_or_null;
using report::percent_or_null;
using report::window_json;

// Plug-ins are lettered in the header lines so that the notes can refer to them.
char letter(std::size_t k) { return static_cast<char>('A' + k % 26); }

std::string settings_text(const sweep::SweepPoint& p) {
    return fmt::format("step {:g} V, period {:g}", p.step_v, p.period_ticks);
}

json scenario_json(const bench::RunSettings& s, const CompareScenario& scenario) {
    json weather = nullptr;
    if (!scenario.weather_file.empty()) {
        weather = {{"path", paths::text_of_path(scenario.weather_file)}, {"sha256", nullptr}};
        try {
            weather["sha256"] = report::file_sha256(scenario.weather_file);
        } catch (const std::exception&) {
        }
    }
    // The line a sweep's results file records, so that a comparison can be matched with sweeps.
    json settings_line = nullptr;
    try {
        settings_line = report::identify_run(s, scenario.description).settings;
    } catch (const std::exception&) {  // it also hashes the shared plug-in, which a comparison need not have
    }
    json j{{"description", scenario.description}, {"settings", settings_line}, {"weather_file", weather}};
    j.update(report::settings_json(s));
    // Each plug-in runs at its own step and period: those are in its run's entry.
    j.erase("step_v");
    j.erase("period_ticks");
    return j;
}

json run_json(const CompareRun& run, const CompareScenario& scenario) {
    const sweep::SweepOutcome& o = run.outcome;
    json j{{"name", run.name},
           {"path", paths::text_of_path(run.entry.path)},
           {"sha256", run.sha256.empty() ? json(nullptr) : json(run.sha256)},
           {"step_v", o.point.step_v},
           {"period_ticks", o.point.period_ticks},
           {"host_step_s", o.point.host_step_s},
           {"status", sweep::status_name(o.status)},
           {"note", o.note}};
    if (o.status == sweep::RunStatus::failed) return j;
    const bench::RunResult& r = o.result;
    j["total"] = window_json(r.total);
    json windows = json::array();
    for (const metrics::WindowMetrics& m : r.windows) windows.push_back(window_json(m));
    j["windows"] = windows;
    if (scenario.ramp_test && has_figures(run)) {
        const metrics::RampEfficiency eta = report::ramp_efficiency_of(*scenario.ramp_test, r);
        json sequences = json::array();
        for (std::size_t q = 0; q < eta.per_sequence.size(); ++q) {
            sequences.push_back({{"sequence", scenario.ramp_test->sequence_names[q]},
                                 {"eta_percent", percent_or_null(eta.per_sequence[q])}});
        }
        j["ramp_test"] = {{"sequences", sequences}, {"overall_eta_percent", percent_or_null(eta.overall)}};
    }
    j["host_steps"] = r.host_steps;
    j["wall_s"] = r.wall_s;
    return j;
}

}  // namespace

void print_compare(std::FILE* out, const bench::RunSettings& s, const CompareScenario& scenario,
                   const std::vector<CompareRun>& runs, const std::vector<FigureRow>& rows) {
    fmt::print(out, "compare    {} plug-ins on {}\n", runs.size(), scenario.description);
    report::print_array_lines(out, s);
    fmt::print(out, "host step  {:.6g} us; steady state after {:.6g} s\n\n", 1e6 * s.host_step_s, s.settle_s);
    std::size_t name_width = 0;
    for (const CompareRun& r : runs) name_width = std::max(name_width, r.name.size());
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const CompareRun& r = runs[k];
        fmt::print(out, "{}  {:<{}}  {:<26} {:<8} sha256 {}\n   {}\n", letter(k), r.name, name_width,
                   settings_text(r.outcome.point), sweep::status_name(r.outcome.status),
                   r.sha256.empty() ? "-" : r.sha256, paths::text_of_path(r.entry.path));
    }

    std::size_t label_width = 6;
    for (const FigureRow& row : rows) label_width = std::max(label_width, row.figure.size() + 1 + row.window.size());
    std::vector<std::size_t> widths;
    for (const CompareRun& r : runs) widths.push_back(std::max<std::size_t>(r.name.size(), 9) + 2);
    fmt::print(out, "\n{:<{}} {:<4}", "figure", label_width, "unit");
    for (std::size_t k = 0; k < runs.size(); ++k) fmt::print(out, " {:>{}}", runs[k].name, widths[k]);
    fmt::print(out, "\n");
    for (const FigureRow& row : rows) {
        fmt::print(out, "{:<{}} {:<4}", row.figure + " " + row.window, label_width, row.unit);
        for (std::size_t k = 0; k < runs.size(); ++k) {
            fmt::print(out, " {:>{}}", row.cells[k] + (row.best[k] ? "*" : " "), widths[k]);
        }
        fmt::print(out, "\n");
    }
    if (rows.empty()) fmt::print(out, "(no plug-in ran to the end: no figures to compare)\n");
    fmt::print(out,
               "\n* best in its row as printed. eta: energy drawn / energy available at the MPP; eta_ss: the same "
               "after --settle;\nt_99: to 99 % of P_mpp (1 ms averages). Figures only of runs that ran to the "
               "end (ok, lost-mpp, no-mpp).\n");
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const CompareRun& r = runs[k];
        if (!r.outcome.note.empty()) {
            fmt::print(out, "{} {}: {}: {}\n", letter(k), r.name, sweep::status_name(r.outcome.status), r.outcome.note);
        }
    }
}

void write_compare_json(const std::filesystem::path& file, const bench::RunSettings& base,
                        const CompareScenario& scenario, const std::vector<CompareRun>& runs,
                        const std::vector<FigureRow>& rows) {
    json plugins = json::array();
    for (const CompareRun& run : runs) plugins.push_back(run_json(run, scenario));
    json table = json::array();
    for (const FigureRow& row : rows) {
        json values = json::object();
        json best = json::array();
        for (std::size_t k = 0; k < runs.size(); ++k) {
            values[runs[k].name] = number_or_null(row.values[k]);
            if (row.best[k]) best.push_back(runs[k].name);
        }
        table.push_back({{"figure", row.figure},
                         {"window", row.window},
                         {"unit", row.unit},
                         {"higher_is_better", row.higher_is_better},
                         {"values", values},
                         {"best", best}});
    }
    const json doc{{"scenario", scenario_json(base, scenario)}, {"plugins", plugins}, {"table", table}};
    report::OutputFile f(file);
    const std::string text = doc.dump(2) + "\n";
    std::fwrite(text.data(), 1, text.size(), f.stream());
    f.commit();  // reports a failed write
}

}  // namespace mppt::compare
