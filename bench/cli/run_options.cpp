#include "cli/run_options.hpp"

#include <filesystem>

#include "cli/setting_option.hpp"
#include "paths/path_text.hpp"
#include "platform/this_process.hpp"

namespace mppt::cli {

std::string default_plugin() {
    const std::filesystem::path installed = platform::installed_file(MPPT_DEFAULT_PLUGIN_INSTALLED);
    return installed.empty() ? std::string(MPPT_DEFAULT_PLUGIN) : paths::text_of_path(installed);
}

// Each setting's name, help, default and range are its row of the settings
// registry; here only where its value goes.
void add_run_options(CLI::App& app, RunOptions& o) {
    add_setting(app, "plugin", o.plugin);
    add_setting(app, "irradiance", o.irradiance);
    add_setting(app, "temperature", o.temperature);
    add_setting(app, "profile", o.profile);
    add_setting(app, "duration", o.level_duration_s);
    add_setting(app, "host-step", o.host_step_s);
    add_setting(app, "step", o.step_v);
    add_setting(app, "period", o.period_ticks);
    add_setting(app, "settle", o.settle_s);
    add_setting(app, "module", o.module);
    add_setting(app, "module-name", o.module_name)
        ->excludes("--module")
        ->check(CLI::Validator(
            [](std::string& name) -> std::string {
                // An empty name would otherwise quietly run the default module.
                return name.empty() ? "the name is empty; give a module's name (find names with: mppt_bench "
                                      "modules WORDS) or leave the option out for the default module"
                                    : "";
            },
            "NAME"));
    add_setting(app, "substrings", o.substrings);
    add_setting(app, "bypass-diode", o.bypass_diode);
    add_setting(app, "shading", o.shading);
    add_setting(app, "series", o.series);
    add_setting(app, "parallel", o.parallel);
    add_setting(app, "inductance", o.boost.inductance_h);
    add_setting(app, "inductor-resistance", o.boost.inductor_resistance_ohm);
    add_setting(app, "capacitance", o.boost.capacitance_f);
    add_setting(app, "bus-voltage", o.boost.bus_voltage_v);
    add_setting(app, "duty-min", o.boost.duty_min);
    add_setting(app, "duty-max", o.boost.duty_max);
    mppt::cli::add_stage_options(app, o.stage, o.boost);
    add_setting(app, "start", o.start);
    add_setting(app, "conditions-interval", o.conditions_interval_s);
    app.add_option("--csv", o.csv, "write the trace to this CSV file");
    app.add_option("--plot", o.plot, "draw power and voltage over time to this .png or .svg file (needs gnuplot)");
    add_setting(app, "sample", o.sample_s);
    app.add_option("--json", o.json,
                   "write the settings, the plug-in's path and SHA-256, the scenario, every figure and the status "
                   "to this JSON file (also for a sweep)");
    add_setting(app, "timeout", o.timeout_s);
    app.add_flag("--yes", o.yes, "go ahead with a --csv trace estimated at over 1 GB");
}

}  // namespace mppt::cli
