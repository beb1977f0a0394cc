#pragma once

namespace mppt::pv {

// The weather the array sees at one instant.
struct Conditions {
    double irradiance_w_m2 = 1000.0;
    double cell_temperature_c = 25.0;

    friend bool operator==(const Conditions&, const Conditions&) = default;
};

}  // namespace mppt::scenario
