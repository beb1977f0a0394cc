#include "cli/sweep_command.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

#include "cli/range_validator.hpp"
#include "isolate/child_runs.hpp"
#include "isolate/plugin_probe.hpp"
#include "isolate/stop_signals.hpp"
#include "loop/closed_loop.hpp"
#include "loop/run_ranges.hpp"
#include "progress/progress_line.hpp"
#include "report/output_file.hpp"
#include "report/gnuplot_run.hpp"
#include "report/run_identity.hpp"
#include "sweep/results_file.hpp"
#include "sweep/sweep_heatmap.hpp"
#include "sweep/sweep_report.hpp"
#include "sweep/sweep_runner.hpp"

namespace mppt::cli {

namespace {

std::string list(const std::vector<double>& values, double scale = 1.0) {
    std::string s;
    for (double v : values) s += fmt::format("{}{:g}", s.empty() ? "" : ",", scale * v);
    return s;
}

}  // namespace

CLI::App* add_sweep_command(CLI::App& app, SweepOptions& o) {
    CLI::App* sweep = app.add_subcommand(
        "sweep", "run the scenario over a grid of steps, periods and host steps, in parallel (sweep --help)");
    sweep->fallthrough();
    sweep->footer(
        "The scenario and plant are the main command's options (--irradiance/--duration or --profile, --module,\n"
        "the stage), given before or after 'sweep'. Every combination of --steps, --periods and --host-steps runs\n"
        "in a process of its own (a run that crashes, exits or passes --timeout fails alone). Prints every run\n"
        "with its status (ok, no-mpp, diverged, failed) and the best ok settings per host step, appends each\n"
        "run's row to --results as it finishes (Ctrl-C keeps them; --resume continues), draws a heatmap of eta.");
    sweep->add_option("--steps", o.steps_v, "reference steps to try [V], e.g. 0.02,0.05,0.1")
        ->delimiter(',')->required()->check(in_range(bench::kReferenceStepRange));
    sweep->add_option("--periods", o.periods_ticks, "tracking periods to try [ticks of 1/3000 s], e.g. 1,3,10")
        ->delimiter(',')->required()->check(in_range(bench::kTrackingPeriodRange));
    sweep->add_option("--host-steps", o.host_steps_s, "host steps to try [s] (default: --host-step)")
        ->delimiter(',')->check(in_range(bench::kHostStepRange));
    sweep->add_option("--jobs", o.jobs, "runs at once (default: one per hardware thread)")
        ->check(CLI::Range(1u, 4096u));
    sweep->add_option("--results", o.results, "write one row per run to this CSV file, as the runs finish")
        ->capture_default_str();
    sweep->add_flag("--resume", o.resume,
                    "continue the --results file of an earlier sweep with the same settings: its runs are kept "
                    "and not run again");
    sweep->add_option("--heatmap", o.heatmap, "draw eta over step x period to this .png or .svg file (gnuplot)")
        ->capture_default_str();
    return sweep;
}

void check_sweep_command_line(const CLI::App& app, const SweepOptions& o) {
    if (app.count("--step") > 0 || app.count("--period") > 0) {
        throw std::invalid_argument("sweep: --step and --period are what a sweep varies; give lists to "
                                    "--steps and --periods instead");
    }
    if (app.count("--host-step") > 0 && !o.host_steps_s.empty()) {
        throw std::invalid_argument("sweep: give either --host-step or --host-steps, not both");
    }
    if (app.count("--csv") > 0 || app.count("--plot") > 0) {
        throw std::invalid_argument("sweep: --csv and --plot trace a single run; a sweep writes --results (CSV) "
                                    "and --heatmap");
    }
    if (o.results.empty() || o.heatmap.empty()) {
        throw std::invalid_argument("sweep: --results and --heatmap need a file name");
    }
    if (!report::plot_format_known(o.heatmap)) {
        throw std::invalid_argument("sweep: --heatmap: '" + o.heatmap + "' must end in .png or .svg");
    }
}

int run_sweep_command(const bench::RunSettings& base, const std::string& scenario, const SweepOptions& o,
                      double timeout_s) {
    const std::vector<double> host_steps = o.host_steps_s.empty() ? std::vector<double>{base.host_step_s}
                                                                  : o.host_steps_s;
    const std::vector<sweep::SweepPoint> grid = sweep::make_grid(host_steps, o.steps_v, o.periods_ticks);
    for (const sweep::SweepPoint& p : grid) {
        if (std::string why = bench::check(sweep::settings_at(base, p)); !why.empty()) {
            throw std::invalid_argument(fmt::format("sweep point (host step {:g} s, step {:g} V, period {:g} ticks): {}",
                                                    p.host_step_s, p.step_v, p.period_ticks, why));
        }
    }
    // A plug-in that cannot be loaded fails here, once, not in every run, and
    // an output that cannot be written fails before hours of runs, not after.
    isolate::probe_plugin(base.plugin, timeout_s);
    report::check_output(o.results);
    report::check_output(o.heatmap);
    const unsigned jobs = o.jobs > 0 ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
    const report::RunIdentity identity = report::identify_run(base, scenario);

    // Runs already in the file (--resume) are kept and not run again.
    std::vector<sweep::SweepOutcome> before;
    const auto results_file = o.resume ? std::make_unique<sweep::ResultsFile>(o.results, identity, before)
                                       : std::make_unique<sweep::ResultsFile>(o.results, identity);
    sweep::ResultsFile& results = *results_file;
    std::map<std::string, sweep::SweepOutcome> done;
    for (sweep::SweepOutcome& r : before) done.insert_or_assign(sweep::point_key(r.point), std::move(r));
    std::vector<std::size_t> todo;
    for (std::size_t k = 0; k < grid.size(); ++k) {
        if (done.count(sweep::point_key(grid[k])) == 0) todo.push_back(k);
    }

    fmt::print("sweep      {} runs of {} in {} processes at once\n", grid.size(), scenario,
               std::min<std::size_t>(jobs, std::max<std::size_t>(todo.size(), 1)));
    if (o.resume) fmt::print("resumed    {} runs already in {}, {} to run\n", grid.size() - todo.size(), o.results, todo.size());
    fmt::print("grid       host steps {} us; steps {} V; periods {} ticks\n\n", list(host_steps, 1e6),
               list(o.steps_v), list(o.periods_ticks));
    std::fflush(stdout);

    // Each run in a child process of its own: a plug-in that crashes, exits
    // or hangs fails its run only. Rows are written as runs finish.
    std::vector<sweep::SweepOutcome> fresh(todo.size());
    progress::ProgressLine line(todo.size(), "sweep");
    isolate::ChildEvents events;
    events.result = [&](std::size_t k, bench::RunResult&& r) {
        fresh[k].result = std::move(r);
        sweep::classify(fresh[k]);
    };
    events.end = [&](std::size_t k, const isolate::RunEnd& end) {
        if (end.kind == isolate::RunEnd::Kind::interrupted) return;  // not done: no row
        sweep::SweepOutcome& r = fresh[k];
        r.point = grid[todo[k]];
        r.plugin_calls = end.calls;
        r.t_reached_s = end.t_s;
        if (end.kind != isolate::RunEnd::Kind::finished) {
            r.status = sweep::RunStatus::failed;
            if (!end.has_result) r.worst_window_efficiency = std::numeric_limits<double>::quiet_NaN();
            r.note = end.kind == isolate::RunEnd::Kind::failed ? "the run " + end.reason : end.reason;
            line.note(fmt::format("run at step {:g} V, period {:g} ticks, host step {:g} us failed: {}", r.point.step_v,
                                  r.point.period_ticks, 1e6 * r.point.host_step_s, r.note));
        }
        results.append(r);
        done.insert_or_assign(sweep::point_key(r.point), r);
        line.run_done(r.status == sweep::RunStatus::diverged);
    };
    auto body = [&](std::size_t k, isolate::ChildChannel& channel) {
        channel.send_result(bench::run_closed_loop(sweep::settings_at(base, grid[todo[k]])));
    };
    const isolate::StopSignals stop_signals;
    const int stopped = isolate::run_in_children(todo.size(), body, {jobs, timeout_s}, events);
    line.finish();
    results.close();
    if (stopped != 0) {
        fmt::print(stderr, "mppt_bench: interrupted: {} of {} runs are done and in {}; the same command with "
                           "--resume runs the rest\n", done.size(), grid.size(), o.results);
        return 128 + stopped;
    }

    std::vector<sweep::SweepOutcome> outcomes;
    std::size_t failed = 0;
    for (const sweep::SweepPoint& p : grid) {
        outcomes.push_back(done.at(sweep::point_key(p)));
        failed += outcomes.back().status == sweep::RunStatus::failed;
    }
    sweep::print_sweep_table(stdout, outcomes);
    sweep::print_best(stdout, outcomes);
    fmt::print("\neta: energy drawn / energy available at the MPP over the measured windows; eta_ss: the same after "
               "--settle in each window;\nworst win: the lowest eta of one window; t_99: first window, to 99 % of "
               "P_mpp. Status no-mpp: some window never reached 99 % of P_mpp.\n");
    fmt::print("\nresults written to {}\n", o.results);
    std::fflush(stdout);
    sweep::plot_sweep_heatmap(o.heatmap, outcomes, "eta over step x period: " + scenario);
    fmt::print("heatmap written to {}\n", o.heatmap);
    if (failed > 0) {
        fmt::print(stderr, "mppt_bench: error: {} of {} runs failed (see the notes in the table)\n", failed,
                   outcomes.size());
        return kSweepRunsFailedStatus;
    }
    return 0;
}

}  // namespace mppt::cli
