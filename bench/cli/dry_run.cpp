/*
 * Prints each command's dry run: its header, its plan and the outputs it would write, ending with
 * print_nothing_done. The header lines share a column of padded labels, and every outputs line
 * comes from outputs_text. The single run and the comparison probe their plug-ins, while the sweep
 * runs the real sweep command in list mode.
 */
#include "cli/dry_run.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <string>

#include "compare/compare_runner.hpp"
#include "host/plugin_file_check.hpp"
#include "loop/plausibility.hpp"
#include "paths/path_text.hpp"
#include "report/array_lines.hpp"
#include "runner/plugin_probe.hpp"
#include "sweep/run_list.hpp"

namespace mppt::cli {

// `fine` is false only when dry_run_compare found a plug-in that cannot be run.
void print_nothing_done(bool fine) {
    fmt::print("\ndry run: {}; nothing was run and no file was written\n",
               fine ? "the options and files are fine" : "a plug-in cannot be run (above)");
}

namespace {

// "--csv trace.csv, --plot run.png" for the outputs that are named; "none".
std::string outputs_text(const std::vector<std::pair<const char*, std::string>>& outputs) {
    // For example, {"--csv", "trace.csv"}, {"--plot", ""} and {"--json", "-"} give "--csv
    // trace.csv, --json - (standard output)"; when every path is empty the result is "none".
    std::string text;
    for (const auto& [option, path] : outputs) {
        if (path.empty()) continue;
        // The comma goes only before the second and later named outputs, and "-" is spelled out as
        // standard output.
        text += fmt::format("{}{} {}", text.empty() ? "" : ", ", option, path == "-" ? "- (standard output)" : path);
    }
    return text.empty() ? "none" : text;
}

void print_controller_line(const bench::RunSettings& s) {
    // The host step is held in seconds and shown in microseconds, so 2e-6 s prints as 2.
    fmt::print("controller step {} V, period {} ticks, host step {:.6g} us\n", s.step_v, s.period_ticks,
               1e6 * s.host_step_s);
}

}  // namespace

void add_dry_run_flag(CLI::App& command, bool& dry_run) {
    command.add_flag("--dry-run", dry_run,
                     "check every option and file as a run would, print the run's header and plan, and stop: "
                     "nothing is run and no file is written");
}

int dry_run_single(const RunOptions& o, const PreparedRun& prepared) {
    const bench::RunSettings& s = prepared.settings;
    // Loaded once in a child, as the run would load it (none of its calls
    // made): a library it needs that is missing is refused in the run's words.
    runner::probe_plugin(s.plugin, o.timeout_s);
    fmt::print("plug-in    {}\n", paths::text_of_path(s.plugin));
    report::print_array_lines(stdout, s);
    print_controller_line(s);
    // A list of one point (the host step, the step and the period) is planned, and its only run
    // gives the host-step count, the substeps per host step and the wall-time estimate.
    const sweep::PlannedRun plan = sweep::plan_runs(s, {{s.host_step_s, s.step_v, s.period_ticks}}).front();
    fmt::print("scenario   {}\n", prepared.description);
    fmt::print(
        "plan       one run of {:.6g} s simulated: {} host steps, about {:.3g} plant substeps each, about {} of "
        "wall time; time limit {}\n",
        s.profile.duration_s(), plan.host_steps, plan.substeps_per_host_step, bench::wall_time_text(plan.wall_s),
        o.timeout_s > 0.0 ? fmt::format("{:g} s", o.timeout_s) : std::string("none"));
    // Of the three outputs, only the ones that are named are listed.
    fmt::print("outputs    {}\n", outputs_text({{"--csv", o.csv}, {"--plot", o.plot}, {"--json", o.json}}));
    print_nothing_done();
    return 0;
}

int dry_run_sweep(const PreparedRun& prepared, const SweepOptions& o, double timeout_s, const std::string& json_path) {
    fmt::print("plug-in    {}\n", paths::text_of_path(prepared.settings.plugin));
    report::print_array_lines(stdout, prepared.settings);
    fmt::print("scenario   {}\n\n", prepared.description);
    // The real sweep's own checks, stopped before its first run.
    SweepOptions list_only = o;
    list_only.list = true;
    list_only.dry_run = true;
    const int status = run_sweep_command(prepared.settings, prepared.description, list_only, timeout_s, json_path);
    // The closing line is printed only when the sweep accepted its list; a refusal's status is
    // passed on unchanged.
    if (status == 0) print_nothing_done();
    return status;
}

int dry_run_compare(const bench::RunSettings& base, const compare::CompareScenario& scenario,
                    const std::vector<compare::PluginEntry>& entries, const CompareOptions& o) {
    fmt::print("compare    {} plug-ins on {}\n", entries.size(), scenario.description);
    report::print_array_lines(stdout, base);
    fmt::print("host step  {:.6g} us; steady state after {:.6g} s\n", 1e6 * base.host_step_s, base.settle_s);
    if (o.best) {
        fmt::print(
            "best       first {} runs per plug-in over --best-steps x --best-periods; each is then compared "
            "at its best\n",
            o.best_steps_v.size() * o.best_periods_ticks.size());
    }
    fmt::print("\n");
    int status = 0;
    for (const compare::PluginEntry& e : entries) {
        // Each entry gets its own settings, built on top of the shared base.
        const bench::RunSettings s = compare::settings_for(base, e);
        std::string verdict = o.best ? "step and period from its --best sweep"
                                     : fmt::format("step {:g} V, period {:g} ticks", s.step_v, s.period_ticks);
        // Each plug-in's file is checked and then probed. A failure replaces its verdict with the
        // reason and sets status 2, but the loop goes on, so every plug-in is still listed.
        try {
            host::check_plugin_file(e.path);
            runner::probe_plugin(e.path, o.timeout_s);
        } catch (const std::exception& error) {
            verdict = fmt::format("cannot be run: {}", error.what());
            status = 2;
        }
        fmt::print("{}\n   {}\n", paths::text_of_path(e.path), verdict);
    }
    fmt::print("\noutputs    {}\n", outputs_text({{"--plot", o.plot}, {"--json", o.json}}));
    // The closing line names the failure when any plug-in was refused, and the status it returns
    // is 2 in that case.
    print_nothing_done(status == 0);
    return status;
}

int dry_run_merge(const sweep::MergedSweep& merged, const MergeOptions& o) {
    // The files have already been read and merged by this point, so only their counts and names
    // are printed.
    fmt::print("merge      {} runs of {} from {} files\n", merged.rows.size(), merged.scenario, o.files.size());
    for (const std::string& file : o.files) fmt::print("           {}\n", file);
    fmt::print("outputs    {}\n", outputs_text({{"--results", o.results}, {"--heatmap", o.heatmap}}));
    print_nothing_done();
    return 0;
}

int dry_run_curve(const pv::PvArray& array, const pv::Conditions& conditions, const CurveOptions& o) {
    fmt::print("array      {} in series x {} in parallel, {} substrings per module\n", array.layout().modules_in_series,
               array.layout().strings_in_parallel, array.module().substrings);
    fmt::print("conditions {:g} W/m2, {:g} degC, shading {}\n", conditions.irradiance_w_m2,
               conditions.cell_temperature_c, report::shading_text(conditions, array.substrings_per_string()));
    fmt::print("plan       the maxima of P(V); {} samples for the files\n", o.samples);
    fmt::print("outputs    {}\n", outputs_text({{"--csv", o.csv}, {"--plot", o.plot}}));
    print_nothing_done();
    return 0;
}

}  // namespace mppt::cli
