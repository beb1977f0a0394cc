#pragma once

#include <limits>

namespace mppt::pv {

// A module as its datasheet gives it, at standard test conditions.
struct Datasheet {
    double voc_v;              // open-circuit voltage
    double isc_a;              // short-circuit current
    double vmp_v;              // voltage at the maximum power point
    double imp_a;              // current at the maximum power point
    double alpha_isc_a_per_k;  // temperature coefficient of Isc
    double beta_voc_v_per_k;   // temperature coefficient of Voc (negative)
    int cells_in_series;
    // Temperature coefficient of the maximum power (negative), %/K; NaN when
    // the datasheet does not give it (the model then has Adjust = 0).
    double gamma_pmp_percent_per_k = std::numeric_limits<double>::quiet_NaN();
};

// A 200 W-class, 54-cell multicrystalline silicon module, widely used as the
// reference plant in maximum-power-point tracking studies.
const Datasheet& default_module();

// Throws std::invalid_argument naming the first value that cannot belong to
// a silicon module, and what to check.
void validate(const Datasheet& module);

}  // namespace mppt::pv
