#pragma once

#include "pv/datasheet.hpp"
#include "pv/diode_parameters.hpp"

namespace mppt::pv {

// The temperature step over which the datasheet's Voc coefficient is matched:
// from 25 degC to 50 degC, the range where modules work and where the
// coefficient is measured, rather than a tangent at the reference point.
inline constexpr double kVocCoefficientSpan_k = 25.0;

// How the Voc coefficient is matched: over the span above, or as the
// tangent at 25 degC (a central difference of +-kVocTangentHalfSpan_k), as
// the CEC coefficient calculator does.
enum class VocCoefficientMatch { secant, tangent };
inline constexpr double kVocTangentHalfSpan_k = 1.0;

// Single-diode parameters of one module at standard test conditions, from
// its datasheet, solving the five conditions of the five-parameter model
// (De Soto, Klein, Beckman, Solar Energy 80 (2006) 78-88, which matches the
// Voc coefficient through its temperature translation the same way)
// exactly: the curve passes through (0, Isc), (Voc, 0) and (Vmp, Imp); the
// power has zero slope at (Vmp, Imp); and the open-circuit voltage at
// 25 degC + kVocCoefficientSpan_k is Voc + beta * kVocCoefficientSpan_k.
//
// For a given ideality a and series resistance Rs the three points are
// linear in (Iph, I0, Gsh); the zero power slope then fixes Rs for each a
// (one bracketed root), and the Voc coefficient fixes a (another bracketed
// root). Both roots are found by bisection to the last bit, which cannot
// miss or diverge the way a five-dimensional Newton iteration can.
//
// Throws std::invalid_argument with the offending value and what to check
// when the datasheet is inconsistent or no physical parameter set fits it.
DiodeParameters extract_parameters(const Datasheet& module);

}  // namespace mppt::pv

namespace mppt::pv {

// A fit that always gives a physical model when one exists near the datasheet.
struct Extraction {
    DiodeParameters parameters;
    // False when the five conditions have no solution with positive
    // resistances: the fit then keeps the three points and the zero power
    // slope exact, holds the shunt at its physical bound (Gsh = 0, Rsh
    // infinite) or the ideality at its bound, and leaves a residual in the
    // Voc temperature coefficient.
    bool exact = true;
    // Model minus datasheet Voc coefficient over the matching span, V/K.
    double voc_coefficient_residual_v_per_k = 0.0;
};

// As extract_parameters, with the light current's temperature coefficient
// scaled by (1 - adjust_percent / 100) as in the CEC model, and the closest
// physical fit instead of a refusal where the exact fit needs a negative
// shunt resistance or an ideality outside the searched range. Throws
// std::invalid_argument only for datasheets no module can have.
Extraction extract_closest(const Datasheet& module, double adjust_percent, VocCoefficientMatch match);

}  // namespace mppt::pv
