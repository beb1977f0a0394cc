#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "loop/recommended_settings.hpp"
#include "netlist/netlist_settings.hpp"
#include "plant/boost_parameters.hpp"
#include "plant/stage_model.hpp"
#include "pv/pv_array.hpp"
#include "scenario/profile.hpp"
#include "sensors/sensor_settings.hpp"

namespace mppt::bench {

// A stretch of the run whose figures are reported on their own (one level of
// a level sequence, say). Windows are given in time order without overlap;
// the whole-run figures add up the windows.
struct Window {
    std::string label;
    double begin_s;
    double end_s;
};

// Everything one closed-loop run needs. Runs share nothing: each loads its
// own copy of the plug-in, so any number may run at once on separate threads.
struct RunSettings {
    std::filesystem::path plugin;
    pv::Module module{};
    pv::ArrayLayout layout{};
    plant::BoostParameters boost{};
    plant::StageModel stage_model = plant::StageModel::averaged;
    // The circuit of the netlist stage (stage_model netlist only).
    netlist::NetlistSettings netlist{};
    // What the plug-in's voltage and current inputs go through; all off by default.
    sensors::SensorSettings sensors{};
    scenario::Profile profile;    // conditions over time; its duration is the run's
    std::vector<Window> windows;  // empty: the whole run is one window

    double host_step_s = kRecommendedHostStep_s;     // time between two calls of the plug-in
    double step_v = kRecommendedStep_v;              // reference step sent to the plug-in, in[2]
    double period_ticks = kRecommendedPeriod_ticks;  // tracking period sent to the plug-in, in[3]
    double settle_s = 0.0;                           // left out of each window's steady-state figures
    double conditions_interval_s = 1e-3;             // hold time of varying conditions
    double sample_interval_s = 0.0;                  // trace decimation; 0 keeps no trace
    double settling_average_s = 1e-3;                // averaging span of the time-to-99 % figure
    // The converter starts with its capacitor charged to the array's
    // open-circuit voltage (the array was connected, the converter idle);
    // false starts from a discharged capacitor.
    bool start_at_open_circuit = true;
};

// The number of host steps the loop takes for a run of duration_s: exactly
// duration_s / host_step_s when that is a whole number up to rounding, else
// one more than fits, so that the last step reaches the end. Every count of a
// run's steps (the loop, the plan of a sweep, the wall-time estimate) is this one.
long long host_steps_for(double duration_s, double host_step_s);

// Empty when the settings can be run, else what is wrong and what to do.
std::string check(const RunSettings& s);

}  // namespace mppt::bench
