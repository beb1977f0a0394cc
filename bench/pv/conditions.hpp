#pragma once

#include <algorithm>
#include <array>

namespace mppt::pv {

// Substrings along one series string that can be given their own shading;
// the ones beyond are in full sun.
inline constexpr int kMaxShadedSubstrings = 16;

// The substrings that can be given their own shading along a string of
// modules_in_series modules of substrings_per_module each: all of them, at
// most kMaxShadedSubstrings. Every check of a count of shading fractions
// (--shading, a weather file's columns, the array's conditions) is against this.
constexpr int shadable_substrings(int modules_in_series, int substrings_per_module) {
    return std::min(modules_in_series * substrings_per_module, kMaxShadedSubstrings);
}

// The weather the array sees at one instant.
struct Conditions {
    double irradiance_w_m2 = 1000.0;
    double cell_temperature_c = 25.0;
    // The fraction of the irradiance that reaches each substring along a
    // series string (the first module's substrings first; every parallel
    // string alike), 1 for full sun, 0 for dark.
    std::array<double, kMaxShadedSubstrings> shading = all_sunny();

    // True when any substring gets less (or more) than the others would.
    bool shaded() const {
        return std::any_of(shading.begin(), shading.end(), [](double f) { return f != 1.0; });
    }

    static constexpr std::array<double, kMaxShadedSubstrings> all_sunny() {
        std::array<double, kMaxShadedSubstrings> s{};
        s.fill(1.0);
        return s;
    }

    friend bool operator==(const Conditions&, const Conditions&) = default;
};

}  // namespace mppt::pv
