#include "pv/mpp_search.hpp"

#include <algorithm>
#include <cmath>

namespace mppt::pv {

namespace {

// dP/dV at v: positive below the maximum, negative above.
double power_slope(const pv::IvCurve& curve, double v) {
    const pv::IvCurve::CurrentAndSlope cs = curve.current_and_slope(v);
    return cs.current_a + v * cs.slope_a_per_v;
}

}  // namespace

pv::OperatingPoint maximum_power_point_near(const pv::IvCurve& curve, double v_guess) {
    const double voc = curve.open_circuit_voltage();
    if (!(voc > 0.0) || !std::isfinite(v_guess)) return curve.maximum_power_point();

    // Bracket [lo, hi] with dP/dV(lo) > 0 >= dP/dV(hi), stepping out from the guess.
    double v = std::clamp(v_guess, 0.0, voc);
    double g = power_slope(curve, v);
    double lo = 0.0, hi = voc, g_lo = 0.0, g_hi = 0.0;
    double step = 1e-4 * voc;
    bool have_lo = false, have_hi = false;
    for (int k = 0; k < 60 && !(have_lo && have_hi); ++k) {
        if (g > 0.0) {
            lo = v, g_lo = g, have_lo = true;
            if (!have_hi) {
                v = std::min(v + step, voc);
                if (v == voc) {  // dP/dV < 0 at open circuit: I = 0 there and dI/dV < 0
                    hi = voc, g_hi = power_slope(curve, voc), have_hi = true;
                    break;
                }
            }
        } else {
            hi = v, g_hi = g, have_hi = true;
            if (!have_lo) {
                v = std::max(v - step, 0.0);
                if (v == 0.0) {  // dP/dV = I > 0 at short circuit
                    lo = 0.0, g_lo = power_slope(curve, 0.0), have_lo = true;
                    break;
                }
            }
        }
        if (!(have_lo && have_hi)) g = power_slope(curve, v);
        step *= 4.0;
    }
    if (!(have_lo && have_hi) || !(g_lo > 0.0) || g_hi > 0.0) return curve.maximum_power_point();

    // Regula falsi in the Illinois form: an end that stays twice has its
    // slope halved, so both ends close in (superlinearly) on the zero.
    const double tolerance = 1e-10 * voc;  // as the golden-section search
    int kept = 0;                          // +1 for each step in a row that kept lo, -1 for hi
    for (int k = 0; k < 100 && hi - lo > tolerance; ++k) {
        double x = lo + (hi - lo) * (g_lo / (g_lo - g_hi));
        if (!(x > lo && x < hi)) x = 0.5 * (lo + hi);
        const double gx = power_slope(curve, x);
        if (gx == 0.0) {
            lo = hi = x;
            break;
        }
        if (gx > 0.0) {
            lo = x, g_lo = gx;
            kept = kept < 0 ? kept - 1 : -1;
            if (kept <= -2) g_hi *= 0.5;
        } else {
            hi = x, g_hi = gx;
            kept = kept > 0 ? kept + 1 : 1;
            if (kept >= 2) g_lo *= 0.5;
        }
    }
    // The better of the bracket's ends.
    const double i_lo = curve.current(lo), i_hi = curve.current(hi);
    return lo * i_lo > hi * i_hi ? pv::OperatingPoint{lo, i_lo, lo * i_lo} : pv::OperatingPoint{hi, i_hi, hi * i_hi};
}

}  // namespace mppt::pv
