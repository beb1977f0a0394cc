#pragma once

#include <algorithm>
#include <cmath>

#include "plant/boost_parameters.hpp"
#include "plant/ripple_correction.hpp"
#include "plant/stage_substep.hpp"

namespace mppt::plant {

// The averaged boost stage, valid in continuous and discontinuous
// conduction; continuous conduction by state-space averaging (R. D.
// Middlebrook, S. Cuk, "A general unified approach to modelling
// switching-converter power stages", IEEE Power Electronics Specialists
// Conference 1976, 18-34). With V_o = V_bus + V_D (the bus seen through the diode's
// drop), T = 1/f_sw the switching period and d the duty cycle:
//     C dv/dt   = i_pv(v) - i_L
// continuous conduction (i_L >= i_b = d T v / (2 L), the current's valley
// stays above zero):
//     L di_L/dt = v - (R_L + d R_sw) i_L - (1 - d) V_o
// discontinuous conduction (i_L < i_b): the full-order averaged model of
// Sun, Mitchell, Greuel, Krein and Bass, "Averaged modeling of PWM converters
// operating in discontinuous conduction mode", IEEE Trans. Power Electron.
// 16(4), 2001, for the boost: the diode conducts for
//     d2 = 2 L i_L / (d T v) - d = i_L / i_b - d    (at least 0)
// of each period, the inductor carries no current for the rest, and
//     L di_L/dt = d v + d2 (v - V_o) - (R_L + R_sw d / (d + d2)) i_L.
// At i_L = i_b, d2 = 1 - d and both laws are the same: the model changes
// laws at the exact boundary, with no jump in di_L/dt. In steady state the
// discontinuous law gives the familiar triangle, i_L = d^2 T v V_o / (2 L
// (V_o - v)), which takes the voltage as constant over the period; with the
// default 10 uF it swings by 17-21 % of its mean at 10 kHz, and the
// switched stage settles 0.6 % (20 kHz) to 4 % (10 kHz) lower. So the
// boundary current is scaled by kappa (plant/ripple_correction.hpp), the
// ratio of the exact periodic period's mean current to the triangle's at
// the same voltage and duty: i_b = kappa d T v / (2 L), d2 = i_L / i_b - d,
// and the steady state becomes kappa times the triangle, the switched
// stage's cycle means. The laws still meet at the (scaled) boundary, where
// the exact period also stops being discontinuous. The resistive drops use
// the cycle's mean current (the ripple's share of R i^2 is left out).
//
// Each substep uses the law of the mode at its start (SubstepIntegrator).
// Accuracy sets the substep (max_substep_s in plant/stage_substep.hpp). The
// host's step only decides how often the duty cycle changes: a longer host
// step is cut into equal substeps.
class BoostStage {
public:
    explicit BoostStage(const BoostParameters& p) noexcept : p_(p), integrator_(p.capacitance_f), ripple_(p) {
        set_source(0.0, 1e-6);
    }

    const BoostParameters& parameters() const noexcept { return p_; }
    const BoostState& state() const noexcept { return s_; }

    // Sets the state; i_pv must be the array current at v.
    void reset(const BoostState& s) noexcept {
        s_ = s;
        integrator_.forget_slope();
    }

    // Describes the source's curve; call on every change of it. mpp_slope_s
    // is |dI/dV| at its maximum power point (S), slope_dv_v the voltage
    // difference for the slope at each substep (V), small against the curve's
    // features and large against the rounding of its current.
    void set_source(double mpp_slope_s, double slope_dv_v) noexcept {
        max_substep_ = max_substep_s(p_, mpp_slope_s);
        cached_dt_ = -1.0;
        integrator_.set_slope_dv(slope_dv_v);  // the same voltage has another slope on the new curve
    }
    // The same, and the array current brought onto the new curve at the
    // present voltage: what the conditions change, the current changes with
    // them, before anything reads it.
    template <class Source>
    void change_source(const Source& source, double mpp_slope_s, double slope_dv_v) {
        set_source(mpp_slope_s, slope_dv_v);
        s_.i_pv = source.current(s_.v, s_.i_pv);
    }
    double max_substep() const noexcept { return max_substep_; }

    // Number of equal substeps that a host step of dt is cut into.
    long substeps_for(double dt) const noexcept {
        if (dt != cached_dt_) {
            cached_n_ = plant::substeps_for(dt, max_substep_);
            cached_h_ = dt / static_cast<double>(cached_n_);
            cached_dt_ = dt;
        }
        return cached_n_;
    }

    // The boundary current at voltage v and duty d before kappa: d T v / (2 L).
    double triangle_boundary_a(double duty, double v) const noexcept { return duty * v * half_period_over_l_; }

    // The inductor's law at (v, i_L) for duty cycle d, with the boundary
    // current scaled by kappa (see the class comment).
    InductorLaw law(double duty, double v, double i_l, double kappa) const noexcept {
        const double vo = p_.bus_voltage_v + p_.diode_drop_v;
        const double boundary = kappa * triangle_boundary_a(duty, v);
        if (i_l >= boundary) {
            const double r = p_.inductor_resistance_ohm + duty * p_.switch_resistance_ohm;
            return {(v - r * i_l - (1.0 - duty) * vo) * inv_l_, inv_l_, -r * inv_l_};
        }
        // Here duty > 0 and v > 0, or the boundary would be zero.
        const double on_and_diode = std::max(duty, i_l / boundary);  // d + d2
        const double d2 = on_and_diode - duty;
        const double r = p_.inductor_resistance_ohm + p_.switch_resistance_ohm * duty / on_and_diode;
        const double rate = (duty * v + d2 * (v - vo) - r * i_l) * inv_l_;
        if (d2 > 0.0) return {rate, on_and_diode * vo / v * inv_l_, ((v - vo) / boundary - r) * inv_l_};
        return {rate, duty * inv_l_, -r * inv_l_};
    }

    // Advances the stage by dt at a fixed duty cycle. source.current(v, i0)
    // gives the array current at v, warm-started from a nearby current i0.
    // After each substep, observe(t_end, h, p_start, p_end) is called with
    // the array power at the substep's ends, for integrals at this resolution.
    template <class Source, class Observer>
    void advance(const Source& source, double duty, double t0, double dt, Observer&& observe) {
        const long n = substeps_for(dt);
        const double h = cached_h_;
        for (long k = 0; k < n; ++k) {
            const double p0 = s_.v * s_.i_pv;
            integrator_.step(source, law_now(duty), h, s_);
            observe(t0 + static_cast<double>(k + 1) * h, h, p0, s_.v * s_.i_pv);
        }
        substeps_ += n;
    }
    long long substeps_taken() const noexcept { return substeps_; }
    // How many of kappa's grid nodes were solved (see plant/ripple_correction.hpp).
    long long ripple_nodes_solved() const noexcept { return ripple_.nodes_solved(); }

private:
    // The law at the present state. Far above the boundary (kappa stays
    // below RippleCorrection::kHighest) the stage conducts continuously
    // whatever kappa is, and kappa is not needed.
    InductorLaw law_now(double duty) {
        const double v = s_.v, i_l = s_.i_l;
        if (i_l >= RippleCorrection::kHighest * triangle_boundary_a(duty, v)) [[likely]] {
            return law(duty, v, i_l, RippleCorrection::kHighest);
        }
        return law_near_boundary(duty);
    }
    // Kept out of line, so that the substep's loop stays as small as it was
    // without kappa: inlined, the lookup made the compiler call the
    // substep's solve instead of inlining it (10 % more instructions per step).
    [[gnu::noinline]] InductorLaw law_near_boundary(double duty) {
        return law(duty, s_.v, s_.i_l, ripple_.factor(s_.v, duty, integrator_.array_slope()));
    }

    BoostParameters p_;
    BoostState s_;
    SubstepIntegrator integrator_;
    RippleCorrection ripple_;
    double inv_l_ = 1.0 / p_.inductance_h;
    double half_period_over_l_ = 0.5 / (p_.switching_frequency_hz * p_.inductance_h);  // T / (2 L)
    double max_substep_ = 0.0;
    long long substeps_ = 0;
    mutable double cached_dt_ = -1.0;  // host step that cached_n_ and cached_h_ belong to
    mutable long cached_n_ = 1;
    mutable double cached_h_ = 0.0;
};

}  // namespace mppt::plant
