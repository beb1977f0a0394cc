#pragma once

#include <algorithm>
#include <cmath>

#include "pv/diode_parameters.hpp"
#include "pv/omega_table.hpp"

namespace mppt::pv {

struct OperatingPoint {
    double v;
    double i;
    double p;
};

// The voltage difference for a finite-difference slope of a curve whose
// open-circuit voltage is v_oc_v: a millionth of its span (of a volt at
// least), small against the curve's features and large against the rounding
// of its current. Every slope the bench takes of an array's curve uses it.
inline double slope_step_v(double v_oc_v) { return 1e-6 * std::max(v_oc_v, 1.0); }

// |dI/dV| at v (S) by the forward difference over dv_v, for any curve with a
// current(v) (an IvCurve or a StringCurve): the slope at the maximum power
// point that sets the plant's substep.
template <class Curve>
double forward_slope_s(const Curve& curve, double v, double dv_v) {
    return std::abs(curve.current(v) - curve.current(v + dv_v)) / dv_v;
}

// The I-V curve of the whole array at fixed conditions. Cheap to build
// (a few logarithms): everything that depends only on the conditions is
// worked out once here, so that the current at a voltage costs a few
// multiplications.
//
// The current is the explicit solution of the single-diode equation,
//   I(V) = (Iph + I0 - Gsh V) / k - (a / Rs) W(exp(L0 + V / (k a))),
// k = 1 + Gsh Rs, with W(exp(.)) read from the shared OmegaTable. It is as
// exact as the explicit form itself allows (the rounding of the exponent L
// sets the limit, a few 1e-15 of Iph + I0), for any voltage, with no
// iteration.
class IvCurve {
public:
    // The curve of an array without cells: no current at any voltage.
    IvCurve();
    explicit IvCurve(const DiodeParameters& parameters);

    // Exact current at voltage v.
    double current(double v) const;

    // The same, for callers that step along the curve: previous_current
    // (typically the solution a moment ago) starts Halley's iteration on
    // the single-diode equation where the explicit form leaves the table,
    // far past open circuit or in deep reverse bias. Any start works.
    double current(double v, double previous_current) const;

    // dI/dV at voltage v (A/V, never positive), exact like the current:
    // the conductance that implicit integrators of a power stage need.
    double slope(double v) const;
    // Both at once, for the price of one table look-up.
    struct CurrentAndSlope {
        double current_a;
        double slope_a_per_v;
    };
    CurrentAndSlope current_and_slope(double v) const;

    double power(double v) const { return v * current(v); }
    double open_circuit_voltage() const { return voc_v_; }
    double short_circuit_current() const { return isc_a_; }

    // Golden-section search of P(V) on [0, Voc]; the power is exact to far
    // better than 1e-9 relative (the bracket ends at 1e-10 Voc where P is
    // flat to second order). Costs about fifty current evaluations.
    OperatingPoint maximum_power_point() const;

    const DiodeParameters& parameters() const { return p_; }

private:
    bool in_table(double t) const { return std::abs(t) < OmegaTable::kHalfPatches; }  // false for NaN
    double current_outside_table(double v) const;
    double slope_at(double v, double i) const;  // from the implicit equation, anywhere
    double halley_current(double v, double i) const;
    double find_open_circuit_voltage() const;

    DiodeParameters p_;
    const OmegaTable* omega_;
    // Explicit form: I = c0 - c1 V - kappa Omega(t / 16), t = t0 + t_per_v V.
    double c0_, c1_, kappa_, t0_, t_per_v_;
    double voc_v_;
    double isc_a_;
};

inline double IvCurve::current(double v) const {
    const double t = t0_ + t_per_v_ * v;
    if (in_table(t)) return c0_ - c1_ * v - kappa_ * omega_->at(t);
    return current_outside_table(v);
}

inline IvCurve::CurrentAndSlope IvCurve::current_and_slope(double v) const {
    const double t = t0_ + t_per_v_ * v;
    if (in_table(t)) {
        const double omega = omega_->at(t);
        // d Omega / dL = Omega / (1 + Omega) and dL/dV = t_per_v / 16.
        const double d_omega = omega / (1.0 + omega) * (t_per_v_ * (1.0 / OmegaTable::kPatchesPerUnit));
        return {c0_ - c1_ * v - kappa_ * omega, -c1_ - kappa_ * d_omega};
    }
    const double i = current_outside_table(v);
    return {i, slope_at(v, i)};
}

inline double IvCurve::slope(double v) const { return current_and_slope(v).slope_a_per_v; }

inline double IvCurve::current(double v, double previous_current) const {
    const double t = t0_ + t_per_v_ * v;
    if (in_table(t)) return c0_ - c1_ * v - kappa_ * omega_->at(t);
    return halley_current(v, previous_current);
}

}  // namespace mppt::pv
