/*
 * Registers the stage and sensor options and folds their parsed values into a run's settings.
 * add_stage_options must be called before parsing; the switching frequency, diode drop and switch
 * resistance are written straight into the caller's boost parameters, and everything else is held
 * in StageOptions. apply_stage_options runs after parsing. It picks the stage model, refuses
 * settings that stage does not use, copies the netlist mapping, applies the --realistic preset,
 * and finally parses any explicit sensor text on top of that preset.
 */
#include "cli/stage_options.hpp"

#include <stdexcept>

#include "cli/setting_option.hpp"
#include "paths/path_text.hpp"
#include "sensors/sensor_settings.hpp"

namespace mppt::cli {

void add_stage_options(CLI::App& app, StageOptions& o, plant::BoostParameters& boost) {
    add_setting(app, "stage-model", o.model);
    add_setting(app, "netlist", o.netlist_file);
    add_setting(app, "netlist-engine", o.netlist_engine);
    add_setting(app, "netlist-v", o.netlist.v_node);
    add_setting(app, "netlist-i", o.netlist.i_source);
    add_setting(app, "netlist-duty", o.netlist.duty_source);
    add_setting(app, "netlist-max-step", o.netlist.max_step_s);
    add_setting(app, "switching-frequency", boost.switching_frequency_hz);
    add_setting(app, "diode-drop", boost.diode_drop_v);
    add_setting(app, "switch-resistance", boost.switch_resistance_ohm);
    add_setting(app, "v-sensor", o.v_sensor);
    add_setting(app, "i-sensor", o.i_sensor);
    add_setting(app, "sensor-seed", o.sensor_seed);
    add_setting(app, "realistic", o.realistic);
}

void apply_stage_options(const CLI::App& app, const StageOptions& o, bench::RunSettings& s) {
    sensors::ChannelSettings v{}, i{};
    s.stage_model = *plant::stage_model_named(o.model);
    // Giving --netlist without --stage-model implies the netlist stage, so "--netlist a.cir" alone
    // is enough. This must come before the refusal below, so that the netlist options are checked
    // against the netlist stage and not against the averaged default.
    if (app.count("--netlist") != 0 && app.count("--stage-model") == 0) s.stage_model = plant::StageModel::netlist;
    // A setting the chosen stage does not use is refused, not ignored.
    refuse_settings_of_other_stages(app, s.stage_model);
    s.netlist = o.netlist;
    s.netlist.engine = *netlist::netlist_engine_named(o.netlist_engine);
    s.netlist.file = paths::path_of_text(o.netlist_file);
    // The preset switches to the switched stage only when neither --stage-model nor --netlist
    // chose a stage, so an explicit stage always wins. Its sensor texts become the base channels.
    if (o.realistic) {
        if (app.count("--stage-model") == 0 && app.count("--netlist") == 0) s.stage_model = plant::StageModel::switched;
        v = sensors::parse_channel(kRealisticVoltageSensor);
        i = sensors::parse_channel(kRealisticCurrentSensor);
    }
    // When the option was not given, the base is returned unchanged: the preset's channel, or a
    // default-constructed one. Given text is parsed over that base. A parse error is rethrown
    // prefixed with the option, e.g. "--v-sensor: ...".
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
    // The seed is copied whether or not any sensor is configured.
    s.sensors.seed = o.sensor_seed;
}

}  // namespace mppt::cli
