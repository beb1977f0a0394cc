#include "cli/stage_options.hpp"

#include <stdexcept>

#include "cli/range_validator.hpp"
#include "paths/path_text.hpp"
#include "plant/boost_ranges.hpp"
#include "sensors/sensor_settings.hpp"

namespace mppt::cli {

void add_stage_options(CLI::App& app, StageOptions& o, plant::BoostParameters& boost) {
    app.add_option("--stage-model", o.model,
                   "power stage model: 'averaged' boost (both conduction modes, no ripple, fast), 'switched' "
                   "boost (PWM at the switching frequency, its ripple) or 'netlist' (the circuit of --netlist, "
                   "simulated by ngspice)")
        ->capture_default_str()
        ->check(CLI::IsMember({"averaged", "switched", "netlist"}));
    app.add_option("--netlist", o.netlist_file,
                   "SPICE netlist of the power stage (implies --stage-model netlist); it instantiates the bench's "
                   "array as 'Xpv NODE+ NODE- mppt_array' and maps itself in a line "
                   "'* mppt_bench: v=NODE i=VSOURCE duty=VSOURCE'");
    app.add_option("--netlist-v", o.netlist.v_node, "netlist node whose voltage the plug-in reads (overrides v=)");
    app.add_option("--netlist-i", o.netlist.i_source,
                   "netlist 0 V source whose current the plug-in reads (overrides i=)");
    app.add_option("--netlist-duty", o.netlist.duty_source,
                   "netlist external source that takes the duty cycle (overrides duty=)");
    app.add_option("--netlist-max-step", o.netlist.max_step_s,
                   "largest time step of ngspice (overrides max-step=; default the host step) [s]")
        ->check(CLI::PositiveNumber);
    app.add_option("--switching-frequency", boost.switching_frequency_hz,
                   "switching frequency of the stage (both models) [Hz]")
        ->capture_default_str()
        ->check(in_range(plant::kSwitchingFrequencyRange));
    app.add_option("--diode-drop", boost.diode_drop_v, "forward drop of the output diode [V]")
        ->capture_default_str()
        ->check(in_range(plant::kDiodeDropRange));
    app.add_option("--switch-resistance", boost.switch_resistance_ohm, "on-resistance of the switch [ohm]")
        ->capture_default_str()
        ->check(in_range(plant::kSwitchResistanceRange));
    const std::string sensor_help =
        " sensor between the plant and the plug-in: noise=SD,bits=N,full-scale=X,cutoff=HZ,rate=HZ,delay=S "
        "(any of them; 'off' for none)";
    app.add_option("--v-sensor", o.v_sensor, "voltage" + sensor_help + " [V, Hz, s]");
    app.add_option("--i-sensor", o.i_sensor, "current" + sensor_help + " [A, Hz, s]");
    app.add_option("--sensor-seed", o.sensor_seed, "seed of the sensors' noise (the same seed, the same noise)")
        ->capture_default_str();
    app.add_flag("--realistic", o.realistic,
                 std::string("preset: --stage-model switched at 20 kHz, --v-sensor ") + kRealisticVoltageSensor +
                     ", --i-sensor " + kRealisticCurrentSensor + "; options given with it change the preset");
}

void apply_stage_options(const CLI::App& app, const StageOptions& o, bench::RunSettings& s) {
    sensors::ChannelSettings v{}, i{};
    s.stage_model = *plant::stage_model_named(o.model);
    if (app.count("--netlist") != 0 && app.count("--stage-model") == 0) s.stage_model = plant::StageModel::netlist;
    for (const char* option : {"--netlist", "--netlist-v", "--netlist-i", "--netlist-duty", "--netlist-max-step"}) {
        if (app.count(option) != 0 && s.stage_model != plant::StageModel::netlist) {
            throw std::invalid_argument(std::string(option) + ": is for --stage-model netlist");
        }
    }
    s.netlist = o.netlist;
    s.netlist.file = paths::path_of_text(o.netlist_file);
    if (o.realistic) {
        if (app.count("--stage-model") == 0 && app.count("--netlist") == 0) s.stage_model = plant::StageModel::switched;
        v = sensors::parse_channel(kRealisticVoltageSensor);
        i = sensors::parse_channel(kRealisticCurrentSensor);
    }
    auto channel = [&app](const char* option, const std::string& text, const sensors::ChannelSettings& base) {
        if (app.count(option) == 0) return base;
        try {
            return sensors::parse_channel(text, base);
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument(std::string(option) + ": " + e.what());
        }
    };
    s.sensors.voltage = channel("--v-sensor", o.v_sensor, v);
    s.sensors.current = channel("--i-sensor", o.i_sensor, i);
    s.sensors.seed = o.sensor_seed;
}

}  // namespace mppt::cli
