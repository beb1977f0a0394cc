/*
 * Holds the run settings as one constant table of Setting rows in the main command's help order,
 * and answers lookups over it. Rows that are one number of RunSettings get apply and value_in from
 * MPPT_NUMBER. Its captureless lambdas become function pointers and static_cast the double to the
 * member's type and back, so an integer member truncates toward zero (3.9 becomes 3). MPPT_CHANNEL
 * reaches into a sensor channel the same way. Lookups return pointers and references into the
 * table, which lives for the whole program.
 */
#include "loop/settings_registry.hpp"

#include <fmt/format.h>

#include <array>
#include <stdexcept>

#include "loop/recommended_settings.hpp"
#include "loop/run_ranges.hpp"
#include "plant/boost_ranges.hpp"
#include "pv/condition_ranges.hpp"
#include "pv/conditions.hpp"
#include "sensors/sensor_ranges.hpp"

namespace mppt::bench {

namespace {

using T = SettingType;

// A number of RunSettings at `member` (a path below s: `boost.inductance_h`).
#define MPPT_NUMBER(member)                                                                    \
    .apply = [](RunSettings& s, double x) { s.member = static_cast<decltype(s.member)>(x); }, \
    .value_in = [](const RunSettings& s) { return static_cast<double>(s.member); }
// A key of a measurement channel: `member` of s.sensors.`channel`.
#define MPPT_CHANNEL(channel, member) MPPT_NUMBER(sensors.channel.member)

// The main command's settings in the order of its help; outputs (--csv,
// --plot, --json, --yes) are not settings of a run and are not here.
const std::array kSettings = {
    Setting{.name = "plugin", .type = T::text, .default_text = "the controller built with the bench",
            .help = "controller plug-in to load (shared library exporting simuser)"},
    Setting{.name = "irradiance", .type = T::number_list, .unit = "W/m2", .default_text = "1000,400,800",
            .range = pv::kIrradianceRange,
            .help = "irradiance levels run one after the other [W/m2], e.g. 1000,600,200"},
    Setting{.name = "temperature", .type = T::number_list, .unit = "°C", .default_text = "25",
            .range = pv::kCellTemperatureRange, .help = "cell temperature, one for all levels or one per level [°C]"},
    Setting{.name = "profile", .type = T::text,
            .help = "instead of levels: 'ramps' (the ramp test, about 5 h), 'ramps-quick' (its 4-minute version), "
                    "'passing-shadow' (a shadow crossing the substrings, 4.5 s) or a weather file FILE.csv (time_s, "
                    "irradiance_w_m2[, cell_temperature_c or ambient_temperature_c[, wind_speed_m_s]][, shading_1, "
                    "shading_2, ...])"},
    Setting{.name = "duration", .unit = "s", .default_text = "0.5", .default_number = 0.5,
            .range = kLevelDurationRange, .help = "duration of each level [s]"},
    Setting{.name = "host-step", .unit = "s", .default_text = "1e-05", .default_number = kRecommendedHostStep_s,
            .range = kHostStepRange, .help = "host time step, time between two plug-in calls [s]",
            .json = "host_step_s", .column = "host_step_s", .varied = true, MPPT_NUMBER(host_step_s)},
    Setting{.name = "step", .unit = "V", .default_text = "0.05", .default_number = kRecommendedStep_v,
            .range = kReferenceStepRange, .help = "reference step sent to the plug-in (in[2]) [V]",
            .json = "step_v", .column = "step_v", .varied = true, MPPT_NUMBER(step_v)},
    Setting{.name = "period", .unit = "ticks", .default_text = "3", .default_number = kRecommendedPeriod_ticks,
            .range = kTrackingPeriodRange,
            .help = "tracking period sent to the plug-in (in[3]) [ticks of 1/3000 s]", .json = "period_ticks",
            .column = "period_ticks", .varied = true, MPPT_NUMBER(period_ticks)},
    Setting{.name = "settle", .unit = "s", .default_text = "0.2", .default_number = 0.2,
            .range = kSettlingTimeRange,
            .help = "time left out at the start of each level for the steady-state figures [s]", .json = "settle_s",
            .column = "settle_s", .varied = true, MPPT_NUMBER(settle_s)},
    Setting{.name = "module", .type = T::text, .default_text = "the default module",
            .help = "module datasheet values at 1000 W/m2, 25 degC: voc [V], isc [A], vmp [V], imp [A], alpha_isc "
                    "[A/K], beta_voc [V/K], cells [count], optionally gamma_pmp [%/K] (Adjust is then fitted to "
                    "it)",
            .json = "module"},
    Setting{.name = "module-name", .type = T::text,
            .help = "a module of the library by its exact name (letter case aside), with the library's own "
                    "parameters; find names with: mppt_bench modules WORDS"},
    Setting{.name = "substrings", .type = T::whole, .default_text = "3", .default_number = 3,
            .range = pv::kSubstringsRange, .help = "groups of cells per module, each with a bypass diode across it",
            MPPT_NUMBER(module.substrings)},
    Setting{.name = "bypass-diode", .type = T::text, .default_text = "is=2e-7,n=1",
            .help = "the bypass diode, a Shockley diode at the cell temperature: is=SATURATION CURRENT [A], "
                    "n=IDEALITY"},
    Setting{.name = "shading", .type = T::number_list, .range = pv::kShadingFractionRange,
            .help = "fraction of the irradiance reaching each substring along a string, e.g. 1,1,0.3 (0 dark, 1 "
                    "full sun; substrings past the list in full sun; every parallel string alike)"},
    Setting{.name = "series", .type = T::whole, .default_text = "1", .default_number = 1,
            .range = pv::kModulesInSeriesRange, .help = "modules in series per string",
            .json = "modules_in_series", .column = "modules_in_series", .varied = true,
            MPPT_NUMBER(layout.modules_in_series)},
    Setting{.name = "parallel", .type = T::whole, .default_text = "1", .default_number = 1,
            .range = pv::kStringsInParallelRange, .help = "strings in parallel", .json = "strings_in_parallel",
            .column = "strings_in_parallel", .varied = true, MPPT_NUMBER(layout.strings_in_parallel)},
    Setting{.name = "inductance", .unit = "H", .default_text = "0.0005", .default_number = 0.5e-3,
            .range = plant::kInductanceRange, .help = "boost inductance [H]", .json = "boost.inductance_h",
            .column = "inductance_h", .stages = kBuiltInStages, .varied = true, MPPT_NUMBER(boost.inductance_h)},
    Setting{.name = "inductor-resistance", .unit = "ohm", .default_text = "0.05", .default_number = 0.05,
            .range = plant::kInductorResistanceRange, .help = "series resistance of the inductor [ohm]",
            .json = "boost.inductor_resistance_ohm", .column = "inductor_resistance_ohm", .stages = kBuiltInStages,
            .varied = true, MPPT_NUMBER(boost.inductor_resistance_ohm)},
    Setting{.name = "capacitance", .unit = "F", .default_text = "1e-05", .default_number = 10e-6,
            .range = plant::kCapacitanceRange, .help = "input capacitance across the array [F]",
            .json = "boost.capacitance_f", .column = "capacitance_f", .stages = kBuiltInStages, .varied = true,
            MPPT_NUMBER(boost.capacitance_f)},
    Setting{.name = "bus-voltage", .unit = "V", .default_text = "48", .default_number = 48.0,
            .range = plant::kBusVoltageRange, .help = "DC bus voltage [V]", .json = "boost.bus_voltage_v",
            .column = "bus_voltage_v", .stages = kBuiltInStages, .varied = true, MPPT_NUMBER(boost.bus_voltage_v)},
    Setting{.name = "duty-min", .default_text = "0", .default_number = 0.0, .range = plant::kDutyCycleRange,
            .help = "lower clamp of the duty cycle (duty = u, clamped) [0..1]", .json = "boost.duty_min",
            .column = "duty_min", .varied = true, MPPT_NUMBER(boost.duty_min)},
    Setting{.name = "duty-max", .default_text = "1", .default_number = 1.0, .range = plant::kDutyCycleRange,
            .help = "upper clamp of the duty cycle [0..1]", .json = "boost.duty_max", .column = "duty_max",
            .varied = true, MPPT_NUMBER(boost.duty_max)},
    Setting{.name = "stage-model", .type = T::choice, .default_text = "averaged",
            .choices = "averaged,switched,netlist",
            .help = "power stage model: 'averaged' boost (both conduction modes, no ripple, fast), 'switched' boost "
                    "(PWM at the switching frequency, its ripple) or 'netlist' (the circuit of --netlist, simulated "
                    "by --netlist-engine)",
            .json = "stage_model"},
    Setting{.name = "netlist", .type = T::text,
            .help = "SPICE netlist of the power stage (implies --stage-model netlist); it instantiates the bench's "
                    "array as 'Xpv NODE+ NODE- mppt_array' and maps itself in a line '* mppt_bench: v=NODE "
                    "i=VSOURCE duty=VSOURCE'",
            .stages = kNetlistStage},
    Setting{.name = "netlist-engine", .type = T::choice, .default_text = "pwl", .choices = "pwl,ngspice",
            .help = "what simulates the netlist: 'pwl', the bench's own piecewise-linear engine (every build), or "
                    "'ngspice' (Linux builds with ngspice's library; thousands of times slower)",
            .stages = kNetlistStage},
    Setting{.name = "netlist-v", .type = T::text,
            .help = "netlist node whose voltage the plug-in reads (overrides v=)", .stages = kNetlistStage},
    Setting{.name = "netlist-i", .type = T::text,
            .help = "netlist 0 V source whose current the plug-in reads (overrides i=)", .stages = kNetlistStage},
    Setting{.name = "netlist-duty", .type = T::text,
            .help = "netlist external source that takes the duty cycle (overrides duty=)", .stages = kNetlistStage},
    Setting{.name = "netlist-max-step", .unit = "s", .default_text = "the host step", .range = kCircuitStepRange,
            .help = "largest time step of ngspice (overrides max-step=; default the host step) [s]",
            .column = "netlist_max_step_s", .stages = kNetlistStage, .varied = true, MPPT_NUMBER(netlist.max_step_s)},
    Setting{.name = "switching-frequency", .unit = "Hz", .default_text = "20000", .default_number = 20e3,
            .range = plant::kSwitchingFrequencyRange, .help = "switching frequency of the stage (both models) [Hz]",
            .json = "boost.switching_frequency_hz", .column = "switching_frequency_hz", .stages = kBuiltInStages,
            .varied = true, MPPT_NUMBER(boost.switching_frequency_hz)},
    Setting{.name = "diode-drop", .unit = "V", .default_text = "0", .default_number = 0.0,
            .range = plant::kDiodeDropRange, .help = "forward drop of the output diode [V]",
            .json = "boost.diode_drop_v", .column = "diode_drop_v", .stages = kBuiltInStages, .varied = true,
            MPPT_NUMBER(boost.diode_drop_v)},
    Setting{.name = "switch-resistance", .unit = "ohm", .default_text = "0", .default_number = 0.0,
            .range = plant::kSwitchResistanceRange, .help = "on-resistance of the switch [ohm]",
            .json = "boost.switch_resistance_ohm", .column = "switch_resistance_ohm", .stages = kBuiltInStages,
            .varied = true, MPPT_NUMBER(boost.switch_resistance_ohm)},
    Setting{.name = "v-sensor", .type = T::text, .default_text = "off",
            .help = "voltage sensor between the plant and the plug-in: noise=SD,bits=N,full-scale=X,cutoff=HZ,"
                    "rate=HZ,delay=S (any of them; 'off' for none) [V, Hz, s]",
            .json = "voltage_sensor"},
    Setting{.name = "v-sensor.noise", .unit = "V", .range = sensors::kVoltageNoiseRange,
            .help = "voltage sensor's noise, standard deviation [V]", .column = "v_sensor_noise_v", .varied = true,
            MPPT_CHANNEL(voltage, noise_sd)},
    Setting{.name = "v-sensor.bits", .type = T::whole, .unit = "bits", .range = sensors::kAdcBitsRange,
            .help = "voltage sensor's ADC resolution [bits]", .column = "v_sensor_bits", .varied = true,
            MPPT_CHANNEL(voltage, bits)},
    Setting{.name = "v-sensor.full-scale", .unit = "V", .range = sensors::kVoltageFullScaleRange,
            .help = "voltage sensor's ADC full scale [V]", .column = "v_sensor_full_scale_v", .varied = true,
            MPPT_CHANNEL(voltage, full_scale)},
    Setting{.name = "v-sensor.cutoff", .unit = "Hz", .range = sensors::kCutoffRange,
            .help = "voltage sensor's anti-alias filter cutoff [Hz]", .column = "v_sensor_cutoff_hz",
            .varied = true, MPPT_CHANNEL(voltage, cutoff_hz)},
    Setting{.name = "v-sensor.rate", .unit = "Hz", .range = sensors::kSampleRateRange,
            .help = "voltage sensor's sample rate [Hz]", .column = "v_sensor_rate_hz", .varied = true,
            MPPT_CHANNEL(voltage, rate_hz)},
    Setting{.name = "v-sensor.delay", .unit = "s", .range = sensors::kSensorDelayRange,
            .help = "voltage sensor's delay [s]", .column = "v_sensor_delay_s", .varied = true,
            MPPT_CHANNEL(voltage, delay_s)},
    Setting{.name = "i-sensor", .type = T::text, .default_text = "off",
            .help = "current sensor between the plant and the plug-in: noise=SD,bits=N,full-scale=X,cutoff=HZ,"
                    "rate=HZ,delay=S (any of them; 'off' for none) [A, Hz, s]",
            .json = "current_sensor"},
    Setting{.name = "i-sensor.noise", .unit = "A", .range = sensors::kCurrentNoiseRange,
            .help = "current sensor's noise, standard deviation [A]", .column = "i_sensor_noise_a", .varied = true,
            MPPT_CHANNEL(current, noise_sd)},
    Setting{.name = "i-sensor.bits", .type = T::whole, .unit = "bits", .range = sensors::kAdcBitsRange,
            .help = "current sensor's ADC resolution [bits]", .column = "i_sensor_bits", .varied = true,
            MPPT_CHANNEL(current, bits)},
    Setting{.name = "i-sensor.full-scale", .unit = "A", .range = sensors::kCurrentFullScaleRange,
            .help = "current sensor's ADC full scale [A]", .column = "i_sensor_full_scale_a", .varied = true,
            MPPT_CHANNEL(current, full_scale)},
    Setting{.name = "i-sensor.cutoff", .unit = "Hz", .range = sensors::kCutoffRange,
            .help = "current sensor's anti-alias filter cutoff [Hz]", .column = "i_sensor_cutoff_hz",
            .varied = true, MPPT_CHANNEL(current, cutoff_hz)},
    Setting{.name = "i-sensor.rate", .unit = "Hz", .range = sensors::kSampleRateRange,
            .help = "current sensor's sample rate [Hz]", .column = "i_sensor_rate_hz", .varied = true,
            MPPT_CHANNEL(current, rate_hz)},
    Setting{.name = "i-sensor.delay", .unit = "s", .range = sensors::kSensorDelayRange,
            .help = "current sensor's delay [s]", .column = "i_sensor_delay_s", .varied = true,
            MPPT_CHANNEL(current, delay_s)},
    Setting{.name = "sensor-seed", .type = T::whole, .default_text = "1", .default_number = 1,
            .range = sensors::kSensorSeedRange,
            .help = "seed of the sensors' noise (the same seed, the same noise)", .json = "sensor_seed",
            .column = "sensor_seed", .varied = true, MPPT_NUMBER(sensors.seed)},
    Setting{.name = "realistic", .type = T::flag,
            .help = "preset: --stage-model switched at 20 kHz, --v-sensor "
                    "noise=0.02,bits=12,full-scale=60,cutoff=5000,rate=20000,delay=5e-6, --i-sensor "
                    "noise=0.02,bits=12,full-scale=20,cutoff=5000,rate=20000,delay=5e-6; options given with it "
                    "change the preset"},
    Setting{.name = "start", .type = T::choice, .default_text = "open-circuit", .choices = "open-circuit,discharged",
            .help = "initial capacitor voltage: the array's open-circuit voltage or zero", .json = "start"},
    Setting{.name = "conditions-interval", .unit = "s", .default_text = "0.001", .default_number = 1e-3,
            .range = kConditionsIntervalRange, .help = "hold time of conditions that vary with time (ramps) [s]",
            .json = "conditions_interval_s", .column = "conditions_interval_s", .varied = true,
            MPPT_NUMBER(conditions_interval_s)},
    Setting{.name = "sample", .unit = "s", .default_text = "0.0001", .default_number = 1e-4,
            .range = kSampleIntervalRange, .help = "time between two rows of the trace for --csv and --plot [s]"},
    Setting{.name = "timeout", .unit = "s", .default_text = "3600", .default_number = 3600.0,
            .range = kRunTimeLimitRange,
            .help = "wall time one run may take before it is stopped and reported failed [s]; 0: no limit",
            .json = "timeout_s"},
};

#undef MPPT_NUMBER
#undef MPPT_CHANNEL

}  // namespace

// Gives each SettingType the word shown in help and listings.
std::string_view type_name(SettingType type) {
    switch (type) {
        case SettingType::whole:
            return "whole";
        case SettingType::text:
            return "text";
        case SettingType::choice:
            return "choice";
        case SettingType::number_list:
            return "number list";
        case SettingType::flag:
            return "flag";
        // number gets no return of its own; it falls through to the shared return below. A value
        // matching no case, such as an out-of-range cast, reaches the same return and is also
        // shown as "number".
        case SettingType::number:
            break;
    }
    return "number";
}

// The span views the static table, so it, and any pointer taken from it, stays valid for the whole
// program.
std::span<const Setting> settings_registry() { return kSettings; }

// A linear scan with exact comparison: "host-step" finds its row, while "--host-step", "host_step"
// or "Host-Step" return nullptr. If two rows shared a name, the earlier one would be found.
const Setting* find_setting(std::string_view name) {
    for (const Setting& s : kSettings) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

// For callers that name a row in code. An unknown name throws std::logic_error naming it, instead
// of returning null.
const Setting& setting(std::string_view name) {
    if (const Setting* s = find_setting(name)) return *s;
    throw std::logic_error(fmt::format("no setting '{}' in the settings registry", name));
}

// Tests run in order: a setting that applies yields an empty string, before any message is built.
std::string stage_problem(const Setting& setting, plant::StageModel stage, std::string_view where) {
    if (setting.applies_to(stage)) return {};
    // Only a row whose mask is exactly kNetlistStage takes this branch, whatever the stage. For
    // example, --netlist-v given with the averaged stage gets "is for --stage-model netlist". A
    // row that covered the netlist stage plus a built-in stage would skip this branch.
    if (setting.stages == kNetlistStage) return fmt::format("{}: is for --stage-model netlist", where);
    // Reached by a row that leaves out the netlist stage while the stage is netlist. For example,
    // --inductance (kBuiltInStages) with the netlist stage is told that the netlist's circuit sets
    // it.
    if (stage == plant::StageModel::netlist) {
        return fmt::format(
            "{}: does not apply to the netlist stage: the netlist's own circuit sets it; leave it out, or change "
            "the value in the netlist",
            where);
    }
    // Reached by a row that leaves out one of the built-in stages; plant::name_of supplies that
    // stage's name for the message.
    return fmt::format("{}: does not apply to the {} stage; leave it out", where, plant::name_of(stage));
}

}  // namespace mppt::bench
