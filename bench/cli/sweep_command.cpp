#include "cli/sweep_command.hpp"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>
#include <thread>

#include "cli/range_validator.hpp"
#include "loop/private_plugin.hpp"
#include "loop/run_ranges.hpp"
#include "progress/progress_line.hpp"
#include "report/output_file.hpp"
#include "report/gnuplot_run.hpp"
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
        "with its own private copy of the plug-in. Prints every run with its status (ok, no-mpp, diverged,\n"
        "failed) and the best ok settings per host step, writes the results as CSV and a heatmap of eta.");
    sweep->add_option("--steps", o.steps_v, "reference steps to try [V], e.g. 0.02,0.05,0.1")
        ->delimiter(',')->required()->check(in_range(bench::kReferenceStepRange));
    sweep->add_option("--periods", o.periods_ticks, "tracking periods to try [ticks of 1/3000 s], e.g. 1,3,10")
        ->delimiter(',')->required()->check(in_range(bench::kTrackingPeriodRange));
    sweep->add_option("--host-steps", o.host_steps_s, "host steps to try [s] (default: --host-step)")
        ->delimiter(',')->check(in_range(bench::kHostStepRange));
    sweep->add_option("--jobs", o.jobs, "runs at once (default: one per hardware thread)")
        ->check(CLI::Range(1u, 4096u));
    sweep->add_option("--results", o.results, "write one row per run to this CSV file")->capture_default_str();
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

int run_sweep_command(const bench::RunSettings& base, const std::string& scenario, const SweepOptions& o) {
    const std::vector<double> host_steps = o.host_steps_s.empty() ? std::vector<double>{base.host_step_s}
                                                                  : o.host_steps_s;
    const std::vector<sweep::SweepPoint> grid = sweep::make_grid(host_steps, o.steps_v, o.periods_ticks);
    // A plug-in that cannot be loaded fails here, once, not in every run, and
    // an output that cannot be written fails before hours of runs, not after.
    { bench::PrivatePlugin check(base.plugin); }
    report::check_output(o.results);
    report::check_output(o.heatmap);
    const unsigned jobs = o.jobs > 0 ? o.jobs : std::max(1u, std::thread::hardware_concurrency());

    fmt::print("sweep      {} runs of {} on {} threads\n", grid.size(), scenario,
               std::min<std::size_t>(jobs, grid.size()));
    fmt::print("grid       host steps {} us; steps {} V; periods {} ticks\n\n", list(host_steps, 1e6),
               list(o.steps_v), list(o.periods_ticks));
    std::fflush(stdout);

    progress::ProgressLine line(grid.size(), "sweep");
    std::size_t failed = 0;
    const auto outcomes = sweep::run_sweep(base, grid, jobs, [&](const sweep::SweepOutcome& r) {
        if (r.status == sweep::RunStatus::failed) {
            line.note(fmt::format("run at step {:g} V, period {:g} ticks, host step {:g} us failed: {}", r.point.step_v,
                                  r.point.period_ticks, 1e6 * r.point.host_step_s, r.note));
        }
        line.run_done(r.status == sweep::RunStatus::diverged);
    });
    line.finish();
    for (const auto& r : outcomes) failed += r.status == sweep::RunStatus::failed;

    sweep::print_sweep_table(stdout, outcomes);
    sweep::print_best(stdout, outcomes);
    fmt::print("\neta: energy drawn / energy available at the MPP over the measured windows; eta_ss: the same after "
               "--settle in each window;\nworst win: the lowest eta of one window; t_99: first window, to 99 % of "
               "P_mpp. Status no-mpp: some window never reached 99 % of P_mpp.\n");
    std::fflush(stdout);

    sweep::write_sweep_csv(o.results, outcomes);
    fmt::print("\nresults written to {}\n", o.results);
    sweep::plot_sweep_heatmap(o.heatmap, outcomes, "eta over step x period: " + scenario);
    fmt::print("heatmap written to {}\n", o.heatmap);
    if (failed > 0) {
        fmt::print(stderr, "mppt_bench: error: {} of {} runs failed (see the notes in the table)\n", failed,
                   outcomes.size());
        return 2;
    }
    return 0;
}

}  // namespace mppt::cli
