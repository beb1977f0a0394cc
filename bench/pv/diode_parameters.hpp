#pragma once

namespace mppt::pv {

// The five numbers of the single-diode equation
//   I = Iph - I0 (exp((V + I Rs) / a) - 1) - (V + I Rs) Gsh
// for a module or a whole array at one set of conditions. The shunt is held
// as a conductance so that the dark array (no shunt current path modelled,
// Rsh infinite) is the ordinary value 0 instead of a division by zero.
struct DiodeParameters {
    double photocurrent_a;         // Iph
    double saturation_current_a;   // I0
    double modified_ideality_v;    // a = n Ns k T / q, cells in series included
    double series_resistance_ohm;  // Rs
    double shunt_conductance_s;    // Gsh = 1 / Rsh

    double shunt_resistance_ohm() const { return 1.0 / shunt_conductance_s; }
};

}  // namespace mppt::pv
