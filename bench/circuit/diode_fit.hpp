#pragma once

#include "circuit/circuit.hpp"

namespace mppt::circuit {

// The thermal voltage kT/q at SPICE's nominal temperature, 27 degC, V.
inline constexpr double kThermalVoltage_v = 0.025852;

// The diode's forward law from its model card, v(i) = n Vt ln(1 + i/Is) + Rs i
// (SPICE's junction with its series resistance; W. Shockley, Bell Syst.
// Tech. J. 28 (1949) 435).
double diode_forward_voltage(const DiodeModel& model, double i_a);

// The diode's on-state as the engine takes it: a forward voltage in series
// with a resistance, v = v_on + r_on i, conducting while its current is
// positive; off, it is a resistance of kDiodeOffResistance_ohm (SPICE's gmin
// across the junction, 1e-9 S).
struct DiodeLine {
    double v_on_v = 0.0;
    double r_on_ohm = 0.0;
    double i_low_a = 0.0, i_high_a = 0.0;  // the current range of the fit
    double worst_error_v = 0.0;            // max |v_line - v_law| over the range
};
inline constexpr double kDiodeOffResistance_ohm = 1.0e9;

// The best straight line in the uniform sense over [i_low, i_high]: the law
// is concave in i, so the Chebyshev line is parallel to the chord, half way
// between it and the tangent of the same slope, and its error equioscillates
// (+e at both ends, -e at the tangent point; e = worst_error_v).
DiodeLine fit_diode(const DiodeModel& model, double i_low_a, double i_high_a);

}  // namespace mppt::circuit
