#include "circuit/diode_fit.hpp"

#include <cmath>
#include <stdexcept>

namespace mppt::circuit {

double diode_forward_voltage(const DiodeModel& m, double i_a) {
    return m.n * kThermalVoltage_v * std::log1p(i_a / m.is_a) + m.rs_ohm * i_a;
}

DiodeLine fit_diode(const DiodeModel& m, double i_low_a, double i_high_a) {
    if (!(m.is_a > 0.0) || !(m.n > 0.0) || !(i_high_a > i_low_a) || !(i_low_a > 0.0)) {
        throw std::invalid_argument("diode model " + m.name + ": is and n must be positive");
    }
    const double v_low = diode_forward_voltage(m, i_low_a), v_high = diode_forward_voltage(m, i_high_a);
    const double slope = (v_high - v_low) / (i_high_a - i_low_a);
    // The tangent point: dv/di = n Vt / (Is + i) + Rs = slope.
    const double nvt = m.n * kThermalVoltage_v;
    double i_touch = nvt / (slope - m.rs_ohm) - m.is_a;
    if (!(i_touch > i_low_a && i_touch < i_high_a)) i_touch = 0.5 * (i_low_a + i_high_a);
    const double chord_at_touch = v_low + slope * (i_touch - i_low_a);
    const double gap = diode_forward_voltage(m, i_touch) - chord_at_touch;  // >= 0: the law is concave
    DiodeLine line;
    line.r_on_ohm = slope;
    line.v_on_v = v_low - slope * i_low_a + 0.5 * gap;
    line.i_low_a = i_low_a;
    line.i_high_a = i_high_a;
    line.worst_error_v = 0.5 * gap;
    return line;
}

}  // namespace mppt::circuit
