#pragma once

#include "pv/diode_parameters.hpp"

namespace mppt::pv {

// Open-circuit voltage of the single-diode equation: the root of
// Iph - I0 (exp(V / a) - 1) - V Gsh = 0 (the series resistance carries no
// current there). Exact to a few ulp; 0 when there is no photocurrent.
double open_circuit_voltage(const DiodeParameters& p);

// Terminal current at voltage v from the explicit Lambert-W solution of the
// single-diode equation, exact to a few ulp of the short-circuit current.
double explicit_current(const DiodeParameters& p, double v);

// Residual of the single-diode equation at (v, i), in amperes: zero on the
// curve. Independent of how the current was found, so tests judge solvers by it.
double single_diode_residual(const DiodeParameters& p, double v, double i);

}  // namespace mppt::pv
