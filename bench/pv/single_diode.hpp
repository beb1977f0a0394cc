#pragma once

// The single-diode equation of a photovoltaic cell, module or array,
//   I = Iph - I0 (exp((V + I Rs) / a) - 1) - (V + I Rs) Gsh,
// and its explicit solution for the current through the Lambert W function:
//   A. Jain, A. Kapoor, "Exact analytical solutions of the parameters of real
//   solar cells using Lambert W-function", Solar Energy Materials & Solar
//   Cells 81 (2004) 269-277, eq. (2) for I(V); here with the shunt as a
//   conductance and I0 folded into the constant term (ExplicitSolution).
#include <cmath>

#include "pv/diode_parameters.hpp"

namespace mppt::pv {

// The constants of the explicit solution, the one place they are worked out
// (explicit_current and IvCurve both start from them). With k = 1 + Gsh Rs and
// c(V) = (Iph + I0 - Gsh V) / k the equation reads I = c - (I0 / k) exp((V + I Rs) / a);
// y = c - I then solves (y Rs / a) exp(y Rs / a) = theta with
//   ln theta = ln(I0 Rs / (k a)) + (V + c Rs) / a
//            = ln(I0 Rs / (k a)) + (Iph + I0) Rs / (k a) + V / (k a),
// so that I = c - (a / Rs) W(theta). Without series resistance the log term
// is -inf and the current is explicit without W.
struct ExplicitSolution {
    explicit ExplicitSolution(const DiodeParameters& p)
        : iph_plus_i0_a(p.photocurrent_a + p.saturation_current_a),
          k(1.0 + p.shunt_conductance_s * p.series_resistance_ohm),
          ka_v(k * p.modified_ideality_v),
          log_theta_factor(std::log(p.saturation_current_a * p.series_resistance_ohm / ka_v)) {}

    double iph_plus_i0_a;     // Iph + I0, A
    double k;                 // 1 + Gsh Rs, dimensionless
    double ka_v;              // k a, V
    double log_theta_factor;  // ln(I0 Rs / (k a)), the part of ln theta free of V and I
};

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
