#pragma once

#include "pv/iv_curve.hpp"

namespace mppt::pv {

// The maximum power point of a curve, starting from a guess: the zero of
// dP/dV = I + V dI/dV (P is concave on [0, Voc], so there is exactly one),
// bracketed outwards from the guess and then closed in by safeguarded
// secant steps until the bracket is a few ulps of Voc wide. When the
// conditions move a little, as they do every millisecond of a ramp, the
// previous maximum is close and this takes about ten evaluations of the
// curve, against fifty for a golden-section search from scratch. Falls back
// to the curve's own golden-section search if anything looks wrong.
OperatingPoint maximum_power_point_near(const IvCurve& curve, double v_guess);

}  // namespace mppt::pv
