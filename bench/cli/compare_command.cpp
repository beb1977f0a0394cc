/*
 * Runs the compare subcommand. add_compare_command declares the options and
 * check_compare_command_line refuses main-command options that clash with them.
 * run_compare_command then parses the plug-in entries and claims the outputs, returning early for
 * a dry run. Next it probes each distinct plug-in file once and, with --best, runs a sweep that
 * rewrites each entry's step and period. Finally it runs all entries in parallel and reports.
 * Failed runs from both phases collect in one list, which goes to batch_status with the total run
 * count. An interrupt returns stopped_status before anything is written.
 */
#include "cli/compare_command.hpp"

#include "report/table_cells.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "cli/dry_run.hpp"
#include "cli/exit_status.hpp"
#include "cli/list_option.hpp"
#include "compare/best_settings.hpp"
#include "compare/compare_plot.hpp"
#include "compare/compare_report.hpp"
#include "compare/compare_runner.hpp"
#include "compare/plugin_entry.hpp"
#include "inputs/input_snapshot.hpp"
#include "paths/path_text.hpp"
#include "progress/progress_line.hpp"
#include "report/distinct_outputs.hpp"
#include "report/output_file.hpp"
#include "report/gnuplot_run.hpp"
#include "loop/run_ranges.hpp"
#include "runner/closed_loop_runs.hpp"
#include "runner/plugin_probe.hpp"
#include "sweep/sweep_runner.hpp"

namespace mppt::cli {

namespace {

// Joins the values with commas in %g form: {0.02, 0.1} gives "0.02,0.1".
std::string list(const std::vector<double>& values) {
    std::string s;
    for (double v : values) s += fmt::format("{}{:g}", s.empty() ? "" : ",", v);
    return s;
}

// Each plug-in's own best step and period on the scenario: a small sweep per
// plug-in, the ok run of highest eta. A plug-in without an ok run keeps the
// shared settings (its comparison run then shows why). Returns the signal
// that stopped the sweeps, 0 when they all ran; each run that failed is
// added to `failed`.
int choose_best_settings(const bench::RunSettings& base, std::vector<compare::PluginEntry>& entries,
                         const CompareOptions& o, unsigned jobs, std::vector<std::string>& failed) {
    // One host step times every step times every period. With the default lists that is 4 x 3 = 12
    // runs per plug-in, and the progress line counts that times the number of entries.
    const std::vector<sweep::SweepPoint> grid =
        sweep::make_grid({base.host_step_s}, o.best_steps_v, o.best_periods_ticks);
    fmt::print("best       {} runs per plug-in: steps {} V x periods {} ticks, the ok run of highest eta\n",
               grid.size(), list(o.best_steps_v), list(o.best_periods_ticks));
    std::fflush(stdout);
    compare::BestSettings found;
    {
        // The block ends the progress line before the summary of chosen settings is printed below
        // it.
        progress::ProgressLine line(grid.size() * entries.size(), "best settings");
        found = compare::find_best_settings(
            base, entries, grid, {jobs, o.timeout_s}, [&](std::size_t entry, const sweep::SweepOutcome& r) {
                if (r.status == sweep::RunStatus::failed) {
                    const std::string run = fmt::format("{}: {}", paths::text_of_path(entries[entry].path.filename()),
                                                        sweep::describe_point(r.point));
                    line.note(fmt::format("{} failed: {}", run, r.note));
                    failed.push_back(fmt::format("{} (--best): {}", run, r.note));
                }
                line.run_done(r.status == sweep::RunStatus::diverged);
            });
        line.finish();
    }
    // When the sweep was interrupted, no entry has been changed yet.
    if (found.stopped_by != 0) return found.stopped_by;
    std::string chosen;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        compare::PluginEntry& e = entries[k];
        // best[k] lines up with entries[k]. An entry with no ok run keeps its step and period
        // unset, because entries_of refuses per-entry settings under --best, so the shared
        // settings apply to it.
        if (const std::optional<sweep::SweepOutcome>& b = found.best[k]) {
            e.step_v = b->point.step_v;
            e.period_ticks = b->point.period_ticks;
            chosen += fmt::format("           {}: step {:g} V, period {:g} ticks (eta {} %)\n",
                                  paths::text_of_path(e.path.filename()), b->point.step_v, b->point.period_ticks,
                                  report::percent_cell(b->result.total.efficiency()));
        } else {
            chosen += fmt::format("           {}: no ok run in the sweep; compared at the shared settings\n",
                                  paths::text_of_path(e.path.filename()));
        }
    }
    fmt::print("{}\n", chosen);
    std::fflush(stdout);
    return 0;
}

}  // namespace

// fallthrough sends options the subcommand does not know, such as the scenario and the module, up
// to the main command, whether they are written before or after 'compare'.
CLI::App* add_compare_command(CLI::App& app, CompareOptions& o) {
    CLI::App* cmd = app.add_subcommand(
        "compare", "run several plug-ins on the same scenario and plant, side by side (compare --help)");
    cmd->fallthrough();
    cmd->footer(
        "Each PLUGIN is a shared library exporting simuser, optionally with its own settings:\n"
        "  PLUGIN                      runs at the shared --step and --period\n"
        "  PLUGIN:step=0.1,period=10   its own reference step [V] and tracking period [ticks] (either or both)\n"
        "The scenario and plant are the main command's options, given before or after 'compare'. Every plug-in\n"
        "runs with its own private copy, in parallel. Prints one table (rows: figures, columns: plug-ins, the\n"
        "best of each row marked '*'), names each plug-in by file and SHA-256, draws every plug-in's power\n"
        "against the maximum, and with --json writes everything. A plug-in that fails is reported, the others\n"
        "still compared (exit status 4).");
    cmd->add_option("plugins", o.plugins, "the plug-ins to compare: PLUGIN[:step=V,period=TICKS] ...")->required();
    // The default of 0 falls outside this range but is never checked; runner::jobs_or_default
    // turns it into one job per hardware thread.
    cmd->add_option("--jobs", o.jobs, "runs at once (default: one per hardware thread)")->check(CLI::Range(1u, 4096u));
    // capture_default_str shows "compare.png" as the default in --help.
    cmd->add_option("--plot", o.plot, "draw every plug-in's power against the maximum to this .png or .svg file")
        ->capture_default_str();
    cmd->add_option("--json", o.json, "write the scenario, each plug-in's identity and every figure to this file");
    cmd->add_flag("--best", o.best, "sweep each plug-in's step and period first, and compare each at its best");
    add_number_list(*cmd, "--best-steps", o.best_steps_v, "steps the --best sweep tries [V]",
                    bench::kReferenceStepRange, Repeats::refused);
    add_number_list(*cmd, "--best-periods", o.best_periods_ticks, "periods the --best sweep tries [ticks]",
                    bench::kTrackingPeriodRange, Repeats::refused);
    return cmd;
}

void check_compare_command_line(const CLI::App& app, const CompareOptions& o) {
    // Counts on app refer to the main command's own options; compare's own --plot and --json are
    // counted on cmd.
    if (app.count("--plugin") > 0) {
        throw std::invalid_argument("compare: list the plug-ins after 'compare' instead of --plugin");
    }
    if (app.count("--csv") > 0 || app.count("--plot") > 0) {
        throw std::invalid_argument(
            "compare: --csv and the main --plot trace a single run; give 'compare ... "
            "--plot FILE' after the plug-ins for the comparison's plot");
    }
    const CLI::App* cmd = app.get_subcommand("compare");
    // o.plot has a default, so it is empty only when given as an empty string. o.json is empty
    // unless given, so an empty one is refused only when --json was actually written.
    if (o.plot.empty() || (cmd->count("--json") > 0 && o.json.empty())) {
        throw std::invalid_argument("compare: --plot and --json need a file name (or - for standard output)");
    }
    if (!report::plot_format_known(paths::path_of_text(o.plot))) {
        throw std::invalid_argument("compare: --plot: '" + o.plot + "' must end in .png or .svg");
    }
    // --best overrides the step and period, so the shared ones may not be given at the same time.
    if (o.best && (app.count("--step") > 0 || app.count("--period") > 0)) {
        throw std::invalid_argument("compare: --best chooses the step and period; leave out --step and --period");
    }
}

namespace {

// The entries as given, refused where --best would override their settings.
std::vector<compare::PluginEntry> entries_of(const CompareOptions& o) {
    std::vector<compare::PluginEntry> entries;
    for (const std::string& text : o.plugins) entries.push_back(compare::parse_plugin_entry(text));
    if (o.best) {
        for (const compare::PluginEntry& e : entries) {
            // Either setting on its own is enough to refuse the entry.
            if (e.step_v || e.period_ticks) {
                throw std::invalid_argument(
                    "compare: --best chooses each plug-in's step and period; leave out "
                    "':step=...,period=...' in '" +
                    e.text + "'");
            }
        }
    }
    return entries;
}

// Outputs that cannot be written, or would overwrite an input, fail now, not after the runs.
void check_compare_outputs(const bench::RunSettings& base, const compare::CompareScenario& scenario,
                           const std::vector<compare::PluginEntry>& entries, const CompareOptions& o) {
    std::vector<report::NamedPath> inputs;
    for (const compare::PluginEntry& e : entries) inputs.push_back({"the plug-in '" + e.text + "'", e.path});
    if (!scenario.weather_file.empty()) inputs.push_back({"the weather file (--profile)", scenario.weather_file});
    for (report::NamedPath& netlist_file : report::netlist_inputs(base)) inputs.push_back(std::move(netlist_file));
    // The plot is always an output, because o.plot has a default. The JSON file is an output only
    // when it was given.
    std::vector<report::NamedPath> outputs{{"--plot", paths::path_of_text(o.plot)}};
    if (!o.json.empty()) outputs.push_back({"--json", paths::path_of_text(o.json)});
    report::claim_outputs(inputs, outputs);
}

// The table, the JSON file and the plot of a comparison that ran; failed
// runs are added to `failed`.
void report_comparison(const bench::RunSettings& base, const compare::CompareScenario& scenario,
                       const std::vector<compare::CompareRun>& runs, const CompareOptions& o,
                       std::vector<std::string>& failed) {
    // The rows are computed once and shared by the table and the JSON file, so both show the same
    // figures and marks.
    const std::vector<compare::FigureRow> rows = compare::compare_figures(scenario, runs);
    compare::print_compare(stdout, base, scenario, runs, rows);
    std::fflush(stdout);
    bool any_ran = false;
    for (const compare::CompareRun& r : runs) {
        // The plot is drawn only when at least one run has figures to draw.
        any_ran = any_ran || compare::has_figures(r);
        if (r.outcome.status == sweep::RunStatus::failed) failed.push_back(r.name + ": " + r.outcome.note);
    }
    if (!o.json.empty()) {
        compare::write_compare_json(paths::path_of_text(o.json), base, scenario, runs, rows);
        fmt::print("\nresults written to {}\n", o.json);
    }
    if (any_ran) {
        // o.plot_named decides whether a missing gnuplot is an error or a note. When drawn is
        // false, nothing is claimed as written.
        const bool drawn = report::draw_picture(o.plot_named, [&] {
            compare::plot_compare(paths::path_of_text(o.plot), runs,
                                  fmt::format("{}: host step {:g} us", scenario.description, 1e6 * base.host_step_s));
        });
        if (drawn) fmt::print("plot written to {}\n", o.plot);
    } else {
        fmt::print(stderr, "mppt_bench: no plug-in ran to the end; no plot drawn\n");
    }
}

}  // namespace

// Check, plan (a dry run stops here), run, report.
int run_compare_command(const bench::RunSettings& base, const compare::CompareScenario& scenario,
                        const CompareOptions& o) {
    // The order is: entries, output checks, then the dry run. A dry run therefore refuses the same
    // bad command lines but loads no plug-in.
    std::vector<compare::PluginEntry> entries = entries_of(o);
    check_compare_outputs(base, scenario, entries, o);
    if (o.dry_run) return dry_run_compare(base, scenario, entries, o);
    // Each plug-in file is checked and loaded once, as a single run's is,
    // so that one that cannot be used is refused in the same words before
    // any run (exit status 2). A dry run does the same for each plug-in.
    for (std::size_t k = 0; k < entries.size(); ++k) {
        bool seen = false;
        // Each entry is compared with the earlier ones, so a file listed twice, even with
        // different settings, is probed and snapshotted once.
        for (std::size_t j = 0; j < k; ++j) seen = seen || entries[j].path == entries[k].path;
        if (seen) continue;
        runner::probe_plugin(entries[k].path, o.timeout_s);
        inputs::snapshot_plugin(entries[k].path);
    }
    const unsigned jobs = runner::jobs_or_default(o.jobs);
    std::vector<std::string> failed;  // every run that failed, the best settings' search's too
    // The count is the comparison runs plus, with --best, every sweep run. For example, 3 plug-ins
    // with the default lists give 3 + 3 x 4 x 3 = 39.
    std::size_t run_count = entries.size();
    if (o.best) {
        run_count += entries.size() * o.best_steps_v.size() * o.best_periods_ticks.size();
        if (const int stopped = choose_best_settings(base, entries, o, jobs, failed); stopped != 0) {
            fmt::print(stderr, "mppt_bench: interrupted; nothing was written\n");
            return stopped_status(stopped);
        }
    }
    compare::Comparison comparison;
    {
        progress::ProgressLine line(entries.size(), "compare");
        comparison = compare::run_compare(base, entries, {jobs, o.timeout_s, true}, [&](const compare::CompareRun& r) {
            if (r.outcome.status == sweep::RunStatus::failed) {
                line.note(fmt::format("{} failed: {}", r.name, r.outcome.note));
            }
            line.run_done(r.outcome.status == sweep::RunStatus::diverged);
        });
    }
    // An interrupted comparison leaves out the table, the JSON file and the plot.
    if (comparison.stopped_by != 0) {
        fmt::print(stderr, "mppt_bench: interrupted; nothing was written\n");
        return stopped_status(comparison.stopped_by);
    }
    report_comparison(base, scenario, comparison.runs, o, failed);
    // The failed list holds failures from the --best sweep as well as from the comparison,
    // measured against run_count.
    return batch_status(failed, run_count);
}

}  // namespace mppt::cli
