/*
 * Registers, checks and runs the sweep subcommand, which runs one closed loop per point of a grid
 * of settings. add_sweep_command registers the options before parsing. check_sweep_command_line
 * then runs after parsing: it folds the --vary lists for step, period and host step into the
 * SweepOptions and refuses contradicting options. run_sweep_command rebuilds the axes from those
 * options, checks every point, plans and shards the runs, and can stop after --list or a dry run.
 * Otherwise it probes the plug-in, claims the output files, opens or resumes the results file and
 * runs what is not yet done. It finishes by sorting the file and reporting; a SweepRuns value
 * carries the grid and the finished outcomes between those steps.
 */
#include "cli/sweep_command.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "cli/dry_run.hpp"
#include "cli/exit_status.hpp"
#include "cli/existing_file.hpp"
#include "cli/list_option.hpp"
#include "cli/range_validator.hpp"
#include "cli/sweep_summary.hpp"
#include "loop/closed_loop.hpp"
#include "loop/plausibility.hpp"
#include "loop/run_ranges.hpp"
#include "paths/path_text.hpp"
#include "progress/progress_line.hpp"
#include "report/distinct_outputs.hpp"
#include "report/output_file.hpp"
#include "report/gnuplot_run.hpp"
#include "report/run_identity.hpp"
#include "report/run_json.hpp"
#include "runner/closed_loop_runs.hpp"
#include "runner/plugin_probe.hpp"
#include "sweep/results_file.hpp"
#include "sweep/run_list.hpp"
#include "sweep/shard_plan.hpp"
#include "sweep/sweep_merge.hpp"
#include "sweep/sweep_heatmap.hpp"
#include "sweep/sweep_report.hpp"
#include "sweep/sweep_runner.hpp"
#include "sweep/vary_keys.hpp"

namespace mppt::cli {

namespace {

// Joins every vary key as "name [unit]" for the help footer, separated by commas; a key without a
// unit shows its name alone.
std::string vary_key_names() {
    std::string names;
    for (const sweep::VaryKey& key : sweep::vary_keys()) {
        names += fmt::format("{}{}{}", names.empty() ? "" : ", ", key.name,
                             key.unit.empty() ? "" : fmt::format(" [{}]", key.unit));
    }
    return names;
}

// --vary KEY=V1,V2,... and the shorthands: each key once, each value in its
// range. The grid's own three go into their lists in `o`; the other keys'
// lists are returned. `sweep` is null once the command line is read.
std::vector<sweep::OtherAxis> read_vary_options(const CLI::App* sweep, SweepOptions& o) {
    // Keys are compared by address, which relies on vary_key_named returning the same objects as
    // step_key(), period_key() and host_step_key(); the comparisons further down rely on the same
    // thing.
    std::map<const sweep::VaryKey*, std::string> given;  // key -> how it was given
    const struct {
        const sweep::VaryKey& key;
        const char* option;
        const std::vector<double>& values;
    } shorthands[] = {{sweep::step_key(), "--steps", o.steps_v},
                      {sweep::period_key(), "--periods", o.periods_ticks},
                      {sweep::host_step_key(), "--host-steps", o.host_steps_s}};
    // The shorthands are recorded only on the first pass, which has the parsed subcommand; the
    // second pass, from sweep_axes, has no app to ask.
    for (const auto& s : shorthands) {
        if (sweep != nullptr && sweep->count(s.option) > 0) given.emplace(&s.key, s.option);
    }
    std::vector<sweep::OtherAxis> others;
    for (const std::string& text : o.vary) {
        // The text is split at the first '=': "step=0.05,0.1" gives the key "step" and the list
        // "0.05,0.1". Both "=1,2" and "step" without '=' are refused.
        const std::size_t eq = text.find('=');
        const std::string name = text.substr(0, eq);
        if (eq == std::string::npos || name.empty()) {
            throw std::invalid_argument("sweep: --vary '" + text +
                                        "' is not KEY=V1,V2,... (e.g. v-sensor.cutoff=500,1000)");
        }
        const sweep::VaryKey* key = sweep::vary_key_named(name);
        if (key == nullptr) throw std::invalid_argument("sweep: --vary: " + sweep::unknown_key(name));
        const std::string here = "--vary " + name;
        // Catches, for example, --steps 0.1 together with --vary step=0.2, or the same key given
        // in two --vary options. The check is skipped on the second pass, because the first pass
        // already made it.
        if (const auto it = given.find(key); it != given.end() && sweep != nullptr) {
            throw std::invalid_argument(
                fmt::format("sweep: '{}' is varied twice ({} and {}); give each key once, "
                            "with all its values in one list",
                            name, it->second, here));
        }
        given.emplace(key, here);
        std::vector<double> values;
        try {
            // Each value is checked against the key's range, and a parse error is rethrown with
            // the key named, e.g. "sweep: --vary step: ...".
            values = parse_number_list({text.substr(eq + 1)}, key->range, Repeats::refused);
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument(fmt::format("sweep: --vary {}: {}", name, e.what()));
        }
        // value_problem adds the key's own check for each value, on top of the range.
        for (double x : values) {
            if (std::string why = sweep::value_problem(*key, x); !why.empty()) {
                throw std::invalid_argument("sweep: --vary " + why);
            }
        }
        // The grid's own three keys replace the list in o, so later code treats --vary step=...
        // exactly like --steps. Any other key becomes an extra axis.
        if (key == &sweep::step_key()) {
            o.steps_v = values;
        } else if (key == &sweep::period_key()) {
            o.periods_ticks = values;
        } else if (key == &sweep::host_step_key()) {
            o.host_steps_s = values;
        } else {
            others.push_back({key, values});
        }
    }
    return others;
}

// The sweep's lists: those of `o`, and `base`'s value of each of the grid's
// three that the sweep does not vary.
sweep::SweepAxes sweep_axes(const bench::RunSettings& base, SweepOptions o) {
    // An unvaried grid key becomes a one-element list holding the base value. For example, steps
    // {0.05, 0.1} with the period and host step unvaried gives a grid of 2 runs.
    const auto or_base = [](const std::vector<double>& values, double fixed) {
        return values.empty() ? std::vector<double>{fixed} : values;
    };
    // o was taken by value, so this second pass rewrites only the copy and returns the other axes.
    std::vector<sweep::OtherAxis> others = read_vary_options(nullptr, o);
    return {or_base(o.host_steps_s, base.host_step_s), or_base(o.steps_v, base.step_v),
            or_base(o.periods_ticks, base.period_ticks), std::move(others)};
}

// The numbered runs with their estimated cost, for --list.
void print_run_list(const std::vector<sweep::PlannedRun>& runs, std::size_t total_runs, double total_cost,
                    const std::string& shard, const std::vector<sweep::OtherAxis>& others) {
    // The other keys' columns are preformatted into a single string and passed in the fifth field,
    // so the row format works for any number of extra keys.
    constexpr const char* row = "{:>6} {:>10} {:>8} {:>7} {}{:>12} {:>9} {:>12}\n";
    // Each extra column is as wide as its key name, and at least 8 characters.
    const auto width = [](const sweep::VaryKey* key) { return std::max<std::size_t>(key->name.size(), 8); };
    std::string names, units;
    for (const sweep::OtherAxis& axis : others) {
        names += fmt::format("{:>{}} ", axis.key->name, width(axis.key));
        units += fmt::format("{:>{}} ", axis.key->unit, width(axis.key));
    }
    fmt::print(row, "run", "host step", "step", "period", names, "host steps", "substeps", "est. cost");
    fmt::print(row, "", "us", "V", "ticks", units, "", "/host step", "substeps");
    // cost adds up only the listed runs (a shard's), while total_cost covers the whole plan; the
    // shard line compares the two.
    double cost = 0.0, wall_s = 0.0;
    for (const sweep::PlannedRun& r : runs) {
        wall_s += r.wall_s;
        std::string values;
        for (const sweep::KeyValue& other : r.point.others) {
            values += fmt::format("{:>{}} ", fmt::format("{:g}", other.value), width(other.key));
        }
        fmt::print(row, r.number, fmt::format("{:g}", 1e6 * r.point.host_step_s), fmt::format("{:g}", r.point.step_v),
                   fmt::format("{:g}", r.point.period_ticks), values, r.host_steps,
                   fmt::format("{:.3g}", r.substeps_per_host_step), fmt::format("{:.4g}", r.cost()));
        cost += r.cost();
    }
    if (shard.empty()) {
        fmt::print("\n{} runs, estimated cost {:.4g} substeps in all", runs.size(), total_cost);
    } else {
        // For example, a shard cost of 250 out of 1000 substeps prints 25.0 %; a zero total prints
        // 0 instead of dividing.
        fmt::print("\nshard {}: {} of {} runs, estimated cost {:.4g} of {:.4g} substeps ({:.1f} %)", shard, runs.size(),
                   total_runs, cost, total_cost, total_cost > 0.0 ? 100.0 * cost / total_cost : 0.0);
    }
    fmt::print(", about {} of wall time on one core\n", bench::wall_time_text(wall_s));
    fmt::print(
        "Runs are numbered host step first, then step, then period, then the other keys, in the order the lists\n"
        "were given.\n"
        "Cost: host steps x plant substeps per host step (an estimate; the shards are balanced by it).\n");
}

// The sweep as JSON: the settings, the grid, every run (its figures as far
// as it got, its status and the reason) and the best settings.
nlohmann::json sweep_json(const bench::RunSettings& base, const report::RunIdentity& identity,
                          const sweep::SweepAxes& axes, double timeout_s,
                          const std::vector<sweep::SweepOutcome>& outcomes) {
    using nlohmann::json;
    // The run's identity is the base of the document, so a reader can match it against the results
    // file.
    json doc = report::identity_json(identity);
    doc["command"] = "sweep";
    doc["settings"] = report::settings_json(base);
    // The three grid keys are removed from the common settings, because each run carries its own
    // values and the grid lists them.
    doc["settings"].erase("step_v");
    doc["settings"].erase("period_ticks");
    doc["settings"].erase("host_step_s");
    doc["settings"]["timeout_s"] = timeout_s;
    doc["grid"] = {
        {"host_steps_s", axes.host_steps_s}, {"steps_v", axes.steps_v}, {"periods_ticks", axes.periods_ticks}};
    // Extra axes are stored under their column name beside the grid's three.
    for (const sweep::OtherAxis& axis : axes.others) doc["grid"][std::string(axis.key->column)] = axis.values;
    json runs = json::array();
    for (const sweep::SweepOutcome& r : outcomes) {
        json run{{"host_step_s", r.point.host_step_s},
                 {"step_v", r.point.step_v},
                 {"period_ticks", r.point.period_ticks},
                 {"status", sweep::status_name(r.status)},
                 {"reason", r.status == sweep::RunStatus::ok ? json(nullptr) : json(r.note)},
                 {"worst_window_eta_percent", report::percent_or_null(r.worst_window_efficiency)},
                 {"windows_without_mpp", r.windows_without_mpp},
                 {"reached", {{"plugin_calls", r.plugin_calls}, {"t_s", report::number_or_null(r.t_reached_s)}}}};
        // Each extra key's value sits in the run's object, under the same column name as in the
        // grid.
        for (const sweep::KeyValue& other : r.point.others) run[std::string(other.key->column)] = other.value;
        // A failed run that made no host step has a null result; any other run keeps its figures
        // as far as it got.
        run["result"] = r.status == sweep::RunStatus::failed && r.result.host_steps == 0
                            ? json(nullptr)
                            : report::result_json(r.result);
        runs.push_back(run);
    }
    doc["runs"] = runs;
    json best = json::array();
    for (const sweep::Best& b : sweep::best_per_host_step(outcomes)) {
        json entry{
            {"host_step_s", b.host_step_s}, {"step_v", nullptr}, {"period_ticks", nullptr}, {"eta_percent", nullptr}};
        // An index equal to outcomes.size() means this host step has no best run, and its entry
        // keeps the nulls.
        if (b.index != outcomes.size()) {
            entry["step_v"] = outcomes[b.index].point.step_v;
            entry["period_ticks"] = outcomes[b.index].point.period_ticks;
            for (const sweep::KeyValue& other : outcomes[b.index].point.others) {
                entry[std::string(other.key->column)] = other.value;
            }
            entry["eta_percent"] = report::percent_or_null(outcomes[b.index].result.total.efficiency());
        }
        best.push_back(entry);
    }
    doc["best"] = best;
    return doc;
}

}  // namespace

CLI::App* add_sweep_command(CLI::App& app, SweepOptions& o) {
    CLI::App* sweep = app.add_subcommand(
        "sweep",
        "run the scenario over a grid of settings (steps, periods, sensors, the stage...), in parallel "
        "(sweep --help)");
    // fallthrough lets main-command options given after "sweep" go to the parent app, as the
    // footer promises.
    sweep->fallthrough();
    sweep->footer(
        "The scenario and plant are the main command's options (--irradiance/--duration or --profile, --module,\n"
        "the stage), given before or after 'sweep'. Every combination of the lists (--vary, --steps, --periods,\n"
        "--host-steps) runs in a process of its own (a run that crashes, exits or passes --timeout fails alone).\n"
        "Keys of --vary: " +
        vary_key_names() +
        ".\nPrints every run\n"
        "with its status (ok, lost-mpp, no-mpp, diverged, failed) and the best ok settings per host step, appends\neach "
        "run's row to --results as it finishes (Ctrl-C keeps them; --resume continues), draws a heatmap of eta.");
    sweep
        ->add_option("--vary", o.vary,
                     "a setting and the values to try, KEY=V1,V2,... (repeatable, once per key), e.g. "
                     "v-sensor.cutoff=500,1000 or inductance=5e-4,2e-3; the keys are listed below")
        ->type_name("KEY=LIST")
        ->allow_extra_args(false);
    add_number_list(*sweep, "--steps", o.steps_v, "reference steps to try [V], e.g. 0.02,0.05,0.1 (--vary step=...)",
                    bench::kReferenceStepRange, Repeats::refused);
    add_number_list(*sweep, "--periods", o.periods_ticks,
                    "tracking periods to try [ticks of 1/3000 s], e.g. 1,3,10 (--vary period=...)",
                    bench::kTrackingPeriodRange, Repeats::refused);
    add_number_list(*sweep, "--host-steps", o.host_steps_s,
                    "host steps to try [s] (--vary host-step=...; default: --host-step)", bench::kHostStepRange,
                    Repeats::refused);
    sweep->add_option("--jobs", o.jobs, "runs at once (default: one per hardware thread)")
        ->check(CLI::Range(1u, 4096u));
    // capture_default_str shows the default file name in the help, and check_sweep_command_line
    // refuses an empty one.
    sweep->add_option("--results", o.results, "write one row per run to this CSV file, as the runs finish")
        ->capture_default_str();
    sweep->add_flag("--resume", o.resume,
                    "continue the --results file of an earlier sweep with the same settings: its runs are kept "
                    "and not run again");
    sweep->add_option("--heatmap", o.heatmap, "draw eta over step x period to this .png or .svg file (gnuplot)")
        ->capture_default_str();
    sweep->add_option("--heatmap-axes", o.heatmap_axes,
                      "the two keys the heatmap is drawn over, KEY1,KEY2 (default: step,period, or the first two "
                      "keys varied); each cell shows the best ok run over the other keys");
    sweep->add_flag("--list", o.list,
                    "print the sweep's runs, numbered, with their estimated cost (with --shard: that shard's), "
                    "and stop");
    sweep->add_option("--shard", o.shard,
                      "run only shard K of N (e.g. 2/8), balanced by estimated cost; write its rows to --results "
                      "and put the shards together with 'mppt_bench merge'");
    return sweep;
}

// Must run after parsing: it writes the --vary lists for step, period and host step into o, which
// run_sweep_command reads later.
void check_sweep_command_line(const CLI::App& app, SweepOptions& o) {
    const std::vector<sweep::OtherAxis> others = read_vary_options(app.get_subcommand("sweep"), o);
    // A sweep with nothing varied would be one run, which is refused here.
    if (o.steps_v.empty() && o.periods_ticks.empty() && o.host_steps_s.empty() && others.empty()) {
        throw std::invalid_argument(
            "sweep: give the settings to vary: --vary KEY=V1,V2,... (e.g. step=0.05,0.1), --steps, --periods or "
            "--host-steps");
    }
    const struct {
        const char* option;
        bool varied;
        const char* lists;
    } single[] = {{"--step", !o.steps_v.empty(), "--steps or --vary step=..."},
                  {"--period", !o.periods_ticks.empty(), "--periods or --vary period=..."},
                  {"--host-step", !o.host_steps_s.empty(), "--host-steps or --vary host-step=..."}};
    for (const auto& s : single) {
        // A single value and a list for the same key contradict each other, e.g. --step 0.1 with
        // --steps 0.05,0.1.
        if (app.count(s.option) > 0 && s.varied) {
            throw std::invalid_argument(
                fmt::format("sweep: {} is varied by this sweep ({}); give it one way, not both", s.option, s.lists));
        }
    }
    // Any other setting the sweep varies, as --step beside --steps.
    for (const sweep::OtherAxis& axis : others) {
        // Only keys that are also main-command options can be given twice this way; the others are
        // skipped.
        if (axis.key->is_option() && app.count(axis.key->option()) > 0) {
            throw std::invalid_argument(fmt::format("sweep: {} is varied by this sweep (--vary {}=...); give it one "
                                                    "way, not both",
                                                    axis.key->option(), axis.key->name));
        }
    }
    if (app.count("--csv") > 0 || app.count("--plot") > 0) {
        throw std::invalid_argument(
            "sweep: --csv and --plot trace a single run; a sweep writes --results (CSV) "
            "and --heatmap");
    }
    // An empty name, e.g. --results "", is refused here, before any run.
    if (o.results.empty() || o.heatmap.empty()) {
        throw std::invalid_argument("sweep: --results and --heatmap need a file name");
    }
    if (!report::plot_format_known(paths::path_of_text(o.heatmap))) {
        throw std::invalid_argument("sweep: --heatmap: '" + o.heatmap + "' must end in .png or .svg");
    }
    if (!o.shard.empty()) {
        // Called only for its check: a malformed K/N throws now, and the parsed value is dropped.
        sweep::parse_shard(o.shard);
        // Only an explicit --heatmap on the subcommand is refused; the default name stays in
        // o.heatmap and is ignored for a shard.
        if (app.get_subcommand("sweep")->count("--heatmap") > 0) {
            throw std::invalid_argument(
                "sweep: a shard draws no heatmap (it has only part of the runs); leave out "
                "--heatmap and give it to 'mppt_bench merge'");
        }
    }
}

namespace {

// Each point as a run of its own settings: its keys against the stage, the
// host step against the scenario and a varied conditions interval, and the
// run settings' own checks.
void check_points(const bench::RunSettings& base, const sweep::SweepAxes& axes,
                  const std::vector<sweep::SweepPoint>& points) {
    // The stage check is made once per key, not once per point, because it depends only on the
    // key.
    for (const sweep::OtherAxis& axis : axes.others) {
        const std::string where = "--vary " + std::string(axis.key->name);
        if (std::string why = bench::stage_problem(*axis.key, base.stage_model, where); !why.empty()) {
            throw std::invalid_argument("sweep: " + why);
        }
    }
    bench::HostStepAdvice advice;
    // The refusal's advice names --host-steps, the option a sweep user would change, rather than
    // the single --host-step.
    advice.host_step_option = "--host-steps";
    for (const sweep::SweepPoint& p : points) {
        const bench::RunSettings settings = sweep::settings_at(base, p);
        std::string why = bench::host_step_refusal(settings, advice);
        if (why.empty()) why = bench::check(settings);
        // The point is spelled out with its extra keys, e.g. "sweep point (host step 1e-05 s, step
        // 0.05 V, period 3 ticks, ...): ...", and the first failing point throws.
        if (!why.empty()) {
            std::string others;
            for (const sweep::KeyValue& other : p.others) {
                others += fmt::format(", {}", sweep::describe_value(*other.key, other.value));
            }
            throw std::invalid_argument(
                fmt::format("sweep point (host step {:g} s, step {:g} V, period {:g} ticks{}): {}", p.host_step_s,
                            p.step_v, p.period_ticks, others, why));
        }
    }
}

// The runs of the grid and what they gave, as the results file fills.
struct SweepRuns {
    std::vector<sweep::SweepPoint> grid;               // this process's runs, in run order
    // Outcomes are keyed by point_key, so a resumed row is found whatever order the file had.
    std::map<std::string, sweep::SweepOutcome> done;  // point key -> outcome, the resumed ones too
    std::vector<std::size_t> todo;                     // indices into grid of the runs still to make
};

// before is moved from. A resumed row whose point is not in this grid still lands in done, and of
// two rows for the same point the later one wins.
SweepRuns sweep_runs(const std::vector<sweep::PlannedRun>& mine, std::vector<sweep::SweepOutcome>& before) {
    SweepRuns r;
    for (const sweep::PlannedRun& p : mine) r.grid.push_back(p.point);
    for (sweep::SweepOutcome& o : before) r.done.insert_or_assign(sweep::point_key(o.point), std::move(o));
    for (std::size_t k = 0; k < r.grid.size(); ++k) {
        if (r.done.count(sweep::point_key(r.grid[k])) == 0) r.todo.push_back(k);
    }
    return r;
}

// Runs what is to do, each row written as its run ends (an interrupted run
// has none). Returns the signal that stopped the runs, 0 when all ended.
int run_todo(const bench::RunSettings& base, SweepRuns& sweep, sweep::ResultsFile& results, unsigned jobs,
             double timeout_s) {
    std::vector<bench::RunSettings> runs;
    for (std::size_t k : sweep.todo) runs.push_back(sweep::settings_at(base, sweep.grid[k]));
    progress::ProgressLine line(sweep.todo.size(), "sweep");
    runner::RunEvents events;
    events.end = [&](std::size_t run, const sweep::SweepOutcome& outcome, const runner::RunEnd& end) {
        // An interrupted run writes no row, so --resume runs it again.
        if (end.kind == runner::RunEnd::Kind::interrupted) return;
        // The runner knows a run by its settings; the sweep's point names its other keys too.
        sweep::SweepOutcome r = outcome;
        // The outcome's point is replaced by the grid point, because only the grid point carries
        // the extra keys that point_key and the results file need.
        r.point = sweep.grid[sweep.todo[run]];
        if (r.status == sweep::RunStatus::failed) line.note(sweep::describe_point(r.point) + " failed: " + r.note);
        results.append(r);
        sweep.done.insert_or_assign(sweep::point_key(r.point), r);
        line.run_done(r.status == sweep::RunStatus::diverged);
    };
    const int stopped = runner::run_closed_loops(runs, {jobs, timeout_s}, events).stopped_by;
    line.finish();
    // The file is closed whether or not the runs were stopped, and the rows of every ended run
    // stay for --resume.
    results.close();
    return stopped;
}

void print_sweep_header(const SweepRuns& runs, const std::string& scenario, const SweepOptions& o, unsigned jobs,
                        std::size_t all_runs, const sweep::SweepAxes& axes) {
    fmt::print("sweep      {} runs of {} in {} processes at once\n", runs.grid.size(), scenario,
               std::min<std::size_t>(jobs, std::max<std::size_t>(runs.todo.size(), 1)));
    if (!o.shard.empty()) {
        fmt::print("shard      {}: {} of the sweep's {} runs\n", o.shard, runs.grid.size(), all_runs);
    }
    if (o.resume) {
        fmt::print("resumed    {} runs already in {}, {} to run\n", runs.grid.size() - runs.todo.size(), o.results,
                   runs.todo.size());
    }
    fmt::print("grid       {}\n\n", grid_line(axes));
    std::fflush(stdout);
}

// The sweep's table, best settings and heatmap; a shard's without the
// heatmap, which needs every run. Returns the exit status.
int report_finished(const std::vector<sweep::SweepOutcome>& outcomes, const std::string& scenario,
                    const SweepOptions& o, const sweep::SweepAxes& axes) {
    const bool sharded = !o.shard.empty();
    if (sharded) {
        fmt::print(
            "(shard {}: 'mppt_bench merge' with the other shards' files gives the best settings and the "
            "heatmap of the whole sweep)\n\n",
            o.shard);
    }
    // An empty heatmap name makes report_sweep draw nothing, which is how a shard skips the
    // heatmap.
    return report_sweep(outcomes, scenario, o.results, sharded ? std::string() : o.heatmap, o.heatmap_named,
                        sweep::heatmap_axes(o.heatmap_axes, axes));
}

}  // namespace

// Check, plan (a list or a dry run stops here), run, report.
int run_sweep_command(const bench::RunSettings& base, const std::string& scenario, const SweepOptions& o,
                      double timeout_s, const std::string& json_path) {
    // axes come from a copy of o; the grid keys already carry the --vary lists that
    // check_sweep_command_line put there.
    const sweep::SweepAxes axes = sweep_axes(base, o);
    // The result is dropped; the call only refuses bad --heatmap-axes before any run starts.
    sweep::heatmap_axes(o.heatmap_axes, axes);  // refused now, not after the runs
    const std::vector<sweep::SweepPoint> all_runs = sweep::grid_of(axes);
    check_points(base, axes, all_runs);
    // The runs of this process: all of them, or those of its shard.
    const std::vector<sweep::PlannedRun> plan = sweep::plan_runs(base, all_runs);
    const bool sharded = !o.shard.empty();
    // A shard takes its part of the whole cost-ordered plan, so every shard numbers and balances
    // the same runs.
    const std::vector<sweep::PlannedRun> mine =
        sharded ? sweep::runs_of_shard(plan, sweep::parse_shard(o.shard)) : plan;
    if (o.list) {
        double total_cost = 0.0;
        for (const auto& r : plan) total_cost += r.cost();
        print_run_list(mine, plan.size(), total_cost, o.shard, axes.others);
        // With --dry-run the list is printed and the checks below still run; without it the
        // command stops here.
        if (!o.dry_run) return code(ExitStatus::done);
    }
    // A plug-in that cannot be loaded fails here, once, not in every run, and
    // an output that cannot be written fails before hours of runs, not after.
    runner::probe_plugin(base.plugin, timeout_s);
    const std::filesystem::path results_path = paths::path_of_text(o.results);
    // One command at a time writes a file: a second one is refused before
    // this one reads or empties it (report/output_lock.hpp).
    report::claim_output(results_path, "--results");
    // The heatmap is claimed only when it will be drawn, which a shard never does.
    if (!sharded) report::claim_output(paths::path_of_text(o.heatmap), "--heatmap");
    const unsigned jobs = runner::jobs_or_default(o.jobs);
    const report::RunIdentity identity = report::identify_run(base, scenario);
    if (o.dry_run) {
        // What the sweep would continue is checked as it would be, the file left as it is.
        if (o.resume) sweep::resumable_runs(results_path, identity, axes);
        return code(ExitStatus::done);
    }

    // Runs already in the file (--resume) are kept and not run again.
    std::vector<sweep::SweepOutcome> before;
    // The resuming constructor fills before with the rows already in the file; the plain one
    // starts a new file.
    const auto results = o.resume ? std::make_unique<sweep::ResultsFile>(results_path, identity, axes, before)
                                  : std::make_unique<sweep::ResultsFile>(results_path, identity, axes);
    SweepRuns runs = sweep_runs(mine, before);
    print_sweep_header(runs, scenario, o, jobs, all_runs.size(), axes);
    if (const int stopped = run_todo(base, runs, *results, jobs, timeout_s); stopped != 0) {
        fmt::print(stderr,
                   "mppt_bench: interrupted: {} of {} runs are done and in {}; the same command with "
                   "--resume runs the rest\n",
                   runs.done.size(), runs.grid.size(), o.results);
        // The exit status carries the signal, and the file keeps every row written so far.
        return stopped_status(stopped);
    }

    // Finished: the rows into run order, each as it was written.
    sweep::sort_results_file(results_path, runs.grid);
    std::vector<sweep::SweepOutcome> outcomes;
    for (const sweep::SweepPoint& p : runs.grid) outcomes.push_back(runs.done.at(sweep::point_key(p)));
    const int status = report_finished(outcomes, scenario, o, axes);
    // The JSON is written only for a finished sweep, after the report, and uses the outcomes in
    // run order.
    if (!json_path.empty()) {
        report::write_json_file(paths::path_of_text(json_path), sweep_json(base, identity, axes, timeout_s, outcomes));
        if (json_path != "-") fmt::print("results written to {}\n", json_path);
    }
    return status;
}

}  // namespace mppt::cli
