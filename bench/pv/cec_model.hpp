#pragma once

// The six-parameter CEC model (A. P. Dobos, "An improved coefficient
// calculator for the California Energy Commission 6 parameter photovoltaic
// module model", J. Sol. Energy Eng. 134 (2012) 021011): the De Soto
// translation (De Soto, Klein, Beckman, Solar Energy 80 (2006) 78-88, see
// conditions_model.hpp) with the light current's temperature coefficient
// alpha_sc scaled by (1 - Adjust / 100). Adjust = 0 is the De Soto model.

#include <string>

#include "pv/conditions.hpp"
#include "pv/datasheet.hpp"
#include "pv/library_module.hpp"

namespace mppt::pv {

// dI_L/dT of the CEC model, A/K. Adjust = 0 gives alpha_isc itself, bit for bit.
inline double light_current_alpha_a_per_k(double alpha_isc_a_per_k, double adjust_percent) {
    return alpha_isc_a_per_k * (1.0 - adjust_percent / 100.0);
}

// The temperature step over which the power coefficient gamma is measured:
// the tangent at 25 degC by a central difference of +-kGammaHalfSpan_k.
inline constexpr double kGammaHalfSpan_k = 1.0;

// The model's temperature coefficient of the maximum power at 1000 W/m2 and
// 25 degC, %/K: (Pmp(25 + h) - Pmp(25 - h)) / (2 h Pmp(25)) * 100.
double power_temperature_coefficient_percent_per_k(const CecParameters& module, double alpha_isc_a_per_k);

// The six parameters of a module given by its datasheet, and how well they
// meet it.
struct ModuleFit {
    CecParameters parameters;
    // The five single-diode conditions met exactly (see extraction.hpp);
    // false for the closest physical fit.
    bool exact = true;
    double voc_coefficient_residual_v_per_k = 0.0;  // model minus datasheet
    // Model minus datasheet gamma, %/K; NaN when the datasheet gives none.
    double gamma_residual_percent_per_k = 0.0;
    // In words, for the run's header: what was fitted and what is off.
    std::string description() const;
};

// The five-parameter fit (extraction.hpp) and, when the datasheet gives
// gamma_pmp, Adjust chosen so that the model's gamma equals it, as the CEC
// coefficient calculator does: every Adjust gives its own five-parameter
// fit (the Voc coefficient is matched with the adjusted light current), and
// Adjust is found by bisection on the model's gamma over -100 % to +100 %
// (no temperature dependence of I_L to twice alpha_sc). Where gamma is out
// of that reach the nearer end is taken and the residual reported.
// Throws std::invalid_argument for a datasheet no module can have.
ModuleFit fit_module(const Datasheet& datasheet);

}  // namespace mppt::pv
