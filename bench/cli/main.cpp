// The bench: runs a controller plug-in in closed loop around a simulated
// photovoltaic array and boost stage and reports how much of the available
// power it tracked.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cli/range_validator.hpp"
#include "host/plugin_file_check.hpp"
#include "isolate/child_runs.hpp"
#include "isolate/stop_signals.hpp"
#include "loop/closed_loop.hpp"
#include "loop/level_sequence.hpp"
#include "loop/plausibility.hpp"
#include "loop/profile_windows.hpp"
#include "loop/recommended_settings.hpp"
#include "loop/run_ranges.hpp"
#include "plant/boost_ranges.hpp"
#include "pv/condition_ranges.hpp"
#include "pv/faiman_model.hpp"
#include "cli/compare_command.hpp"
#include "cli/curve_command.hpp"
#include "pv/module_library.hpp"
#include "cli/module_option.hpp"
#include "cli/modules_command.hpp"
#include "cli/stage_options.hpp"
#include "cli/sweep_command.hpp"
#include "report/distinct_outputs.hpp"
#include "report/output_file.hpp"
#include "report/run_json.hpp"
#include "report/csv_trace.hpp"
#include "report/gnuplot_plot.hpp"
#include "report/profile_table.hpp"
#include "report/run_envelope.hpp"
#include "report/summary_table.hpp"
#include "scenario/profile_option.hpp"

namespace {

using mppt::cli::in_range;
namespace bench = mppt::bench;
namespace plant = mppt::plant;
namespace pv = mppt::pv;

struct Options {
    std::string plugin = MPPT_DEFAULT_PLUGIN;
    std::vector<double> irradiance{1000.0, 400.0, 800.0};
    std::vector<double> temperature{25.0};
    std::string profile;
    double level_duration_s = 0.5;
    double host_step_s = mppt::bench::kRecommendedHostStepS;
    double step_v = mppt::bench::kRecommendedStepV;
    double period_ticks = mppt::bench::kRecommendedPeriodTicks;
    double settle_s = 0.2;
    std::string module = mppt::cli::format_module(mppt::pv::default_module());
    std::string module_name;
    int substrings = 3;
    std::string bypass_diode = "is=2e-7,n=1";
    std::vector<double> shading;
    int series = 1;
    int parallel = 1;
    mppt::plant::BoostParameters boost{};
    mppt::cli::StageOptions stage{};
    std::string start = "open-circuit";
    double conditions_interval_s = 1e-3;
    std::string csv;
    std::string plot;
    double sample_s = 1e-4;
    double timeout_s = 3600.0;
    std::string json;
    bool yes = false;
};

// Wall time one run may take (--timeout); 0 is no limit.
constexpr mppt::checks::ValidRange kRunTimeLimitRange{.quantity = "run time limit", .unit = "s", .lowest = 0.0};

void define(CLI::App& app, Options& o) {
    app.add_option("--plugin", o.plugin, "controller plug-in to load (shared library exporting simuser)")
        ->capture_default_str();
    app.add_option("--irradiance", o.irradiance, "irradiance levels run one after the other [W/m2], e.g. 1000,600,200")
        ->delimiter(',')->capture_default_str()->check(in_range(pv::kIrradianceRange));
    app.add_option("--temperature", o.temperature, "cell temperature, one for all levels or one per level [°C]")
        ->delimiter(',')->capture_default_str()->check(in_range(pv::kCellTemperatureRange));
    app.add_option("--profile", o.profile,
                   "instead of levels: 'ramps' (the ramp test, about 5 h), 'ramps-quick' (its 4-minute version), 'passing-shadow' (a shadow crossing the substrings, 4.5 s) "
                   "or a weather file FILE.csv (time_s, irradiance_w_m2[, cell_temperature_c or ambient_temperature_c[, "
                   "wind_speed_m_s]][, shading_1, shading_2, ...])");
    app.add_option("--duration", o.level_duration_s, "duration of each level [s]")
        ->capture_default_str()->check(in_range(bench::kLevelDurationRange));
    app.add_option("--host-step", o.host_step_s, "host time step, time between two plug-in calls [s]")
        ->capture_default_str()->check(in_range(bench::kHostStepRange));
    app.add_option("--step", o.step_v, "reference step sent to the plug-in (input 3) [V]")
        ->capture_default_str()->check(in_range(bench::kReferenceStepRange));
    app.add_option("--period", o.period_ticks, "tracking period sent to the plug-in (input 4) [ticks of 1/3000 s]")
        ->capture_default_str()->check(in_range(bench::kTrackingPeriodRange));
    app.add_option("--settle", o.settle_s, "time left out at the start of each level for the steady-state figures [s]")
        ->capture_default_str()->check(in_range(bench::kSettlingTimeRange));
    app.add_option("--module", o.module,
                   "module datasheet values at 1000 W/m2, 25 degC: voc [V], isc [A], vmp [V], imp [A], "
                   "alpha_isc [A/K], beta_voc [V/K], cells [count], optionally gamma_pmp [%/K] (Adjust is then fitted to it)")
        ->capture_default_str();
    app.add_option("--module-name", o.module_name,
                   "a module of the library by its exact name (letter case aside), with the library's own "
                   "parameters; find names with: mppt_bench modules WORDS")
        ->excludes("--module");
    app.add_option("--substrings", o.substrings,
                   "groups of cells per module, each with a bypass diode across it")
        ->capture_default_str()->check(CLI::Range(1, mppt::pv::kMaxShadedSubstrings));
    app.add_option("--bypass-diode", o.bypass_diode,
                   "the bypass diode, a Shockley diode at the cell temperature: is=SATURATION CURRENT [A], n=IDEALITY")
        ->capture_default_str();
    app.add_option("--shading", o.shading,
                   "fraction of the irradiance reaching each substring along a string, e.g. 1,1,0.3 (0 dark, 1 full "
                   "sun; substrings past the list in full sun; every parallel string alike)")
        ->delimiter(',')->check(in_range(pv::kShadingFractionRange));
    app.add_option("--series", o.series, "modules in series per string")
        ->capture_default_str()->check(in_range(pv::kModulesInSeriesRange));
    app.add_option("--parallel", o.parallel, "strings in parallel")
        ->capture_default_str()->check(in_range(pv::kStringsInParallelRange));
    app.add_option("--inductance", o.boost.inductance_h, "boost inductance [H]")
        ->capture_default_str()->check(in_range(plant::kInductanceRange));
    app.add_option("--inductor-resistance", o.boost.inductor_resistance_ohm, "series resistance of the inductor [ohm]")
        ->capture_default_str()->check(in_range(plant::kInductorResistanceRange));
    app.add_option("--capacitance", o.boost.capacitance_f, "input capacitance across the array [F]")
        ->capture_default_str()->check(in_range(plant::kCapacitanceRange));
    app.add_option("--bus-voltage", o.boost.bus_voltage_v, "DC bus voltage [V]")
        ->capture_default_str()->check(in_range(plant::kBusVoltageRange));
    app.add_option("--duty-min", o.boost.duty_min, "lower clamp of the duty cycle (duty = u, clamped) [0..1]")
        ->capture_default_str()->check(in_range(plant::kDutyCycleRange));
    app.add_option("--duty-max", o.boost.duty_max, "upper clamp of the duty cycle [0..1]")
        ->capture_default_str()->check(in_range(plant::kDutyCycleRange));
    mppt::cli::add_stage_options(app, o.stage, o.boost);
    app.add_option("--start", o.start, "initial capacitor voltage: the array's open-circuit voltage or zero")
        ->capture_default_str()->check(CLI::IsMember({"open-circuit", "discharged"}));
    app.add_option("--conditions-interval", o.conditions_interval_s,
                   "hold time of conditions that vary with time (ramps) [s]")
        ->capture_default_str()->check(in_range(bench::kConditionsIntervalRange));
    app.add_option("--csv", o.csv, "write the trace to this CSV file");
    app.add_option("--plot", o.plot, "draw power and voltage over time to this .png or .svg file (needs gnuplot)");
    app.add_option("--sample", o.sample_s, "time between two rows of the trace for --csv and --plot [s]")
        ->capture_default_str()->check(in_range(bench::kSampleIntervalRange));
    app.add_option("--json", o.json,
                   "write the settings, the plug-in's path and SHA-256, the scenario, every figure and the status "
                   "to this JSON file (also for a sweep)");
    app.add_option("--timeout", o.timeout_s, "wall time one run may take before it is stopped and reported "
                                             "failed [s]; 0: no limit")
        ->capture_default_str()->check(in_range(kRunTimeLimitRange));
    app.add_flag("--yes", o.yes, "go ahead with a --csv trace estimated at over 1 GB");
}

// Exit status of a run that crashed, exited or passed --timeout.
constexpr int kRunFailedStatus = 4;

// A trace larger than this needs --yes: a run of hours wants a longer --sample.
constexpr double kTraceConfirmBytes = 1e9;

struct Prepared {
    mppt::bench::RunSettings settings;
    std::optional<mppt::scenario::NamedProfile> named;  // with --profile
    std::string description;                           // the scenario, in words
};

// The thermal model for a weather file with an ambient temperature: scaled
// to the module's NOCT where the module comes from the library, the published
// coefficients otherwise.
void set_thermal_model(const pv::LibraryModule* module, mppt::scenario::WeatherFileOptions& weather) {
    if (module == nullptr) {
        weather.thermal_source = "the published ones, the module having no NOCT";
        return;
    }
    if (!pv::kNoctRange.contains(module->t_noct_c)) {
        weather.thermal_source =
            fmt::format("the published ones, the module's NOCT of {:g} °C not being above 20 °C", module->t_noct_c);
        return;
    }
    weather.thermal = pv::faiman_for_noct(module->t_noct_c);
    weather.thermal_source = fmt::format("scaled to the module's NOCT of {:g} °C", module->t_noct_c);
}

// The scenario: --profile, or the levels of --irradiance, --temperature and --duration.
void set_scenario(const CLI::App& app, const Options& o, const pv::LibraryModule* module, Prepared& p) {
    mppt::bench::RunSettings& s = p.settings;
    if (o.profile.empty()) {
        mppt::bench::LevelSequence seq =
            mppt::bench::make_level_sequence(o.irradiance, o.temperature, o.level_duration_s);
        s.profile = std::move(seq.profile);
        s.windows = std::move(seq.windows);
        std::string levels;
        for (double g : o.irradiance) levels += fmt::format("{}{:g}", levels.empty() ? "" : ",", g);
        p.description = fmt::format("levels {} W/m2, {:g} s each", levels, o.level_duration_s);
        return;
    }
    if (app.count("--irradiance") > 0 || app.count("--duration") > 0) {
        throw std::invalid_argument("--profile sets the irradiance over time; leave out --irradiance and --duration");
    }
    const bool ramps = o.profile == "ramps" || o.profile == "ramps-quick";
    mppt::scenario::WeatherFileOptions weather;
    if (app.count("--temperature") > 0) {
        if (ramps) throw std::invalid_argument("--temperature: the ramp test runs at its own 25 degC; leave it out");
        if (o.temperature.size() != 1) {
            throw std::invalid_argument("--temperature: give one cell temperature for a weather file without a "
                                        "temperature column");
        }
        weather.default_cell_temperature_c = o.temperature.front();
    }
    set_thermal_model(module, weather);
    p.named = mppt::scenario::profile_from_option(o.profile, weather);
    if (app.count("--temperature") > 0 && p.named->temperature_from_file) {
        throw std::invalid_argument(fmt::format(
            "--temperature: the weather file {} gives the temperature over time; leave out --temperature", o.profile));
    }
    s.profile = p.named->profile;
    s.windows = mppt::bench::windows_for(*p.named);
    p.description = p.named->description;
}

// --shading has at most one fraction per substring along a string.
void check_shading_count(const Options& o) {
    const int substrings = o.series * o.substrings;
    if (o.shading.size() > static_cast<std::size_t>(std::min(substrings, mppt::pv::kMaxShadedSubstrings))) {
        throw std::invalid_argument(fmt::format(
            "--shading: {} fractions for a string of {} substring(s) ({} module(s) of {}); give at most {}",
            o.shading.size(), substrings, o.series, o.substrings,
            std::min(substrings, mppt::pv::kMaxShadedSubstrings)));
    }
}

// --shading: the same fractions at every instant of the scenario.
void apply_shading(const Options& o, mppt::bench::RunSettings& s) {
    check_shading_count(o);
    std::vector<mppt::scenario::Profile::Breakpoint> points = s.profile.breakpoints();
    for (auto& b : points) std::copy(o.shading.begin(), o.shading.end(), b.conditions.shading.begin());
    s.profile = mppt::scenario::Profile(std::move(points), s.profile.duration_s());
}

// The module of --module or --module-name, with its substrings and bypass diodes.
pv::Module module_of(const Options& o) {
    pv::Module module;
    if (!o.module_name.empty()) {
        const pv::LibraryModule& m = pv::ModuleLibrary::shipped().at(o.module_name);
        module = pv::Module(m.datasheet);
        module.parameters = m.parameters;
        module.name = m.name;
    } else {
        module = mppt::cli::parse_module(o.module);
    }
    module.substrings = o.substrings;
    module.bypass = mppt::cli::parse_bypass_diode(o.bypass_diode);
    return module;
}

Prepared to_settings(const CLI::App& app, const Options& o) {
    Prepared p;
    mppt::bench::RunSettings& s = p.settings;
    s.plugin = o.plugin;
    s.module = module_of(o);
    // The module before the scenario: a weather file's cell temperature may
    // come from the library module's NOCT.
    const pv::LibraryModule* library_module =
        o.module_name.empty() ? nullptr : &pv::ModuleLibrary::shipped().at(o.module_name);
    set_scenario(app, o, library_module, p);
    const int file_shading = p.named ? p.named->shading_columns : 0;
    if (!o.shading.empty()) {
        if (o.profile == "passing-shadow") {
            throw std::invalid_argument("--shading: the passing-shadow profile sets the shading over time; leave it out");
        }
        if (file_shading > 0) {
            throw std::invalid_argument(fmt::format(
                "--shading: the weather file {} sets the shading over time (columns shading_1 to shading_{}); leave "
                "out --shading, or remove those columns from the file",
                o.profile, file_shading));
        }
        apply_shading(o, s);
    }
    if (file_shading > std::min(o.series * o.substrings, mppt::pv::kMaxShadedSubstrings)) {
        throw std::invalid_argument(fmt::format(
            "{}: the file shades {} substrings (shading_1 to shading_{}), but a string of {} module(s) of {} "
            "substring(s) has {}; give --series or --substrings for a longer string, or remove the columns past "
            "shading_{}",
            o.profile, file_shading, file_shading, o.series, o.substrings, o.series * o.substrings,
            o.series * o.substrings));
    }
    s.layout = {o.series, o.parallel};
    s.boost = o.boost;
    if (std::string why = mppt::plant::duty_limits_problem(o.boost.duty_min, o.boost.duty_max); !why.empty()) {
        throw std::invalid_argument(mppt::checks::at("--duty-min, --duty-max", why));
    }
    mppt::cli::apply_stage_options(app, o.stage, s);
    s.host_step_s = o.host_step_s;
    s.step_v = o.step_v;
    s.period_ticks = o.period_ticks;
    s.settle_s = o.settle_s;
    s.conditions_interval_s = o.conditions_interval_s;
    // The plot draws every host step's extremes; only the CSV trace is decimated.
    s.sample_interval_s = o.csv.empty() ? 0.0 : o.sample_s;
    s.start_at_open_circuit = o.start == "open-circuit";
    return p;
}

// Before anything runs: a host step that cannot resolve the scenario is
// refused; a trace over 1 GB needs --yes; a bus the stage cannot track under
// and a run of more than a few minutes are announced on stderr.
void check_set_up(const Options& o, const mppt::bench::RunSettings& settings, const std::vector<double>& host_steps) {
    for (double h : host_steps) {
        mppt::bench::RunSettings s = settings;
        s.host_step_s = h;
        if (std::string why = mppt::bench::host_step_refusal(s); !why.empty()) throw std::invalid_argument(why);
    }
    if (!o.csv.empty()) {
        const double duration_s = settings.profile.duration_s();
        const double bytes = mppt::report::estimated_csv_trace_bytes(duration_s, o.sample_s);
        if (bytes > kTraceConfirmBytes && !o.yes) {
            const double sample_s = std::pow(10.0, std::ceil(std::log10(duration_s / 1e6)));
            throw std::invalid_argument(fmt::format(
                "--csv: the trace of {:.3g} s at --sample {:g} s would take about {:.1f} GB; give a longer "
                "--sample (e.g. --sample {:g}: about {:.0f} MB), or --yes to write it anyway",
                duration_s, o.sample_s, 1e-9 * bytes, sample_s,
                1e-6 * mppt::report::estimated_csv_trace_bytes(duration_s, sample_s)));
        }
    }
    if (std::string warning = mppt::bench::bus_voltage_warning(settings); !warning.empty()) {
        fmt::print(stderr, "mppt_bench: warning: {}\n", warning);
    }
    if (host_steps.size() == 1) {
        if (std::string warning = mppt::bench::long_run_warning(settings); !warning.empty()) {
            fmt::print(stderr, "mppt_bench: warning: {}\n", warning);
        }
    }
}

// Every output the command line names can be written and overwrites no input
// nor another output; "-" keeps standard output for its data. Checked before
// anything runs.
void check_outputs(const CLI::App& app, const Options& o, const mppt::cli::SweepOptions& sweep, bool sweeping) {
    using mppt::report::NamedPath;
    for (const char* option : {"--csv", "--plot", "--json"}) {
        const std::string& path = option == std::string("--csv") ? o.csv : option == std::string("--plot") ? o.plot : o.json;
        if (app.count(option) > 0 && path.empty()) {
            throw std::invalid_argument(std::string(option) + ": the file name is empty; give a file name, or - "
                                        "for standard output");
        }
    }
    std::vector<NamedPath> inputs{{"the plug-in (--plugin)", o.plugin}};
    if (!o.profile.empty() && o.profile != "ramps" && o.profile != "ramps-quick") {
        inputs.push_back({"the weather file (--profile)", o.profile});
    }
    std::vector<NamedPath> outputs;
    if (sweeping) {
        outputs = {{"--results", sweep.results}, {"--heatmap", sweep.heatmap}};
        if (!o.json.empty()) outputs.push_back({"--json", o.json});
    } else {
        if (!o.csv.empty()) outputs.push_back({"--csv", o.csv});
        if (!o.plot.empty()) outputs.push_back({"--plot", o.plot});
        if (!o.json.empty()) outputs.push_back({"--json", o.json});
    }
    mppt::report::check_distinct_outputs(inputs, outputs);
    bool to_stdout = false;
    for (const NamedPath& out : outputs) {
        mppt::report::check_output(out.path);
        to_stdout = to_stdout || out.path == "-";
    }
    if (to_stdout) mppt::report::reserve_standard_output_for_data();
}

// A percentage on stderr while a run goes on, for runs long enough to wait
// for; nothing when stderr is not a terminal.
class TerminalProgress {
public:
    bool wanted() const { return wanted_; }
    void show(double done) {
        if (!wanted_) return;
        if (done < 1.0) {
            fmt::print(stderr, "\rsimulating: {:3.0f} %", 100.0 * done);
            drawn_ = true;
        } else {
            clear();
        }
        std::fflush(stderr);
    }
    void clear() {
        if (drawn_) fmt::print(stderr, "\r                 \r");
        drawn_ = false;
    }

private:
    bool wanted_ = isatty(fileno(stderr)) != 0;
    bool drawn_ = false;
};

// The --json file of a single run: its settings, plug-in and scenario, its
// status and reason, how far the plug-in got, and its figures where it has them.
void write_run_json(const Options& o, const Prepared& prepared, const mppt::isolate::RunEnd& end,
                    const std::optional<mppt::bench::RunResult>& figures) {
    using nlohmann::json;
    const mppt::bench::RunSettings& settings = prepared.settings;
    json doc = mppt::report::identity_json(mppt::report::identify_run(settings, prepared.description));
    doc["command"] = "run";
    doc["settings"] = mppt::report::settings_json(settings);
    doc["settings"]["timeout_s"] = o.timeout_s;
    const bool failed = end.kind == mppt::isolate::RunEnd::Kind::failed;
    const bool diverged = figures && figures->diverged;
    doc["status"] = failed ? "failed" : diverged ? "diverged" : "ok";
    doc["reason"] = failed ? json(end.reason) : diverged ? json(figures->divergence) : json(nullptr);
    doc["reached"] = {{"plugin_calls", end.calls}, {"t_s", mppt::report::number_or_null(end.t_s)}};
    const mppt::scenario::RampTest* ramp =
        prepared.named && prepared.named->ramp_test ? &*prepared.named->ramp_test : nullptr;
    doc["result"] = figures ? mppt::report::result_json(*figures, ramp) : json(nullptr);
    mppt::report::write_json_file(o.json, doc);
    if (o.json != "-") fmt::print("results written to {}\n", o.json);
}

// The single run, in a child process: the child runs the loop and writes the
// trace and the plot (their data is there); the parent prints the summary
// from the figures it sends and says how a run that failed ended.
int run_single(const Options& o, const Prepared& prepared) {
    const mppt::bench::RunSettings& settings = prepared.settings;
    TerminalProgress terminal;
    auto body = [&](std::size_t, mppt::isolate::ChildChannel& channel) {
        std::optional<mppt::report::EnvelopeRecorder> envelope;
        mppt::bench::StepFn on_step;
        if (!o.plot.empty()) {
            envelope.emplace(settings.profile.duration_s());
            on_step = [&envelope](const mppt::bench::HostStep& step) { envelope->add(step); };
        }
        // The trace goes to its file row by row as the run makes it.
        std::optional<mppt::report::CsvTraceFile> trace;
        mppt::bench::TraceFn on_trace;
        if (!o.csv.empty()) {
            trace.emplace(o.csv);
            on_trace = [&trace](const mppt::bench::TraceSample& row) { trace->add(row); };
        }
        const mppt::bench::RunResult result = mppt::bench::run_closed_loop(
            settings, terminal.wanted() ? channel.progress() : mppt::bench::ProgressFn{}, on_step, on_trace);
        channel.send_result(result);
        if (trace) {
            trace->commit();
            channel.send_note(fmt::format("\ntrace written to {}\n", o.csv));
        }
        if (!o.plot.empty()) {
            mppt::report::plot_run(o.plot, envelope->buckets(),
                                   fmt::format("{}: step {} V, period {} ticks, host step {} us", prepared.description,
                                               settings.step_v, settings.period_ticks, 1e6 * settings.host_step_s));
            channel.send_note(fmt::format("plot written to {}\n", o.plot));
        }
    };
    std::optional<mppt::bench::RunResult> figures;
    mppt::isolate::RunEnd end;
    mppt::isolate::ChildEvents events;
    events.progress = [&](std::size_t, double done) { terminal.show(done); };
    events.result = [&](std::size_t, mppt::bench::RunResult&& result) {
        terminal.clear();
        if (prepared.named && prepared.named->ramp_test) {
            mppt::report::print_ramp_summary(stdout, settings, *prepared.named->ramp_test, result);
        } else if (prepared.named) {
            mppt::report::print_profile_summary(stdout, settings, prepared.description, result);
        } else {
            mppt::report::print_summary(stdout, settings, result);
        }
        std::fflush(stdout);
        figures = std::move(result);
    };
    events.note = [](std::size_t, const std::string& text) {
        fmt::print("{}", text);
        std::fflush(stdout);
    };
    events.end = [&](std::size_t, const mppt::isolate::RunEnd& e) { end = e; };
    const mppt::isolate::StopSignals stop_signals;
    const int stopped = mppt::isolate::run_in_children(1, body, {1, o.timeout_s}, events);
    terminal.clear();
    if (!o.json.empty() && (end.kind == mppt::isolate::RunEnd::Kind::finished ||
                            end.kind == mppt::isolate::RunEnd::Kind::failed)) {
        write_run_json(o, prepared, end, figures);
    }
    switch (end.kind) {
        case mppt::isolate::RunEnd::Kind::finished: return figures && figures->diverged ? 3 : 0;
        case mppt::isolate::RunEnd::Kind::refused: throw std::invalid_argument(end.reason);
        case mppt::isolate::RunEnd::Kind::interrupted: break;
        case mppt::isolate::RunEnd::Kind::failed:
            fmt::print(stderr, "mppt_bench: error: the run failed: it {}\n", end.reason);
            return kRunFailedStatus;
    }
    fmt::print(stderr, "mppt_bench: interrupted; nothing was written\n");
    return 128 + stopped;
}

// `curve`: the array at one irradiance (default 1000 W/m2) and temperature.
int run_curve(const CLI::App& app, const Options& o, const mppt::cli::CurveOptions& curve_options) {
    mppt::cli::check_curve_command_line(app, curve_options);
    pv::Conditions conditions;
    conditions.irradiance_w_m2 = app.count("--irradiance") > 0 ? o.irradiance.front() : 1000.0;
    conditions.cell_temperature_c = o.temperature.front();
    check_shading_count(o);
    std::copy(o.shading.begin(), o.shading.end(), conditions.shading.begin());
    return mppt::cli::run_curve_command(pv::PvArray(module_of(o), {o.series, o.parallel}), conditions, curve_options);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Runs a controller plug-in in closed loop around a simulated photovoltaic array and boost\n"
                 "converter, and reports the share of the available power that it tracked.",
                 "mppt_bench"};
    Options o;
    define(app, o);
    mppt::cli::SweepOptions sweep_options;
    CLI::App* sweep = mppt::cli::add_sweep_command(app, sweep_options);
    mppt::cli::MergeOptions merge_options;
    CLI::App* merge = mppt::cli::add_merge_command(app, merge_options);
    mppt::cli::CompareOptions compare_options;
    CLI::App* compare = mppt::cli::add_compare_command(app, compare_options);
    mppt::cli::ModulesOptions modules_options;
    CLI::App* modules = mppt::cli::add_modules_command(app, modules_options);
    mppt::cli::CurveOptions curve_options;
    CLI::App* curve = mppt::cli::add_curve_command(app, curve_options);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the message (or the help) and gives 0 for --help.
        return app.exit(e) == 0 ? 0 : 2;
    }
    try {
        if (merge->parsed()) return mppt::cli::run_merge_command(merge_options);
        if (modules->parsed()) return mppt::cli::run_modules_command(modules_options);
        if (curve->parsed()) return run_curve(app, o, curve_options);
        if (sweep->parsed()) mppt::cli::check_sweep_command_line(app, sweep_options);
        if (compare->parsed()) mppt::cli::check_compare_command_line(app, compare_options);
        const Prepared prepared = to_settings(app, o);
        // What is wrong with the plug-in's file is said now, without running any of it.
        mppt::host::check_plugin_file(prepared.settings.plugin);
        const mppt::bench::RunSettings& settings = prepared.settings;
        if (compare->parsed()) {
            mppt::compare::CompareScenario scenario{prepared.description, {}, {}};
            if (prepared.named) scenario.ramp_test = prepared.named->ramp_test;
            if (prepared.named && !prepared.named->ramp_test) scenario.weather_file = o.profile;
            compare_options.timeout_s = o.timeout_s;
            check_set_up(o, settings, {settings.host_step_s});
            return mppt::cli::run_compare_command(settings, scenario, compare_options);
        }
        if (!sweep->parsed() && !o.plot.empty() && !mppt::report::plot_format_known(o.plot)) {
            throw std::invalid_argument("--plot: '" + o.plot + "' must end in .png or .svg");
        }
        check_set_up(o, settings,
                     sweep->parsed() && !sweep_options.host_steps_s.empty() ? sweep_options.host_steps_s
                                                                             : std::vector<double>{settings.host_step_s});
        check_outputs(app, o, sweep_options, sweep->parsed());
        if (sweep->parsed()) return mppt::cli::run_sweep_command(settings, prepared.description, sweep_options, o.timeout_s, o.json);
        return run_single(o, prepared);
    } catch (const std::exception& e) {
        fmt::print(stderr, "mppt_bench: error: {}\n", e.what());
        return 2;
    }
}
