#pragma once

#include <algorithm>
#include <cmath>

#include "plant/boost_parameters.hpp"

namespace mppt::plant {

// The longest substep of either stage model, s. Accuracy sets it: no longer
// than 0.2/omega0 of the LC resonance (a phase error of about
// (omega0 h)^3/12, 7e-4 rad, per substep; the rule neither damps nor
// amplifies an undamped oscillation), and, where the array's |dI/dV| at its
// maximum power point is known (mpp_slope_s > 0), no longer than C/g there,
// the capacitor's time constant where the stage spends its time.
inline constexpr double kResonancePhasePerSubstep = 0.2;
inline constexpr double kArrayTimeConstantsPerSubstep = 1.0;
inline double max_substep_s(const BoostParameters& p, double mpp_slope_s) noexcept {
    double h = kResonancePhasePerSubstep * std::sqrt(p.inductance_h * p.capacitance_f);
    if (mpp_slope_s > 0.0) h = std::min(h, kArrayTimeConstantsPerSubstep * p.capacitance_f / mpp_slope_s);
    return h;
}

// The number of equal substeps of at most max_substep_s that a host step of
// dt_s is cut into: at least one, and no extra one for a host step that is a
// whole number of substeps up to rounding.
inline long substeps_for(double dt_s, double max_substep_s) noexcept {
    const double n = std::ceil(dt_s / max_substep_s * (1.0 - 1e-12));
    return n < 1.0 ? 1 : static_cast<long>(n);
}

// The converter's two energy stores plus the array current that goes with
// the capacitor voltage (the array is a static curve: its current follows
// its voltage without delay).
struct BoostState {
    double v = 0.0;     // array and input-capacitor voltage, V
    double i_l = 0.0;   // inductor current, A
    double i_pv = 0.0;  // array current at v, A
};

// What the inductor does over one substep: di_L/dt at the substep's start
// and its partial derivatives, the inductor's row of the Jacobian. Each
// stage model (averaged in either conduction mode, switched in each
// topology) is one such law; the capacitor's row is always
//     C dv/dt = i_pv(v) - i_L.
struct InductorLaw {
    double rate_a_per_s;  // di_L/dt, A/s
    double d_dv;          // d(rate)/dv, A/(V s)
    double d_di;          // d(rate)/di_L, 1/s
};

// One substep of the stage: the linearly implicit trapezoidal rule (a
// one-stage Rosenbrock method with gamma = 1/2, second order, A-stable;
// E. Hairer, G. Wanner, Solving Ordinary Differential Equations II, 2nd ed.,
// Springer 1996, sec. IV.7),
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
//
// A diode on the output side keeps i_L >= 0, and the array's bypass diodes,
// taken as ideal, keep v >= 0: when the inductor draws more than the array
// gives and the capacitor is empty, the difference flows through them.
class SubstepIntegrator {
public:
    static constexpr double kStiffnessMissedPerStep = 0.25;  // in h/2 g / C
    static constexpr int kMaxStiffRetries = 3;

    explicit SubstepIntegrator(double capacitance_f) noexcept : inv_c_(1.0 / capacitance_f) {}

    // The voltage difference for the array's slope (V), small against the
    // curve's features and large against the rounding of its current.
    void set_slope_dv(double slope_dv_v) noexcept {
        slope_dv_ = slope_dv_v;
        forget_slope();
    }
    // Call when the source's curve or the state changed under the integrator.
    void forget_slope() noexcept { slope_ = -1.0; }
    // The array's -dI/dV where the stage is (a substep's secant; until the
    // next substep after forget_slope, the last one known).
    double array_slope() const noexcept { return slope_ >= 0.0 ? slope_ : lagged_slope_; }

    // Advances s by h under the inductor's law.
    template <class Source>
    void step(const Source& source, const InductorLaw& law, double h, BoostState& s) {
        if (!(slope_ >= 0.0)) slope_ = lagged_slope_ = forward_slope(source, s);
        const double v0 = s.v, il0 = s.i_l, ipv0 = s.i_pv;
        const double a = 0.5 * h;
        const double hc = h * inv_c_, ac = a * inv_c_;
        // (1 - a J) [dv, di] = [fv, fi] with J = [[-g/C, -1/C], [d_dv, d_di]];
        // only m11 depends on the array's slope.
        const double m12 = ac, m21 = -a * law.d_dv, m22 = 1.0 - a * law.d_di;
        const double m12m21 = m12 * m21;
        const double fv = hc * (ipv0 - il0);
        const double fi = h * law.rate_a_per_s;
        // One substep from (v0, il0) with the array's slope taken as g.
        auto substep = [&](double g, BoostState& end) {
            const double m11 = 1.0 + ac * g;
            const double inv_det = 1.0 / (m11 * m22 - m12m21);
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
                di = h * (law.rate_a_per_s - 0.5 * v0 * law.d_dv) / m22;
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
        s = end;
        lagged_slope_ = slope_;
        slope_ = secant;
    }

private:
    template <class Source>
    double forward_slope(const Source& source, const BoostState& s) const {
        return std::max(0.0, (s.i_pv - source.current(s.v + slope_dv_, s.i_pv)) / slope_dv_);
    }

    double inv_c_;
    double slope_dv_ = 1e-6;
    double slope_ = -1.0;        // the array's -dI/dV; negative until known
    double lagged_slope_ = 0.0;  // slope_ as it was one substep earlier
};

}  // namespace mppt::plant
