#include "pv/iv_curve.hpp"

#include <cmath>
#include <limits>

#include "pv/golden_section.hpp"
#include "pv/single_diode.hpp"

namespace mppt::pv {
namespace {

// Target error of the warm-started current, relative to Iph + I0.
constexpr double kWarmTolerance = 1e-14;

}  // namespace

IvCurve::IvCurve() : IvCurve(DiodeParameters{0.0, 0.0, 1.0, 0.0, 0.0}) {}

IvCurve::IvCurve(const DiodeParameters& parameters) : p_(parameters) {
    const double a = p_.modified_ideality_v;
    const double rs = p_.series_resistance_ohm;
    log_i0_ = std::log(p_.saturation_current_a);
    inv_a_ = 1.0 / a;
    rs_over_a_ = rs / a;
    k_ = 1.0 + p_.shunt_conductance_s * rs;
    iph_plus_i0_ = p_.photocurrent_a + p_.saturation_current_a;
    // Halley's error after a correction s is C s^3 + O(s^4) with
    // |C| = |f''^2 / (4 f'^2) - f''' / (6 f')| <= (Rs / a)^2 / 12 for this f.
    // The stop keeps C s^3 below the tolerance with a factor 8 to spare.
    if (rs_over_a_ > 0.0) {
        const double tolerance = kWarmTolerance * iph_plus_i0_;
        halley_stop_ = 0.5 * std::cbrt(12.0 * tolerance) / std::cbrt(rs_over_a_ * rs_over_a_);
    } else {
        halley_stop_ = std::numeric_limits<double>::infinity();  // f is linear in I: exact in one pass
    }
    voc_v_ = pv::open_circuit_voltage(p_);
    isc_a_ = current(0.0);
}

double IvCurve::current(double v) const { return explicit_current(p_, v); }

OperatingPoint IvCurve::maximum_power_point() const {
    if (!(voc_v_ > 0.0)) return {0.0, 0.0, 0.0};
    // P = V I(V) is concave on [0, Voc] (I is concave and decreasing), so
    // unimodal: golden section cannot be led astray.
    const Maximum m = maximize_unimodal([this](double v) { return power(v); }, 0.0, voc_v_, 1e-10 * voc_v_);
    const double i = current(m.x);
    return {m.x, i, m.x * i};
}

}  // namespace mppt::pv
