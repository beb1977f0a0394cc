#pragma once

// The scenario a command line names with one word: a ramp test or a weather file.

#include <optional>
#include <string>
#include <string_view>

#include "scenario/profile.hpp"
#include "scenario/ramp_profile.hpp"
#include "scenario/weather_file.hpp"
#include "scenario/weather_table.hpp"

namespace mppt::scenario {

struct NamedProfile {
    std::string description;  // for summaries: what ran
    Profile profile;
    double efficiency_start_s = 0.0;     // η leaves out the time before this
    std::optional<RampTest> ramp_test;   // its per-slope windows, for ramp tests
    int shading_columns = 0;             // a weather file's shading_1 ... shading_N: N
    bool temperature_from_file = false;  // a weather file's cell or ambient temperature
};

// "ramps"        the full default ramp test (RampTestSettings{})
// "ramps-quick"  the shortened one (quick_ramp_settings())
// anything else  a weather file's path ("./ramps" for a file of that name)
// Throws WeatherFileError for a file that is missing or bad.
NamedProfile profile_from_option(std::string_view value, const WeatherFileOptions& weather = {});

// A weather table in memory (a DataFrame's), checked as a weather file is;
// `name` stands for it in messages and the description.
NamedProfile profile_from_table(const WeatherTable& table, const std::string& name,
                                const WeatherFileOptions& weather = {});

}  // namespace mppt::scenario
