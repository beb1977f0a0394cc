// mppt_bench._core: the bench's settings, runs and result types as the
// Python package sees them. A thin layer: the options are the command line's
// (parsed by the same CLI11 options), the runs are the bench's runs in child
// processes, and the figures are the --json file's; the package's Python
// files turn them into DataFrames.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <CLI/CLI.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "checks/item_list.hpp"
#include "checks/valid_range.hpp"
#include "cli/compare_command.hpp"
#include "cli/list_option.hpp"
#include "cli/run_checks.hpp"
#include "cli/run_options.hpp"
#include "cli/run_setup.hpp"
#include "compare/best_settings.hpp"
#include "compare/compare_runner.hpp"
#include "compare/plugin_entry.hpp"
#include "host/plugin_file_check.hpp"
#include "host/plugin_library.hpp"
#include "loop/settings_registry.hpp"
#include "paths/path_text.hpp"
#include "platform/this_process.hpp"
#include "loop/plausibility.hpp"
#include "pv/module_library.hpp"
#include "report/clamp_table.hpp"
#include "report/csv_trace.hpp"
#include "report/run_json.hpp"
#include "runs.hpp"
#include "scenario/weather_file.hpp"
#include "sweep/sweep_runner.hpp"
#include "sweep/vary_keys.hpp"

namespace py = pybind11;

namespace mppt::python {

namespace {

// A run's settings as the command line makes them from its options.
struct Prepared {
    cli::RunOptions options;
    cli::PreparedRun run;
};

// Parses `args` (options of the main command, without the program's name)
// with the command line's own options; a refusal is a ValueError with the
// command line's message.
void parse_options(CLI::App& app, std::vector<std::string> args) {
    std::reverse(args.begin(), args.end());  // CLI11 takes the arguments last first
    try {
        app.parse(args);
    } catch (const CLI::ParseError& e) {
        throw std::invalid_argument(e.what());
    }
}

using Column = py::array_t<double, py::array::c_style | py::array::forcecast>;

Prepared prepare(const std::vector<std::string>& args, const std::optional<std::string>& table_name,
                 const std::vector<std::string>& names, const std::vector<Column>& columns) {
    Prepared p;
    CLI::App app{"mppt_bench"};
    cli::add_run_options(app, p.options);
    parse_options(app, args);
    if (table_name) {
        auto table = std::make_shared<scenario::WeatherTable>();
        table->names = names;
        for (const Column& c : columns) table->columns.emplace_back(c.data(), c.data() + c.size());
        p.options.profile = *table_name;
        p.options.profile_table = std::move(table);
    }
    p.run = cli::prepare_run(app, p.options);
    return p;
}

// Each run's settings are checked as the command line checks a sweep's
// before it runs anything (the varied ones with the others); the warnings, of
// the first run over every host step, go to `warn` (the package's warnings),
// each before any run starts, so that a warning turned into an error stops
// them all.
void check_set_up(const Prepared& p, const std::vector<bench::RunSettings>& runs, const py::object& warn) {
    std::vector<double> host_steps;
    std::vector<std::string> warnings;
    for (const bench::RunSettings& s : runs) {
        if (std::find(host_steps.begin(), host_steps.end(), s.host_step_s) == host_steps.end()) {
            host_steps.push_back(s.host_step_s);
        }
        std::vector<std::string> said_once_below;
        cli::check_set_up(p.options, s, {s.host_step_s}, "--host-step", false, &said_once_below);
    }
    cli::check_set_up(p.options, runs.empty() ? p.run.settings : runs.front(), host_steps, "--host-step", true,
                      &warnings);
    for (const std::string& w : warnings) warn(w);
}

// The runner's events as Python calls: progress(run, fraction done), the
// fraction 1 when the run has ended. Called in this thread while the runs go
// on, the interpreter's lock taken for the call; an error in the callback
// is reported as unraisable and leaves the runs going.
runner::RunEvents progress_events(const py::object& progress) {
    runner::RunEvents events;
    if (progress.is_none()) return events;
    const auto call = [progress](std::size_t run, double fraction) {
        py::gil_scoped_acquire locked;
        try {
            progress(run, fraction);
        } catch (py::error_already_set& e) {
            e.discard_as_unraisable("mppt_bench progress");
        }
    };
    events.progress = call;
    events.end = [call](std::size_t run, const sweep::SweepOutcome&, const runner::RunEnd&) { call(run, 1.0); };
    return events;
}

const scenario::RampTest* ramp_of(const Prepared& p) {
    return p.run.named && p.run.named->ramp_test ? &*p.run.named->ramp_test : nullptr;
}

// One run's outcome for Python: its status and reason, how far the plug-in
// got, and its figures as the --json file gives them (JSON text).
py::dict outcome_dict(const sweep::SweepOutcome& o, const Prepared& p) {
    const scenario::RampTest* ramp = ramp_of(p);
    py::dict d;
    d["status"] = std::string(sweep::status_name(o.status));
    d["reason"] = o.note.empty() ? py::object(py::none()) : py::object(py::str(o.note));
    d["host_step_s"] = o.point.host_step_s;
    d["step_v"] = o.point.step_v;
    d["period_ticks"] = o.point.period_ticks;
    d["plugin_calls"] = o.plugin_calls;
    d["t_reached_s"] = o.t_reached_s;
    const bool has_figures = o.status != sweep::RunStatus::failed;
    d["result_json"] =
        has_figures ? py::object(py::str(report::result_json(o.result, ramp).dump())) : py::object(py::none());
    // The long stretches at a duty clamp, as the command line notes them under its table.
    d["notes"] = has_figures ? report::clamp_notes(sweep::settings_at(p.run.settings, o.point), o.result,
                                                   p.options.profile.empty() ? "level" : "window")
                             : std::vector<std::string>{};
    return d;
}

py::array_t<double> trace_array(const std::vector<double>& rows) {
    const std::size_t columns = report::kTraceColumns.size();
    py::array_t<double> out({rows.size() / columns, columns});
    std::copy(rows.begin(), rows.end(), out.mutable_data());
    return out;
}

// A trace held in memory larger than this is refused, as the command line
// asks --yes for a --csv file over 1 GB: a run of hours wants a longer sample.
constexpr double kTraceMemoryLimit_bytes = 1e9;

void check_trace_size(double duration_s, double sample_s) {
    const double row_bytes = static_cast<double>(report::kTraceColumns.size() * sizeof(double));
    const double bytes = row_bytes * (duration_s / sample_s + 1.0);
    if (bytes <= kTraceMemoryLimit_bytes) return;
    const double longer_s =
        std::pow(10.0, std::ceil(std::log10(duration_s * row_bytes / kTraceMemoryLimit_bytes * 10.0)));
    throw std::invalid_argument(fmt::format(
        "trace: the trace of {:.3g} s at --sample {:g} s would take about {:.1f} GB of memory; give a longer "
        "--sample (e.g. --sample {:g}: about {:.0f} MB), or trace=False",
        duration_s, sample_s, 1e-9 * bytes, longer_s, 1e-6 * row_bytes * (duration_s / longer_s + 1.0)));
}

py::dict run_prepared(const Prepared& p, bool trace, double sample_s, double timeout_s, const py::object& warn,
                      const py::object& progress) {
    bench::RunSettings s = p.run.settings;
    if (trace) check_trace_size(s.profile.duration_s(), sample_s);
    // What --csv would set: the trace decimated to one row per sample_s.
    s.sample_interval_s = trace ? sample_s : 0.0;
    host::check_plugin_file(s.plugin);
    check_set_up(p, {s}, warn);
    const runner::RunEvents events = progress_events(progress);
    Runs runs;
    {
        py::gil_scoped_release unlocked;
        runs = run_isolated({s}, trace, 1, timeout_s, events);
    }
    const RunReport& r = runs.reports.front();
    // As the command line: a run the child could not start is an error, not a failed run.
    if (r.end.kind == runner::RunEnd::Kind::refused) throw std::invalid_argument(r.end.reason);
    py::dict d = outcome_dict(r.outcome, p);
    d["stopped_by"] = runs.stopped_by;
    d["trace"] = trace ? py::object(trace_array(r.trace)) : py::object(py::none());
    const report::RunEnding ending{r.end.kind == runner::RunEnd::Kind::failed, r.end.reason, r.end.calls, r.end.t_s};
    d["document_json"] = report::run_document(s, p.run.description, timeout_s, ending,
                                              r.end.has_result ? &r.outcome.result : nullptr, ramp_of(p))
                             .dump();
    return d;
}

// Each entry's own best step and period, as `compare --best` finds them: a
// sweep per plug-in over steps x periods at the scenario's host step, the ok
// run of highest eta; an entry without one keeps the shared settings. The
// chosen settings, per entry (None where none was ok), go into `chosen`.
int choose_best(const Prepared& p, std::vector<compare::PluginEntry>& entries, const std::vector<double>& steps_v,
                const std::vector<double>& periods_ticks, unsigned jobs, double timeout_s,
                const py::object& progress, py::list& chosen) {
    const std::vector<sweep::SweepPoint> grid =
        sweep::make_grid({p.run.settings.host_step_s}, steps_v, periods_ticks);
    std::size_t done_runs = 0;
    const std::size_t total = grid.size() * entries.size();
    compare::BestSettings found;
    {
        py::gil_scoped_release unlocked;
        found = compare::find_best_settings(p.run.settings, entries, grid, {jobs, timeout_s},
                                            [&](std::size_t, const sweep::SweepOutcome&) {
                                                ++done_runs;
                                                if (progress.is_none()) return;
                                                py::gil_scoped_acquire locked;
                                                try {
                                                    progress(done_runs, total);
                                                } catch (py::error_already_set& e) {
                                                    e.discard_as_unraisable("mppt_bench progress");
                                                }
                                            });
    }
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (const std::optional<sweep::SweepOutcome>& b = found.best[k]) {
            entries[k].step_v = b->point.step_v;
            entries[k].period_ticks = b->point.period_ticks;
            chosen.append(py::make_tuple(b->point.step_v, b->point.period_ticks));
        } else {
            chosen.append(py::none());
        }
    }
    return found.stopped_by;
}

// Every plug-in of `entries` (the command line's PATH[:step=V,period=TICKS])
// on the prepared scenario and plant, in parallel, as `mppt_bench compare`;
// with best steps and periods, each at its own best first (`compare --best`).
py::dict compare_prepared(const Prepared& p, const std::vector<std::string>& entries, unsigned jobs, double timeout_s,
                          bool trace, double sample_s, const std::vector<double>& best_steps_v,
                          const std::vector<double>& best_periods_ticks, const py::object& warn,
                          const py::object& best_progress, const py::object& progress) {
    std::vector<compare::PluginEntry> parsed;
    std::vector<bench::RunSettings> runs;
    for (const std::string& e : entries) {
        parsed.push_back(compare::parse_plugin_entry(e));
        runs.push_back(compare::settings_for(p.run.settings, parsed.back()));
    }
    bench::RunSettings base = p.run.settings;
    if (trace) {
        check_trace_size(base.profile.duration_s() * static_cast<double>(entries.size()), sample_s);
        base.sample_interval_s = sample_s;
    }
    check_set_up(p, runs, warn);
    py::dict out;
    py::list chosen;
    if (!best_steps_v.empty()) {
        const int stopped = choose_best(p, parsed, best_steps_v, best_periods_ticks, jobs, timeout_s, best_progress,
                                        chosen);
        out["best"] = chosen;
        if (stopped != 0) {
            out["stopped_by"] = stopped;
            out["runs"] = py::list();
            return out;
        }
    }
    std::unique_ptr<Traces> traces = trace ? std::make_unique<Traces>(entries.size()) : nullptr;
    compare::CompareLimits limits{jobs, timeout_s, false};
    if (traces) limits.work = traces->request();
    const runner::RunEvents events = progress_events(progress);
    std::size_t ended = 0;
    compare::Comparison c;
    {
        py::gil_scoped_release unlocked;
        c = compare::run_compare(base, parsed, limits, [&](const compare::CompareRun&) {
            if (events.end) events.end(ended++, sweep::SweepOutcome{}, runner::RunEnd{});
        });
    }
    // The runner numbers the runs it started: those whose plug-in file could be read.
    std::size_t started = 0;
    py::list rows;
    for (const compare::CompareRun& r : c.runs) {
        py::dict d = outcome_dict(r.outcome, p);
        d["name"] = r.name;
        d["plugin"] = mppt::paths::text_of_path(r.entry.path);
        d["sha256"] = r.sha256;
        d["trace"] = py::none();
        if (!r.sha256.empty()) {
            if (traces && r.outcome.status != sweep::RunStatus::failed) d["trace"] = trace_array(traces->rows(started));
            ++started;
        }
        rows.append(std::move(d));
    }
    out["runs"] = rows;
    out["stopped_by"] = c.stopped_by;
    return out;
}

// The prepared run at every point of the grid: `axes` holds each varied key
// with its values as text (the command line's --vary KEY=V1,V2,...), each
// value checked as --vary checks it, a value given twice refused; host step,
// step and period not varied keep the settings' own. Host step outermost,
// then step, then period, then the other keys in the order given.
py::dict sweep_prepared(const Prepared& p, const std::vector<std::pair<std::string, std::string>>& axes,
                        unsigned jobs, double timeout_s, const py::object& warn, const py::object& progress) {
    const bench::RunSettings& base = p.run.settings;
    std::vector<double> host_steps_s{base.host_step_s}, steps_v{base.step_v}, periods_ticks{base.period_ticks};
    std::vector<sweep::OtherAxis> others;
    for (const auto& [name, text] : axes) {
        const sweep::VaryKey* key = sweep::vary_key_named(name);
        if (key == nullptr) throw std::invalid_argument(sweep::unknown_key(name));
        std::vector<double> values;
        try {
            values = cli::parse_number_list({text}, key->range, cli::Repeats::refused);
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument(fmt::format("{}: {}", name, e.what()));
        }
        for (double x : values) {
            if (std::string why = sweep::value_problem(*key, x); !why.empty()) throw std::invalid_argument(why);
        }
        if (key == &sweep::host_step_key()) {
            host_steps_s = values;
        } else if (key == &sweep::step_key()) {
            steps_v = values;
        } else if (key == &sweep::period_key()) {
            periods_ticks = values;
        } else {
            others.push_back({key, values});
        }
    }
    const std::vector<sweep::SweepPoint> grid = sweep::make_grid(host_steps_s, steps_v, periods_ticks, others);
    std::vector<bench::RunSettings> runs;
    for (const sweep::SweepPoint& point : grid) runs.push_back(sweep::settings_at(base, point));
    host::check_plugin_file(base.plugin);
    check_set_up(p, runs, warn);
    const runner::RunEvents events = progress_events(progress);
    Runs done;
    {
        py::gil_scoped_release unlocked;
        done = run_isolated(runs, false, jobs, timeout_s, events);
    }
    py::list rows;
    for (std::size_t k = 0; k < grid.size(); ++k) {
        py::dict d = outcome_dict(done.reports[k].outcome, p);
        py::dict values;
        for (const sweep::KeyValue& kv : grid[k].others) values[py::str(std::string(kv.key->column))] = kv.value;
        d["others"] = values;
        rows.append(std::move(d));
    }
    py::dict out;
    out["runs"] = rows;
    out["stopped_by"] = done.stopped_by;
    return out;
}

// The keys a sweep can vary, in the table's order: name, results column, unit,
// whether only whole numbers, and the valid range in words.
std::vector<py::dict> vary_key_rows() {
    std::vector<py::dict> rows;
    for (const sweep::VaryKey& k : sweep::vary_keys()) {
        py::dict d;
        d["name"] = std::string(k.name);
        d["column"] = std::string(k.column);
        d["unit"] = std::string(k.unit);
        d["whole"] = k.whole();
        d["quantity"] = std::string(k.range.quantity);
        rows.push_back(std::move(d));
    }
    return rows;
}

// The library's modules whose names hold every word of `search`.
std::vector<py::dict> find_modules(const std::string& search) {
    std::vector<py::dict> out;
    for (const pv::LibraryModule* m : pv::ModuleLibrary::shipped().search(search)) {
        const pv::Datasheet& d = m->datasheet;
        py::dict row;
        row["name"] = m->name;
        row["technology"] = m->technology;
        row["voc_v"] = d.voc_v;
        row["isc_a"] = d.isc_a;
        row["vmp_v"] = d.vmp_v;
        row["imp_a"] = d.imp_a;
        row["pmp_w"] = d.vmp_v * d.imp_a;
        row["cells"] = d.cells_in_series;
        row["alpha_isc_a_per_k"] = d.alpha_isc_a_per_k;
        row["beta_voc_v_per_k"] = d.beta_voc_v_per_k;
        row["gamma_pmp_percent_per_k"] = d.gamma_pmp_percent_per_k;
        row["t_noct_c"] = m->t_noct_c;
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace

}  // namespace mppt::python

PYBIND11_MODULE(_core, m) {
    using namespace mppt::python;
    m.doc() = "The bench's settings, runs and figures; see the mppt_bench package for the documented interface.";
    py::register_exception<mppt::scenario::WeatherFileError>(m, "ProfileError", PyExc_ValueError);
    py::register_exception<mppt::host::PluginError>(m, "PluginError", PyExc_ValueError);

    py::class_<Prepared>(m, "Prepared")
        .def_property_readonly("description", [](const Prepared& p) { return p.run.description; })
        .def_property_readonly("duration_s", [](const Prepared& p) { return p.run.settings.profile.duration_s(); })
        .def_property_readonly("plugin",
                               [](const Prepared& p) { return mppt::paths::text_of_path(p.run.settings.plugin); })
        .def_property_readonly("estimated_wall_s",
                               [](const Prepared& p) { return mppt::bench::estimate_wall_time(p.run.settings).wall_s; })
        .def_property_readonly("sample_s", [](const Prepared& p) { return p.options.sample_s; })
        .def_property_readonly("timeout_s", [](const Prepared& p) { return p.options.timeout_s; })
        .def("settings_json", [](const Prepared& p) { return mppt::report::settings_json(p.run.settings).dump(); });

    m.def("prepare", &prepare, py::arg("args"), py::arg("table_name") = std::nullopt,
          py::arg("names") = std::vector<std::string>{}, py::arg("columns") = std::vector<Column>{});
    m.def("run", &run_prepared, py::arg("prepared"), py::arg("trace"), py::arg("sample_s"), py::arg("timeout_s"),
          py::arg("warn"), py::arg("progress"));
    m.def("compare", &compare_prepared, py::arg("prepared"), py::arg("entries"), py::arg("jobs"),
          py::arg("timeout_s"), py::arg("trace"), py::arg("sample_s"), py::arg("best_steps_v"),
          py::arg("best_periods_ticks"), py::arg("warn"), py::arg("best_progress"), py::arg("progress"));
    m.def("sweep", &sweep_prepared, py::arg("prepared"), py::arg("axes"), py::arg("jobs"), py::arg("timeout_s"),
          py::arg("warn"), py::arg("progress"));
    m.def("vary_keys", &vary_key_rows);
    m.def("best_grid", [] {
        const mppt::cli::CompareOptions defaults;
        return py::make_tuple(defaults.best_steps_v, defaults.best_periods_ticks);
    });
    m.def("modules", &find_modules, py::arg("search"));
    // The settings registry's rows, for keyword arguments with real
    // signatures and docstrings: one dict per setting, in the help's order.
    m.def("settings", [] {
        py::list rows;
        for (const mppt::bench::Setting& row : mppt::bench::settings_registry()) {
            py::dict d;
            d["name"] = std::string(row.name);
            std::string keyword(row.name);
            for (char& c : keyword) c = c == '-' || c == '.' ? '_' : c;
            d["keyword"] = keyword;
            d["option"] = row.is_option() ? py::object(py::str(row.option())) : py::object(py::none());
            d["type"] = std::string(mppt::bench::type_name(row.type));
            d["unit"] = std::string(row.unit);
            d["default"] = std::string(row.default_text);
            d["default_number"] = std::isnan(row.default_number) ? py::object(py::none()) : py::object(py::float_(row.default_number));
            d["help"] = std::string(row.help);
            py::list choices;
            if (!row.choices.empty()) {
                for (const std::string& c : mppt::checks::list_items(row.choices)) choices.append(c);
            }
            d["choices"] = choices;
            d["range"] = row.range.quantity.empty() ? std::string() : row.range.describe();
            py::list stages;
            for (auto stage : {mppt::plant::StageModel::averaged, mppt::plant::StageModel::switched,
                               mppt::plant::StageModel::netlist}) {
                if (row.applies_to(stage)) stages.append(std::string(mppt::plant::name_of(stage)));
            }
            d["stages"] = stages;
            d["varied"] = row.varied;
            d["json"] = std::string(row.json);
            rows.append(d);
        }
        return rows;
    });
    m.def("trace_columns", [] {
        std::vector<std::string> names;
        for (const auto& c : mppt::report::kTraceColumns) names.emplace_back(c.name);
        return names;
    });
    m.def(
        "set_installed_folder",
        [](const std::string& folder) { mppt::platform::set_installed_folder(mppt::paths::path_of_text(folder)); },
        py::arg("folder"));
}
