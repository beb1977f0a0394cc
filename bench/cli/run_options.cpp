#include "cli/run_options.hpp"

#include <filesystem>

#include "checks/valid_range.hpp"
#include "cli/list_option.hpp"
#include "cli/range_validator.hpp"
#include "loop/run_ranges.hpp"
#include "paths/path_text.hpp"
#include "platform/this_process.hpp"
#include "plant/boost_ranges.hpp"
#include "pv/condition_ranges.hpp"
#include "pv/conditions.hpp"

namespace mppt::cli {

namespace {

// Wall time one run may take (--timeout); 0 is no limit.
constexpr mppt::checks::ValidRange kRunTimeLimitRange{.quantity = "run time limit", .unit = "s", .lowest = 0.0};

}  // namespace

std::string default_plugin() {
    const std::filesystem::path installed = platform::installed_file(MPPT_DEFAULT_PLUGIN_INSTALLED);
    return installed.empty() ? std::string(MPPT_DEFAULT_PLUGIN) : paths::text_of_path(installed);
}

void add_run_options(CLI::App& app, RunOptions& o) {
    app.add_option("--plugin", o.plugin, "controller plug-in to load (shared library exporting simuser)")
        ->capture_default_str();
    add_number_list(app, "--irradiance", o.irradiance,
                    "irradiance levels run one after the other [W/m2], e.g. 1000,600,200", pv::kIrradianceRange);
    add_number_list(app, "--temperature", o.temperature, "cell temperature, one for all levels or one per level [°C]",
                    pv::kCellTemperatureRange);
    app.add_option(
        "--profile", o.profile,
        "instead of levels: 'ramps' (the ramp test, about 5 h), 'ramps-quick' (its 4-minute version), 'passing-shadow' "
        "(a shadow crossing the substrings, 4.5 s) "
        "or a weather file FILE.csv (time_s, irradiance_w_m2[, cell_temperature_c or ambient_temperature_c[, "
        "wind_speed_m_s]][, shading_1, shading_2, ...])");
    app.add_option("--duration", o.level_duration_s, "duration of each level [s]")
        ->capture_default_str()
        ->check(in_range(bench::kLevelDurationRange));
    app.add_option("--host-step", o.host_step_s, "host time step, time between two plug-in calls [s]")
        ->capture_default_str()
        ->check(in_range(bench::kHostStepRange));
    app.add_option("--step", o.step_v, "reference step sent to the plug-in (input 3) [V]")
        ->capture_default_str()
        ->check(in_range(bench::kReferenceStepRange));
    app.add_option("--period", o.period_ticks, "tracking period sent to the plug-in (input 4) [ticks of 1/3000 s]")
        ->capture_default_str()
        ->check(in_range(bench::kTrackingPeriodRange));
    app.add_option("--settle", o.settle_s, "time left out at the start of each level for the steady-state figures [s]")
        ->capture_default_str()
        ->check(in_range(bench::kSettlingTimeRange));
    app.add_option(
           "--module", o.module,
           "module datasheet values at 1000 W/m2, 25 degC: voc [V], isc [A], vmp [V], imp [A], "
           "alpha_isc [A/K], beta_voc [V/K], cells [count], optionally gamma_pmp [%/K] (Adjust is then fitted to it)")
        ->capture_default_str();
    app.add_option("--module-name", o.module_name,
                   "a module of the library by its exact name (letter case aside), with the library's own "
                   "parameters; find names with: mppt_bench modules WORDS")
        ->excludes("--module")
        ->check(CLI::Validator(
            [](std::string& name) -> std::string {
                // An empty name would otherwise quietly run the default module.
                return name.empty() ? "the name is empty; give a module's name (find names with: mppt_bench "
                                      "modules WORDS) or leave the option out for the default module"
                                    : "";
            },
            "NAME"));
    app.add_option("--substrings", o.substrings, "groups of cells per module, each with a bypass diode across it")
        ->capture_default_str()
        ->check(CLI::Range(1, mppt::pv::kMaxShadedSubstrings));
    app.add_option("--bypass-diode", o.bypass_diode,
                   "the bypass diode, a Shockley diode at the cell temperature: is=SATURATION CURRENT [A], n=IDEALITY")
        ->capture_default_str();
    add_number_list(app, "--shading", o.shading,
                    "fraction of the irradiance reaching each substring along a string, e.g. 1,1,0.3 (0 dark, 1 full "
                    "sun; substrings past the list in full sun; every parallel string alike)",
                    pv::kShadingFractionRange);
    app.add_option("--series", o.series, "modules in series per string")
        ->capture_default_str()
        ->check(in_range(pv::kModulesInSeriesRange));
    app.add_option("--parallel", o.parallel, "strings in parallel")
        ->capture_default_str()
        ->check(in_range(pv::kStringsInParallelRange));
    app.add_option("--inductance", o.boost.inductance_h, "boost inductance [H]")
        ->capture_default_str()
        ->check(in_range(plant::kInductanceRange));
    app.add_option("--inductor-resistance", o.boost.inductor_resistance_ohm, "series resistance of the inductor [ohm]")
        ->capture_default_str()
        ->check(in_range(plant::kInductorResistanceRange));
    app.add_option("--capacitance", o.boost.capacitance_f, "input capacitance across the array [F]")
        ->capture_default_str()
        ->check(in_range(plant::kCapacitanceRange));
    app.add_option("--bus-voltage", o.boost.bus_voltage_v, "DC bus voltage [V]")
        ->capture_default_str()
        ->check(in_range(plant::kBusVoltageRange));
    app.add_option("--duty-min", o.boost.duty_min, "lower clamp of the duty cycle (duty = u, clamped) [0..1]")
        ->capture_default_str()
        ->check(in_range(plant::kDutyCycleRange));
    app.add_option("--duty-max", o.boost.duty_max, "upper clamp of the duty cycle [0..1]")
        ->capture_default_str()
        ->check(in_range(plant::kDutyCycleRange));
    mppt::cli::add_stage_options(app, o.stage, o.boost);
    app.add_option("--start", o.start, "initial capacitor voltage: the array's open-circuit voltage or zero")
        ->capture_default_str()
        ->check(CLI::IsMember({"open-circuit", "discharged"}));
    app.add_option("--conditions-interval", o.conditions_interval_s,
                   "hold time of conditions that vary with time (ramps) [s]")
        ->capture_default_str()
        ->check(in_range(bench::kConditionsIntervalRange));
    app.add_option("--csv", o.csv, "write the trace to this CSV file");
    app.add_option("--plot", o.plot, "draw power and voltage over time to this .png or .svg file (needs gnuplot)");
    app.add_option("--sample", o.sample_s, "time between two rows of the trace for --csv and --plot [s]")
        ->capture_default_str()
        ->check(in_range(bench::kSampleIntervalRange));
    app.add_option("--json", o.json,
                   "write the settings, the plug-in's path and SHA-256, the scenario, every figure and the status "
                   "to this JSON file (also for a sweep)");
    app.add_option("--timeout", o.timeout_s,
                   "wall time one run may take before it is stopped and reported "
                   "failed [s]; 0: no limit")
        ->capture_default_str()
        ->check(in_range(kRunTimeLimitRange));
    app.add_flag("--yes", o.yes, "go ahead with a --csv trace estimated at over 1 GB");
}

}  // namespace mppt::cli
