#include "plant/boost_parameters.hpp"

#include <cmath>

namespace mppt::plant {

namespace {
bool positive(double x) { return std::isfinite(x) && x > 0.0; }
}  // namespace

std::string check(const BoostParameters& p) {
    if (!positive(p.inductance_h)) return "the inductance must be a positive number of henries";
    if (!std::isfinite(p.inductor_resistance_ohm) || p.inductor_resistance_ohm < 0.0) {
        return "the inductor resistance must be zero or a positive number of ohms";
    }
    if (!positive(p.capacitance_f)) return "the input capacitance must be a positive number of farads";
    if (!positive(p.bus_voltage_v)) return "the bus voltage must be a positive number of volts";
    if (!std::isfinite(p.duty_min) || !std::isfinite(p.duty_max) || p.duty_min < 0.0 ||
        p.duty_max > 1.0 || p.duty_min >= p.duty_max) {
        return "the duty-cycle limits must satisfy 0 <= minimum < maximum <= 1";
    }
    return {};
}

}  // namespace mppt::plant
