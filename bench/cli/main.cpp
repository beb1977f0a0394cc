// The bench: runs a controller plug-in in closed loop around a simulated
// photovoltaic array and boost stage and reports how much of the available
// power it tracked.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/compare_command.hpp"
#include "cli/curve_command.hpp"
#include "cli/curve_dispatch.hpp"
#include "cli/dry_run.hpp"
#include "cli/exit_status.hpp"
#include "cli/modules_command.hpp"
#include "cli/run_checks.hpp"
#include "cli/run_options.hpp"
#include "cli/run_setup.hpp"
#include "cli/single_run.hpp"
#include "cli/sweep_command.hpp"
#include "cli/tune_command.hpp"
#include "cli/unquoted_path_hint.hpp"
#include "host/plugin_file_check.hpp"
#include "paths/path_text.hpp"
#include "platform/child_process.hpp"
#include "platform/command_line.hpp"
#include "report/gnuplot_run.hpp"

int main(int argc, char** argv) {
    // A run's child on Windows is this program started in a child mode: it
    // does its run and ends here, before any option is read.
    mppt::platform::run_child_task_if_asked();
    // Paths with any letters: the arguments as UTF-8 on every system.
    std::vector<std::string> arguments = mppt::platform::utf8_arguments(argc, argv);
    std::vector<char*> argv_utf8 = mppt::platform::argv_of(arguments);
    CLI::App app{
        "Runs a controller plug-in in closed loop around a simulated photovoltaic array and boost\n"
        "converter, and reports the share of the available power that it tracked.",
        "mppt_bench"};
    // Options are --name on every system: on Windows a path such as
    // /data/plugin.dll is a path (to the current drive), not an option.
    app.allow_windows_style_options(false);
    mppt::cli::RunOptions o;
    mppt::cli::add_run_options(app, o);
    mppt::cli::SweepOptions sweep_options;
    CLI::App* sweep = mppt::cli::add_sweep_command(app, sweep_options);
    mppt::cli::MergeOptions merge_options;
    CLI::App* merge = mppt::cli::add_merge_command(app, merge_options);
    mppt::cli::TuneOptions tune_options;
    CLI::App* tune = mppt::cli::add_tune_command(app, tune_options);
    mppt::cli::CompareOptions compare_options;
    CLI::App* compare = mppt::cli::add_compare_command(app, compare_options);
    mppt::cli::ModulesOptions modules_options;
    CLI::App* modules = mppt::cli::add_modules_command(app, modules_options);
    mppt::cli::CurveOptions curve_options;
    CLI::App* curve = mppt::cli::add_curve_command(app, curve_options);
    bool dry_run = false;
    mppt::cli::add_dry_run_flag(app, dry_run);
    mppt::cli::add_dry_run_flag(*merge, merge_options.dry_run);
    bool modules_read_only = false;  // the listing writes nothing: a dry run of it is the listing
    mppt::cli::add_dry_run_flag(*modules, modules_read_only);
    try {
        app.parse(static_cast<int>(arguments.size()), argv_utf8.data());
    } catch (const CLI::ParseError& e) {
        // app.exit prints the message (or the help) and gives 0 for --help.
        if (app.exit(e) == 0) return code(mppt::cli::ExitStatus::done);
        if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
            const std::string hint = mppt::cli::unquoted_path_hint(arguments, app.remaining(true));
            if (!hint.empty()) fmt::print(stderr, "mppt_bench: hint: {}\n", hint);
        }
        return code(mppt::cli::ExitStatus::refused);
    }
    // A picture drawn by default is skipped, with a note, where gnuplot is
    // missing; one the user named is an error then.
    compare_options.plot_named = compare->count("--plot") > 0;
    sweep_options.heatmap_named = sweep->count("--heatmap") > 0;
    merge_options.heatmap_named = merge->count("--heatmap") > 0;
    try {
        merge_options.dry_run = merge_options.dry_run || dry_run;
        compare_options.dry_run = dry_run;
        if (merge->parsed()) return mppt::cli::run_merge_command(merge_options);
        if (modules->parsed()) return mppt::cli::run_modules_command(modules_options);
        if (curve->parsed()) return mppt::cli::run_curve(app, o, curve_options, dry_run);
        if (sweep->parsed()) mppt::cli::check_sweep_command_line(app, sweep_options);
        if (compare->parsed()) mppt::cli::check_compare_command_line(app, compare_options);
        if (tune->parsed()) mppt::cli::check_tune_command_line(app, tune_options);
        const mppt::cli::PreparedRun prepared = mppt::cli::prepare_run(app, o);
        // What is wrong with the plug-in's file is said now, without running any of it.
        mppt::host::check_plugin_file(prepared.settings.plugin);
        const mppt::bench::RunSettings& settings = prepared.settings;
        if (compare->parsed()) {
            mppt::compare::CompareScenario scenario{prepared.description, {}, {}};
            if (prepared.named) scenario.ramp_test = prepared.named->ramp_test;
            if (prepared.named && !prepared.named->ramp_test)
                scenario.weather_file = mppt::paths::path_of_text(o.profile);
            compare_options.timeout_s = o.timeout_s;
            mppt::cli::check_set_up(o, settings, {settings.host_step_s});
            return mppt::cli::run_compare_command(settings, scenario, compare_options);
        }
        if (tune->parsed()) {
            mppt::cli::check_set_up(o, settings, mppt::cli::tune_host_steps(settings, tune_options),
                                    "--bounds host-step", true);
            return mppt::cli::run_tune_command(prepared, tune_options, o.timeout_s, dry_run);
        }
        if (!sweep->parsed() && !o.plot.empty() &&
            !mppt::report::plot_format_known(mppt::paths::path_of_text(o.plot))) {
            throw std::invalid_argument("--plot: '" + o.plot + "' must end in .png or .svg");
        }
        const bool host_steps_listed = sweep->parsed() && !sweep_options.host_steps_s.empty();
        mppt::cli::check_set_up(
            o, settings, host_steps_listed ? sweep_options.host_steps_s : std::vector<double>{settings.host_step_s},
            host_steps_listed ? "--host-steps" : "--host-step", sweep->parsed());
        mppt::cli::check_outputs(app, o, sweep_options, sweep->parsed());
        if (sweep->parsed() && dry_run) return mppt::cli::dry_run_sweep(prepared, sweep_options, o.timeout_s, o.json);
        if (!sweep->parsed() && dry_run) return mppt::cli::dry_run_single(o, prepared);
        if (sweep->parsed())
            return mppt::cli::run_sweep_command(settings, prepared.description, sweep_options, o.timeout_s, o.json);
        return mppt::cli::run_single(o, prepared);
    } catch (const std::exception& e) {
        fmt::print(stderr, "mppt_bench: error: {}\n", e.what());
        return code(mppt::cli::ExitStatus::refused);
    }
}
