#include "pv/iv_curve.hpp"

#include <cmath>
#include <limits>

#include "pv/golden_section.hpp"
#include "pv/single_diode.hpp"

namespace mppt::pv {
namespace {

// Target error of Halley's iteration, relative to Iph + I0.
constexpr double kHalleyTolerance = 1e-14;
constexpr int kMaxHalleyPasses = 50;

}  // namespace

IvCurve::IvCurve() : IvCurve(DiodeParameters{0.0, 0.0, 1.0, 0.0, 0.0}) {}

IvCurve::IvCurve(const DiodeParameters& parameters) : p_(parameters), omega_(&OmegaTable::instance()) {
    const double i0 = p_.saturation_current_a;
    const double a = p_.modified_ideality_v;
    const double rs = p_.series_resistance_ohm;
    const double g = p_.shunt_conductance_s;
    // The explicit solution I = c - (a / Rs) W(theta), with c and ln theta
    // linear in V (see ExplicitSolution in single_diode.hpp).
    const ExplicitSolution e(p_);
    c0_ = e.iph_plus_i0_a / e.k;
    c1_ = g / e.k;
    if (rs > 0.0 && i0 > 0.0) {
        const double scale = OmegaTable::kPatchesPerUnit;
        kappa_ = a / rs;
        t0_ = scale * (e.log_theta_factor + e.iph_plus_i0_a * rs / e.ka_v);
        t_per_v_ = scale / e.ka_v;
    } else {
        // No series resistance (or no diode): the current is explicit
        // without W; send every voltage to the exact path.
        kappa_ = 0.0;
        t0_ = std::numeric_limits<double>::infinity();
        t_per_v_ = 0.0;
    }
    voc_v_ = find_open_circuit_voltage();
    isc_a_ = current(0.0);
}

double IvCurve::find_open_circuit_voltage() const {
    if (!(p_.photocurrent_a > 0.0)) return 0.0;
    // In near darkness (Iph below I0) the explicit form carries Iph only in
    // the last bits of Iph + I0; the logarithmic form keeps it.
    if (kappa_ > 0.0 && p_.photocurrent_a >= p_.saturation_current_a) {
        // Start at the root without shunt, I = c0 - kappa W = 0: W = c0 / kappa,
        // so L = W + ln W and V = (L - L0) / lambda. The shunt only lowers the
        // current, so this lies right of the root; Newton's iteration on the
        // concave, decreasing I(V) then descends onto the root monotonically.
        const double w = c0_ / kappa_;
        const double scale = OmegaTable::kPatchesPerUnit;
        double v = (scale * (w + std::log(w)) - t0_) / t_per_v_;
        for (int pass = 0; pass < 50; ++pass) {
            const double t = t0_ + t_per_v_ * v;
            if (!in_table(t)) break;
            const double omega = omega_->at(t);
            const double i = c0_ - c1_ * v - kappa_ * omega;
            // dI/dV = -c1 - kappa W' dL/dV, with W' = W / (1 + W) in L.
            const double slope = -c1_ - kappa_ * omega / (1.0 + omega) * (t_per_v_ / scale);
            const double step = i / slope;
            const double next = v - step;
            if (!(next < v)) return v;  // no further descent: converged to rounding
            // The error after a step s is about s^2 |I''| / (2 |I'|) <= s^2 / (2 a):
            // below 1e-15 of Voc once s is below 1e-8 of it.
            if (step <= 1e-8 * next) return next;
            v = next;
        }
    }
    return pv::open_circuit_voltage(p_);
}

double IvCurve::current_outside_table(double v) const { return explicit_current(p_, v); }

double IvCurve::slope_at(double v, double i) const {
    // Differentiating the single-diode equation: dI/dV = -s / (1 + Rs s),
    // s = I0 / a exp((V + I Rs) / a) + Gsh, the diode's and shunt's conductance.
    const double a = p_.modified_ideality_v;
    const double rs = p_.series_resistance_ohm;
    const double s = std::exp((v + i * rs) / a + std::log(p_.saturation_current_a / a)) + p_.shunt_conductance_s;
    // Far into forward bias s overflows: the series resistance alone is left.
    if (std::isinf(s) && rs > 0.0) return -1.0 / rs;
    return -s / (1.0 + rs * s);
}

double IvCurve::halley_current(double v, double i) const {
    // f(I) = Iph + I0 - I0 exp((V + I Rs) / a) - Gsh (V + I Rs) - I, concave and
    // decreasing in I; Halley's correction is 2 f f' / (2 f'^2 - f f'').
    const double rs = p_.series_resistance_ohm;
    const double g = p_.shunt_conductance_s;
    const double inv_a = 1.0 / p_.modified_ideality_v;
    const double rs_over_a = rs * inv_a;
    const double log_i0 = std::log(p_.saturation_current_a);  // exp(x + ln I0) overflows later than I0 exp(x)
    const double iph_plus_i0 = p_.photocurrent_a + p_.saturation_current_a;
    const double k = 1.0 + g * rs;
    // Halley's error after a correction s is C s^3 + O(s^4) with
    // |C| = |f''^2 / (4 f'^2) - f''' / (6 f')| <= (Rs / a)^2 / 12 for this f.
    // The stop keeps C s^3 below the tolerance with a factor 8 to spare.
    // Without series resistance f is linear in I: exact in one pass.
    const double stop = rs_over_a > 0.0
                            ? 0.5 * std::cbrt(12.0 * kHalleyTolerance * iph_plus_i0 / (rs_over_a * rs_over_a))
                            : std::numeric_limits<double>::infinity();
    for (int pass = 0; pass < kMaxHalleyPasses; ++pass) {
        const double vd = v + i * rs;
        const double diode = std::exp(vd * inv_a + log_i0);
        const double f = iph_plus_i0 - diode - g * vd - i;
        const double d = diode * rs_over_a;
        const double fp = -(k + d);
        const double fpp = -d * rs_over_a;
        const double step = 2.0 * f * fp / (2.0 * fp * fp - f * fpp);
        i -= step;
        // A NaN or infinite step fails the test and runs into the fallback.
        if (std::abs(step) <= stop) return i;
    }
    return explicit_current(p_, v);
}

OperatingPoint IvCurve::maximum_power_point() const {
    if (!(voc_v_ > 0.0)) return {0.0, 0.0, 0.0};
    // P = V I(V) is concave on [0, Voc] (I is concave and decreasing), so
    // unimodal: golden section cannot be led astray.
    const Maximum m = maximize_unimodal([this](double v) { return power(v); }, 0.0, voc_v_, 1e-10 * voc_v_);
    const double i = current(m.x);
    return {m.x, i, m.x * i};
}

}  // namespace mppt::pv
