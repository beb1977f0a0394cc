#include "cli/stage_options.hpp"

#include <stdexcept>

#include "cli/range_validator.hpp"
#include "plant/boost_ranges.hpp"
#include "sensors/sensor_settings.hpp"

namespace mppt::cli {

void add_stage_options(CLI::App& app, StageOptions& o, plant::BoostParameters& boost) {
    app.add_option("--stage-model", o.model,
                   "boost stage model: 'averaged' (both conduction modes, no ripple, fast) or 'switched' "
                   "(PWM at the switching frequency, its ripple)")
        ->capture_default_str()->check(CLI::IsMember({"averaged", "switched"}));
    app.add_option("--switching-frequency", boost.switching_frequency_hz,
                   "switching frequency of the stage (both models) [Hz]")
        ->capture_default_str()->check(in_range(plant::kSwitchingFrequencyRange));
    app.add_option("--diode-drop", boost.diode_drop_v, "forward drop of the output diode [V]")
        ->capture_default_str()->check(in_range(plant::kDiodeDropRange));
    app.add_option("--switch-resistance", boost.switch_resistance_ohm, "on-resistance of the switch [ohm]")
        ->capture_default_str()->check(in_range(plant::kSwitchResistanceRange));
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
    if (o.realistic) {
        if (app.count("--stage-model") == 0) s.stage_model = plant::StageModel::switched;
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
