#pragma once

#include <cmath>

#include "pv/diode_parameters.hpp"

namespace mppt::pv {

struct OperatingPoint {
    double v;
    double i;
    double p;
};

// The I-V curve of the whole array at fixed conditions. Cheap to build
// (a few logarithms): everything that depends only on the conditions is
// worked out once here, so the per-step current costs one exponential.
class IvCurve {
public:
    // The curve of an array without cells: no current at any voltage.
    IvCurve();
    explicit IvCurve(const DiodeParameters& parameters);

    // Exact current at voltage v from the explicit Lambert-W solution.
    double current(double v) const;

    // Exact current at voltage v, by Halley's iteration on the single-diode
    // equation from previous_current (typically the solution a moment ago).
    // The iteration stops once its last correction bounds the remaining
    // error below 1e-14 of the photocurrent; from a start within about
    // 1e-4 A of the answer (module scale) that takes one exponential. Any
    // start works: one that does not converge in a few passes falls back to
    // the explicit solution.
    double current(double v, double previous_current) const;

    double power(double v) const { return v * current(v); }
    double open_circuit_voltage() const { return voc_v_; }
    double short_circuit_current() const { return isc_a_; }

    // Golden-section search of P(V) on [0, Voc]; the power is exact to far
    // better than 1e-9 relative (the bracket ends at 1e-10 Voc where P is
    // flat to second order). Costs about fifty current evaluations.
    OperatingPoint maximum_power_point() const;

    const DiodeParameters& parameters() const { return p_; }

private:
    static constexpr int kMaxHalleyPasses = 8;

    DiodeParameters p_;
    double log_i0_;       // ln I0: exp(x + ln I0) cannot overflow where I0 exp(x) is finite
    double inv_a_;        // 1 / a
    double rs_over_a_;    // Rs / a
    double k_;            // 1 + Gsh Rs
    double iph_plus_i0_;  // Iph + I0
    double halley_stop_;  // a correction this small leaves an error below the tolerance
    double voc_v_;
    double isc_a_;
};

inline double IvCurve::current(double v, double i) const {
    // f(I) = Iph + I0 - I0 exp((V + I Rs) / a) - Gsh (V + I Rs) - I, concave and
    // decreasing in I; Halley's correction is 2 f f' / (2 f'^2 - f f'').
    for (int pass = 0; pass < kMaxHalleyPasses; ++pass) {
        const double vd = v + i * p_.series_resistance_ohm;
        const double diode = std::exp(vd * inv_a_ + log_i0_);
        const double f = iph_plus_i0_ - diode - p_.shunt_conductance_s * vd - i;
        const double d = diode * rs_over_a_;
        const double fp = -(k_ + d);
        const double fpp = -d * rs_over_a_;
        const double step = 2.0 * f * fp / (2.0 * fp * fp - f * fpp);
        i -= step;
        // A NaN or infinite step fails the test and runs into the fallback.
        if (std::abs(step) <= halley_stop_) return i;
    }
    return current(v);
}

}  // namespace mppt::pv
