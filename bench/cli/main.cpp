// The bench: runs a controller plug-in in closed loop around a simulated
// photovoltaic array and boost stage and reports how much of the available
// power it tracked.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/compare_command.hpp"
#include "cli/curve_command.hpp"
#include "cli/dry_run.hpp"
#include "cli/exit_status.hpp"
#include "cli/merge_command.hpp"
#include "cli/modules_command.hpp"
#include "cli/run_checks.hpp"
#include "cli/run_options.hpp"
#include "cli/run_setup.hpp"
#include "cli/single_run.hpp"
#include "cli/sweep_command.hpp"
#include "cli/tune_command.hpp"
#include "cli/unquoted_path_hint.hpp"
#include "host/plugin_file_check.hpp"
#include "inputs/input_snapshot.hpp"
#include "paths/path_text.hpp"
#include "platform/child_process.hpp"
#include "platform/command_line.hpp"
#include "report/gnuplot_run.hpp"
#include "runner/plugin_probe.hpp"

namespace {

using mppt::cli::ExitStatus;

// The command line: the main command's options and every subcommand's.
struct CommandLine {
    CLI::App app{
        "Runs a controller plug-in in closed loop around a simulated photovoltaic array and boost\n"
        "converter, and reports the share of the available power that it tracked.",
        "mppt_bench"};
    mppt::cli::RunOptions run;
    mppt::cli::SweepOptions sweep_options;
    mppt::cli::MergeOptions merge_options;
    mppt::cli::TuneOptions tune_options;
    mppt::cli::CompareOptions compare_options;
    mppt::cli::ModulesOptions modules_options;
    mppt::cli::CurveOptions curve_options;
    CLI::App* sweep = nullptr;
    CLI::App* merge = nullptr;
    CLI::App* tune = nullptr;
    CLI::App* compare = nullptr;
    CLI::App* modules = nullptr;
    CLI::App* curve = nullptr;
    bool dry_run = false;
    bool modules_read_only = false;  // the listing writes nothing: a dry run of it is the listing

    CommandLine() {
        // Options are --name on every system: on Windows a path such as
        // /data/plugin.dll is a path (to the current drive), not an option.
        app.allow_windows_style_options(false);
        mppt::cli::add_run_options(app, run);
        sweep = mppt::cli::add_sweep_command(app, sweep_options);
        merge = mppt::cli::add_merge_command(app, merge_options);
        tune = mppt::cli::add_tune_command(app, tune_options);
        compare = mppt::cli::add_compare_command(app, compare_options);
        modules = mppt::cli::add_modules_command(app, modules_options);
        curve = mppt::cli::add_curve_command(app, curve_options);
        mppt::cli::add_dry_run_flag(app, dry_run);
        mppt::cli::add_dry_run_flag(*merge, merge_options.dry_run);
        mppt::cli::add_dry_run_flag(*modules, modules_read_only);
    }

    // What parsing leaves to be set: a picture drawn by default is skipped,
    // with a note, where gnuplot is missing; one the user named is an error then.
    void after_parse() {
        compare_options.plot_named = compare->count("--plot") > 0;
        sweep_options.heatmap_named = sweep->count("--heatmap") > 0;
        merge_options.heatmap_named = merge->count("--heatmap") > 0;
        merge_options.dry_run = merge_options.dry_run || dry_run;
        compare_options.dry_run = dry_run;
        compare_options.timeout_s = run.timeout_s;
    }
};

int run_compare(CommandLine& c, const mppt::cli::PreparedRun& prepared) {
    mppt::compare::CompareScenario scenario{prepared.description, {}, {}};
    if (prepared.named) scenario.ramp_test = prepared.named->ramp_test;
    if (prepared.named && !prepared.named->ramp_test) scenario.weather_file = mppt::paths::path_of_text(c.run.profile);
    mppt::cli::check_set_up(c.run, prepared.settings, {prepared.settings.host_step_s});
    return mppt::cli::run_compare_command(prepared.settings, scenario, c.compare_options);
}

// A single run or a sweep: their checks, then the dry run or the runs.
int run_or_sweep(CommandLine& c, const mppt::cli::PreparedRun& prepared) {
    const mppt::cli::RunOptions& o = c.run;
    const bool sweeping = c.sweep->parsed();
    if (!sweeping && !o.plot.empty() && !mppt::report::plot_format_known(mppt::paths::path_of_text(o.plot))) {
        throw std::invalid_argument("--plot: '" + o.plot + "' must end in .png or .svg");
    }
    const bool host_steps_listed = sweeping && !c.sweep_options.host_steps_s.empty();
    mppt::cli::check_set_up(
        o, prepared.settings,
        host_steps_listed ? c.sweep_options.host_steps_s : std::vector<double>{prepared.settings.host_step_s},
        host_steps_listed ? "--host-steps" : "--host-step", sweeping);
    mppt::cli::check_outputs(c.app, o, prepared.settings, c.sweep_options, sweeping);
    if (sweeping && c.dry_run) return mppt::cli::dry_run_sweep(prepared, c.sweep_options, o.timeout_s, o.json);
    if (c.dry_run) return mppt::cli::dry_run_single(o, prepared);
    if (sweeping) {
        return mppt::cli::run_sweep_command(prepared.settings, prepared.description, c.sweep_options, o.timeout_s,
                                            o.json);
    }
    return mppt::cli::run_single(o, prepared);
}

// The files the runs read while they run, as they are now: every run loads
// these copies (a dry run reads the netlist's includes but copies no plug-in;
// compare copies each of its plug-ins).
void take_input_snapshots(const CommandLine& c, const mppt::bench::RunSettings& settings) {
    // A netlist that cannot be read is refused by the run's checks.
    std::error_code unreadable;
    if (settings.stage_model == mppt::plant::StageModel::netlist &&
        std::filesystem::is_regular_file(settings.netlist.file, unreadable)) {
        mppt::inputs::snapshot_netlist(settings.netlist.file);
    }
    if (c.dry_run || c.compare->parsed()) return;
    // Loaded once where it lies first, so that a library it cannot find is
    // explained from its own path.
    mppt::runner::probe_plugin(settings.plugin, c.run.timeout_s);
    mppt::inputs::snapshot_plugin(settings.plugin);
}

// The parsed command line's command.
int run_command(CommandLine& c) {
    if (c.merge->parsed()) return mppt::cli::run_merge_command(c.merge_options);
    if (c.modules->parsed()) return mppt::cli::run_modules_command(c.modules_options);
    if (c.curve->parsed()) return mppt::cli::run_curve(c.app, c.run, c.curve_options, c.dry_run);
    if (c.sweep->parsed()) mppt::cli::check_sweep_command_line(c.app, c.sweep_options);
    if (c.compare->parsed()) mppt::cli::check_compare_command_line(c.app, c.compare_options);
    if (c.tune->parsed()) mppt::cli::check_tune_command_line(c.app, c.tune_options);
    const mppt::cli::PreparedRun prepared = mppt::cli::prepare_run(c.app, c.run);
    // What is wrong with the plug-in's file is said now, without running any of it.
    mppt::host::check_plugin_file(prepared.settings.plugin);
    take_input_snapshots(c, prepared.settings);
    if (c.compare->parsed()) return run_compare(c, prepared);
    if (c.tune->parsed()) {
        mppt::cli::check_set_up(c.run, prepared.settings, mppt::cli::tune_host_steps(prepared.settings, c.tune_options),
                                "--bounds host-step", true);
        return mppt::cli::run_tune_command(prepared, c.tune_options, c.run.timeout_s, c.dry_run);
    }
    return run_or_sweep(c, prepared);
}

}  // namespace

int main(int argc, char** argv) {
    // A run's child on Windows is this program started in a child mode: it
    // does its run and ends here, before any option is read.
    mppt::platform::run_child_task_if_asked();
    // Paths with any letters: the arguments as UTF-8 on every system.
    std::vector<std::string> arguments = mppt::platform::utf8_arguments(argc, argv);
    std::vector<char*> argv_utf8 = mppt::platform::argv_of(arguments);
    CommandLine command_line;
    try {
        command_line.app.parse(static_cast<int>(arguments.size()), argv_utf8.data());
    } catch (const CLI::ParseError& e) {
        // app.exit prints the message (or the help) and gives 0 for --help.
        if (command_line.app.exit(e) == 0) return code(ExitStatus::done);
        if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
            const std::string hint = mppt::cli::unquoted_path_hint(arguments, command_line.app.remaining(true));
            if (!hint.empty()) fmt::print(stderr, "mppt_bench: hint: {}\n", hint);
        }
        return code(ExitStatus::refused);
    }
    command_line.after_parse();
    try {
        return run_command(command_line);
    } catch (const std::exception& e) {
        fmt::print(stderr, "mppt_bench: error: {}\n", e.what());
        return code(ExitStatus::refused);
    }
}
