#include "scenario/profile_option.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace mppt::scenario {

namespace {

NamedProfile from_ramp_test(RampTest test, const char* what) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s, %zu slopes, %.1f s", what, test.segments.size(),
                  test.profile.duration_s());
    NamedProfile out;
    out.description = buf;
    out.profile = test.profile;
    out.efficiency_start_s = test.efficiency_start_s;
    out.ramp_test = std::move(test);
    return out;
}

}  // namespace

NamedProfile profile_from_option(std::string_view value, const WeatherFileOptions& weather) {
    if (value == "ramps") return from_ramp_test(make_ramp_test(), "ramp test");
    if (value == "ramps-quick") return from_ramp_test(make_ramp_test(quick_ramp_settings()), "quick ramp test");

    const std::filesystem::path path(value);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        throw WeatherFileError(std::string(value) +
                               ": no such file; give 'ramps', 'ramps-quick' or the path of a weather file (.csv)");
    }
    WeatherFile file = read_weather_file(path, weather);
    char buf[160];
    if (file.has_cell_temperature) {
        std::snprintf(buf, sizeof buf, ", %zu rows, %.1f s", file.rows, file.profile.duration_s());
    } else {
        std::snprintf(buf, sizeof buf, ", %zu rows, %.1f s, cells at %g °C", file.rows,
                      file.profile.duration_s(), weather.default_cell_temperature_c);
    }
    NamedProfile out;
    out.description = "weather file " + path.string() + buf;
    out.profile = std::move(file.profile);
    return out;
}

}  // namespace mppt::scenario
