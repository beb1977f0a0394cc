#include "scenario/profile_option.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "paths/path_text.hpp"

namespace mppt::scenario {

namespace {

NamedProfile from_ramp_test(RampTest test, const char* what) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s, %zu slopes, %.1f s", what, test.segments.size(), test.profile.duration_s());
    NamedProfile out;
    out.description = buf;
    out.profile = test.profile;
    out.efficiency_start_s = test.efficiency_start_s;
    out.ramp_test = std::move(test);
    return out;
}

// A shadow (a pole, a chimney) whose core lets through 20 % of the light
// crosses the three substrings of a module one after the other at
// 1000 W/m2 and 25 degC: each substring darkens over 0.5 s, stays in the
// core for 0.5 s and clears over 0.5 s, the next one starting 1 s later.
NamedProfile passing_shadow() {
    constexpr double kCore = 0.2, kEdge_s = 0.5, kCoreHold_s = 0.5, kLead_s = 0.5, kNextAfter_s = 1.0;
    constexpr int kSubstrings = 3;
    const double duration = kLead_s + (kSubstrings - 1) * kNextAfter_s + 2 * kEdge_s + kCoreHold_s + kLead_s;
    // Breakpoints wherever any substring's fraction changes slope.
    std::vector<double> times{0.0, duration};
    for (int k = 0; k < kSubstrings; ++k) {
        const double t0 = kLead_s + k * kNextAfter_s;
        for (double t : {t0, t0 + kEdge_s, t0 + kEdge_s + kCoreHold_s, t0 + 2 * kEdge_s + kCoreHold_s})
            times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    auto fraction = [&](int k, double t) {
        const double t0 = kLead_s + k * kNextAfter_s;
        if (t <= t0 || t >= t0 + 2 * kEdge_s + kCoreHold_s) return 1.0;
        if (t < t0 + kEdge_s) return 1.0 - (1.0 - kCore) * (t - t0) / kEdge_s;
        if (t <= t0 + kEdge_s + kCoreHold_s) return kCore;
        return kCore + (1.0 - kCore) * (t - t0 - kEdge_s - kCoreHold_s) / kEdge_s;
    };
    std::vector<Profile::Breakpoint> points;
    for (double t : times) {
        Conditions c{1000.0, 25.0};
        for (int k = 0; k < kSubstrings; ++k) c.shading[static_cast<std::size_t>(k)] = fraction(k, t);
        points.push_back({t, c});
    }
    NamedProfile out;
    char buf[128];
    std::snprintf(buf, sizeof buf, "passing shadow (20 %% core) across 3 substrings, 1000 W/m2, %.1f s", duration);
    out.description = buf;
    out.profile = Profile(std::move(points), duration);
    return out;
}

// A weather file's or table's profile, described in words: its rows and
// span, where the cell temperature comes from, and its shading.
NamedProfile from_weather(WeatherFile file, const std::string& what, const WeatherFileOptions& weather) {
    std::string details = fmt::format(", {} rows, {:.1f} s", file.rows, file.profile.duration_s());
    if (file.has_ambient_temperature) {
        details += fmt::format(
            ", cells by the Faiman model from the ambient temperature (U0 {:.4g} W/m2K, U1 {:.4g} "
            "W s/m3K: {}; {})",
            weather.thermal.u0_w_m2_k, weather.thermal.u1_w_s_m3_k, weather.thermal_source,
            file.has_wind_speed ? "wind from the file" : "no wind column: 1 m/s, the NOCT wind");
    } else if (!file.has_cell_temperature) {
        details += fmt::format(", cells at {:g} °C", weather.default_cell_temperature_c);
    }
    NamedProfile out;
    out.description = what + details;
    if (file.shading_columns > 0) {
        out.description += ", shading of " + std::to_string(file.shading_columns) + " substring(s)";
    }
    out.profile = std::move(file.profile);
    out.shading_columns = file.shading_columns;
    out.temperature_from_file = file.has_cell_temperature || file.has_ambient_temperature;
    return out;
}

}  // namespace

NamedProfile profile_from_option(std::string_view value, const WeatherFileOptions& weather) {
    if (value == "ramps") return from_ramp_test(make_ramp_test(), "ramp test");
    if (value == "ramps-quick") return from_ramp_test(make_ramp_test(quick_ramp_settings()), "quick ramp test");
    if (value == "passing-shadow") return passing_shadow();

    const std::filesystem::path path = paths::path_of_text(value);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        throw WeatherFileError(
            std::string(value) +
            ": no such file; give 'ramps', 'ramps-quick', 'passing-shadow' or the path of a weather file (.csv)");
    }
    return from_weather(read_weather_file(path, weather), "weather file " + paths::text_of_path(path), weather);
}

NamedProfile profile_from_table(const WeatherTable& table, const std::string& name, const WeatherFileOptions& weather) {
    return from_weather(weather_from_table(table, name, weather), name, weather);
}

}  // namespace mppt::scenario
