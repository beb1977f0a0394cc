#pragma once

// The command line's options for the stage model and the sensors:
// --stage-model, --switching-frequency, --diode-drop, --switch-resistance,
// --v-sensor, --i-sensor, --sensor-seed, the --realistic preset, and the
// netlist stage's --netlist with its mapping's overrides.

#include <CLI/CLI.hpp>

#include <string>

#include "loop/run_settings.hpp"
#include "netlist/netlist_settings.hpp"

namespace mppt::cli {

struct StageOptions {
    std::string model = "averaged";
    std::string v_sensor;  // "KEY=VALUE,..." (see sensors::parse_channel); empty: off
    std::string i_sensor;
    unsigned long long sensor_seed = 1;
    bool realistic = false;
    std::string netlist_file;  // --netlist, as given (UTF-8); becomes netlist.file's path
    netlist::NetlistSettings netlist;
    std::string netlist_engine = "pwl";
};

// The preset of --realistic: the switched stage at 20 kHz and these sensors.
inline constexpr const char* kRealisticVoltageSensor =
    "noise=0.02,bits=12,full-scale=60,cutoff=5000,rate=20000,delay=5e-6";
inline constexpr const char* kRealisticCurrentSensor =
    "noise=0.02,bits=12,full-scale=20,cutoff=5000,rate=20000,delay=5e-6";

// Adds the options; the stage's electrical values go straight into `boost`.
void add_stage_options(CLI::App& app, StageOptions& options, plant::BoostParameters& boost);

// Puts the stage model and the sensors into `s` (after s.boost is set): the
// --realistic preset first, then what was given explicitly on top of it.
// Throws std::invalid_argument naming the option for a bad sensor text.
void apply_stage_options(const CLI::App& app, const StageOptions& options, bench::RunSettings& s);

}  // namespace mppt::cli
