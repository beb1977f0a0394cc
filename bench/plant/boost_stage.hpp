#pragma once

#include <algorithm>
#include <cmath>

#include "plant/boost_parameters.hpp"

namespace mppt::plant {

// The converter's two energy stores plus the array current that goes with
// the capacitor voltage (the array is a static curve: its current follows
// its voltage without delay).
struct BoostState {
    double v = 0.0;     // array and input-capacitor voltage, V
    double i_l = 0.0;   // inductor current, A
    double i_pv = 0.0;  // array current at v, A
};

// The averaged boost stage
//     C dv/dt   = i_pv(v) - i_L
//     L di_L/dt = v - R_L i_L - (1 - d) V_bus
// with a diode on the output side: the inductor current never reverses (when
// it would, it stays at zero, the averaged picture of discontinuous
// conduction). The array's bypass diodes, taken as ideal, keep its voltage
// from going below zero: when the inductor draws more than the array gives
// and the capacitor is empty, the difference flows through them.
//
// Integration: the linearly implicit trapezoidal rule (a one-stage
// Rosenbrock method, second order, A-stable),
//     (1 - h/2 J) dx = h f(x),
// Near open circuit the array's conductance is large and the capacitor's
// time constant C/g only microseconds; an explicit method would need
// substeps that short, this one stays stable at any step. The array's slope
// g = -dI/dV in the Jacobian J is the secant through two points the stage
// passed one substep earlier (a forward difference where it has no such
// points yet): it differs from the tangent by O(h), which keeps the rule's
// second order, saves an evaluation of the array's current per substep and,
// being a substep old, keeps its divisions off the chain from one substep to
// the next.
// Accuracy then sets the substep: no longer than 0.2/omega0 of the LC
// resonance (a phase error of about (omega0 h)^3/12, 7e-4 rad, per substep;
// the rule neither damps nor amplifies an undamped oscillation), and no
// longer than C/g at the maximum power point, the capacitor's time constant
// where the stage spends its time. The host's step only decides how often
// the duty cycle changes: a longer host step is cut into equal substeps.
class BoostStage {
public:
    static constexpr double kResonancePhasePerStep = 0.2;
    static constexpr double kArrayTimeConstantsPerStep = 1.0;
    static constexpr double kStiffnessMissedPerStep = 0.25;  // in h/2 g / C
    static constexpr int kMaxStiffRetries = 3;

    explicit BoostStage(const BoostParameters& p) noexcept : p_(p) { set_source(0.0, 1e-6); }

    const BoostParameters& parameters() const noexcept { return p_; }
    const BoostState& state() const noexcept { return s_; }

    // Sets the state; i_pv must be the array current at v.
    void reset(const BoostState& s) noexcept {
        s_ = s;
        slope_ = -1.0;
    }

    // Describes the source's curve; call on every change of it. mpp_slope_s
    // is |dI/dV| at its maximum power point (S), slope_dv_v the voltage
    // difference for the slope at each substep (V), small against the curve's
    // features and large against the rounding of its current.
    void set_source(double mpp_slope_s, double slope_dv_v) noexcept {
        double h = kResonancePhasePerStep * std::sqrt(p_.inductance_h * p_.capacitance_f);
        if (mpp_slope_s > 0.0) h = std::min(h, kArrayTimeConstantsPerStep * p_.capacitance_f / mpp_slope_s);
        max_substep_ = h;
        cached_dt_ = -1.0;
        slope_dv_ = slope_dv_v;
        slope_ = -1.0;  // the same voltage has another slope on the new curve
    }
    double max_substep() const noexcept { return max_substep_; }

    // Number of equal substeps that a host step of dt is cut into.
    long substeps_for(double dt) const noexcept {
        if (dt != cached_dt_) {
            const double n = std::ceil(dt / max_substep_ * (1.0 - 1e-12));
            cached_n_ = n < 1.0 ? 1 : static_cast<long>(n);
            cached_h_ = dt / static_cast<double>(cached_n_);
            cached_dt_ = dt;
        }
        return cached_n_;
    }

    // Advances the stage by dt at a fixed duty cycle. source.current(v, i0)
    // gives the array current at v, warm-started from a nearby current i0.
    // After each substep, observe(t_end, h, p_start, p_end) is called with
    // the array power at the substep's ends, for integrals at this resolution.
    template <class Source, class Observer>
    void advance(const Source& source, double duty, double t0, double dt, Observer&& observe) {
        const long n = substeps_for(dt);
        const double h = cached_h_;
        const double a = 0.5 * h;
        const double r = p_.inductor_resistance_ohm;
        const double v_switch = (1.0 - duty) * p_.bus_voltage_v;
        const double hc = h * inv_c_, hl = h * inv_l_, ac = a * inv_c_;
        // (1 - a J) [dv, di] = [fv, fi] with J = [[-g/C, -1/C], [1/L, -R/L]];
        // only m11 depends on the array's slope.
        const double m12 = ac, m21 = -a * inv_l_, m22 = 1.0 + a * r * inv_l_;
        const double m12m21 = m12 * m21;
        if (!(slope_ >= 0.0)) slope_ = lagged_slope_ = forward_slope(source);
        for (long k = 0; k < n; ++k) {
            const double v0 = s_.v, il0 = s_.i_l, ipv0 = s_.i_pv;
            // One substep from (v0, il0) with the array's slope taken as g.
            auto substep = [&](double g, BoostState& end) {
                const double m11 = 1.0 + ac * g;
                const double inv_det = 1.0 / (m11 * m22 - m12m21);
                const double fv = hc * (ipv0 - il0);
                const double fi = hl * (v0 - r * il0 - v_switch);
                double dv = (fv * m22 - m12 * fi) * inv_det;
                double di = (m11 * fi - m21 * fv) * inv_det;
                const bool diode_blocks = il0 + di < 0.0;
                const bool bypass_conducts = v0 + dv < 0.0;
                if (diode_blocks && !bypass_conducts) {
                    // The inductor current ends at zero: the capacitor sees it fall
                    // from il0 to zero and the array alone thereafter.
                    di = -il0;
                    dv = hc * (ipv0 - 0.5 * il0) / m11;
                } else if (bypass_conducts && !diode_blocks) {
                    // The capacitor ends empty: the inductor sees its voltage fall to zero.
                    dv = -v0;
                    di = hl * (0.5 * v0 - r * il0 - v_switch) / m22;
                }
                end.v = std::max(0.0, v0 + dv);
                end.i_l = std::max(0.0, il0 + di);
                end.i_pv = source.current(end.v, ipv0);
            };
            // A substep that ran into much steeper ground than its slope
            // assumed (towards open circuit, where the slope grows
            // exponentially) is done again with the slope it met, so that the
            // stiffness it missed cannot make it overshoot. The test is
            // (secant - g) h/2 / C > limit, multiplied out to keep the division
            // off the path to the next substep.
            auto missed_stiffness = [&](double g, const BoostState& end) {
                const double moved = end.v - v0;
                const double excess = (ipv0 - end.i_pv) - g * moved;  // (secant - g) * moved
                return std::abs(moved) > slope_dv_ &&
                       excess * ac * (moved > 0.0 ? 1.0 : -1.0) > kStiffnessMissedPerStep * std::abs(moved);
            };
            auto secant_of = [&](double g, const BoostState& end) {
                const double moved = end.v - v0;
                return std::abs(moved) > slope_dv_ ? std::max(0.0, (ipv0 - end.i_pv) / moved) : g;
            };
            double g = lagged_slope_;
            BoostState end;
            substep(g, end);
            for (int retry = 0; retry < kMaxStiffRetries && missed_stiffness(g, end); ++retry) [[unlikely]] {
                g = secant_of(g, end);
                substep(g, end);
            }
            const double secant = secant_of(g, end);
            s_ = end;
            lagged_slope_ = slope_;
            slope_ = secant;
            observe(t0 + static_cast<double>(k + 1) * h, h, v0 * ipv0, s_.v * s_.i_pv);
        }
    }

private:
    BoostParameters p_;
    BoostState s_;
    template <class Source>
    double forward_slope(const Source& source) const {
        return std::max(0.0, (s_.i_pv - source.current(s_.v + slope_dv_, s_.i_pv)) / slope_dv_);
    }

    double inv_c_ = 1.0 / p_.capacitance_f;
    double inv_l_ = 1.0 / p_.inductance_h;
    double max_substep_ = 0.0;
    double slope_dv_ = 1e-6;
    double slope_ = -1.0;  // the array's -dI/dV; negative until known
    double lagged_slope_ = 0.0;  // slope_ as it was one substep earlier
    mutable double cached_dt_ = -1.0;  // host step that cached_n_ and cached_h_ belong to
    mutable long cached_n_ = 1;
    mutable double cached_h_ = 0.0;
};

}  // namespace mppt::plant
