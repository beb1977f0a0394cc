#include "pv/single_diode.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pv/lambert_w.hpp"

namespace mppt::pv {

double open_circuit_voltage(const DiodeParameters& p) {
    const double iph = p.photocurrent_a;
    const double i0 = p.saturation_current_a;
    const double a = p.modified_ideality_v;
    const double g = p.shunt_conductance_s;
    if (!(iph > 0.0)) return 0.0;
    // The root of h(V) = V - a ln(1 + (Iph - g V) / I0), which rises through
    // it: h(0) < 0, and h > 0 from the shunt-free root a ln(1 + Iph / I0) on
    // when g > 0. Newton's iteration kept inside a shrinking bracket, so that
    // a negative shunt conductance (tried while fitting) cannot throw it out.
    // log1p keeps the dim, nearly dark cell exact, where Iph << I0.
    auto h = [&](double v) { return v - a * std::log1p((iph - g * v) / i0); };
    double lo = 0.0;
    double hi = a * std::log1p(iph / i0);
    if (g > 0.0) {
        hi = std::min(hi, (iph + i0) / g);  // h is +inf at the end of its domain
    } else {
        for (int grow = 0; grow < 64 && h(hi) <= 0.0; ++grow) hi *= 2.0;
    }
    double v = hi;
    for (int pass = 0; pass < 200; ++pass) {
        const double hv = h(v);
        if (hv == 0.0) return v;
        (hv < 0.0 ? lo : hi) = v;
        double next = v - hv / (1.0 + a * g / (iph + i0 - g * v));
        if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
        if (next == v || next <= lo || next >= hi) return v;
        v = next;
    }
    return v;
}

double explicit_current(const DiodeParameters& p, double v) {
    const double i0 = p.saturation_current_a;
    const double a = p.modified_ideality_v;
    const double rs = p.series_resistance_ohm;
    const double g = p.shunt_conductance_s;
    const ExplicitSolution e(p);  // the derivation is beside ExplicitSolution
    const double c = (e.iph_plus_i0_a - g * v) / e.k;
    if (rs == 0.0) return c - i0 / e.k * std::exp(v / a);
    const double log_theta = e.log_theta_factor + (v + c * rs) / a;
    return c - a / rs * lambert_w0_of_exp(log_theta);
}

double single_diode_residual(const DiodeParameters& p, double v, double i) {
    const double vd = v + i * p.series_resistance_ohm;
    return p.photocurrent_a - p.saturation_current_a * std::expm1(vd / p.modified_ideality_v) -
           vd * p.shunt_conductance_s - i;
}

}  // namespace mppt::pv
