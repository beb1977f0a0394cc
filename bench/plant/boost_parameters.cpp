#include "plant/boost_parameters.hpp"

#include "plant/boost_ranges.hpp"

namespace mppt::plant {

std::string check(const BoostParameters& p) {
    std::string why;
    // Records the first value outside its range; true while all are valid.
    const auto valid = [&why](std::string_view where, const checks::ValidRange& range, double x) {
        if (why.empty()) why = checks::at(where, range.problem(x));
        return why.empty();
    };
    if (!valid("inductance_h", kInductanceRange, p.inductance_h) ||
        !valid("inductor_resistance_ohm", kInductorResistanceRange, p.inductor_resistance_ohm) ||
        !valid("capacitance_f", kCapacitanceRange, p.capacitance_f) ||
        !valid("bus_voltage_v", kBusVoltageRange, p.bus_voltage_v) ||
        !valid("switching_frequency_hz", kSwitchingFrequencyRange, p.switching_frequency_hz) ||
        !valid("diode_drop_v", kDiodeDropRange, p.diode_drop_v) ||
        !valid("switch_resistance_ohm", kSwitchResistanceRange, p.switch_resistance_ohm) ||
        !valid("duty_min", kDutyCycleRange, p.duty_min) || !valid("duty_max", kDutyCycleRange, p.duty_max)) {
        return why;
    }
    return checks::at("duty_min", duty_limits_problem(p.duty_min, p.duty_max));
}

std::string duty_limits_problem(double duty_min, double duty_max) {
    if (duty_min < duty_max) return {};
    return "the lower duty-cycle limit " + checks::number_text(duty_min) + " is not below the upper limit " +
           checks::number_text(duty_max) + ": it must be less than the upper limit";
}

}  // namespace mppt::plant
