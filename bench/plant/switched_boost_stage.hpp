#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "plant/boost_parameters.hpp"
#include "plant/stage_substep.hpp"

namespace mppt::plant {

// The boost stage as it switches. A trailing-edge modulator compares the duty
// cycle with a sawtooth carrier at f_sw that starts each period at t = k/f_sw:
// the switch is on while the carrier is below the duty (from k/f_sw to
// (k + d)/f_sw at a steady duty; a duty that changes within a period acts at
// once, as a comparator's output does). Three topologies, with
// V_o = V_bus + V_D:
//     switch on:                    L di_L/dt = v - (R_L + R_sw) i_L
//     switch off, diode conducting: L di_L/dt = v - R_L i_L - V_o
//     switch off, diode blocking:   i_L = 0 (while v <= V_o)
// and always C dv/dt = i_pv(v) - i_L. The switch's edges are located exactly
// (substeps end on them, whatever the host step), and so is the diode's
// turn-off: when the inductor current would cross zero within a substep, the
// substep is cut where its linear extrapolation reaches zero and the current
// set to zero there (an error of second order in the substep in the instant,
// far below the current's ripple). The diode turning back on (v rising past
// V_o, which needs an array above the bus) takes effect at the next substep.
//
// Between events the stage is integrated like the averaged one
// (SubstepIntegrator), with substeps no longer than the averaged model's
// limit; a host step is cut at every event in it, so at a 1 us host step and
// 20 kHz most host steps take one substep and about one in twenty-five two.
class SwitchedBoostStage {
public:
    explicit SwitchedBoostStage(const BoostParameters& p) noexcept
        : p_(p), integrator_(p.capacitance_f), frequency_(p.switching_frequency_hz), period_(1.0 / frequency_) {
        set_source(0.0, 1e-6);
    }

    const BoostParameters& parameters() const noexcept { return p_; }
    const BoostState& state() const noexcept { return s_; }

    void reset(const BoostState& s) noexcept {
        s_ = s;
        integrator_.forget_slope();
    }

    // As BoostStage::set_source and change_source.
    void set_source(double mpp_slope_s, double slope_dv_v) noexcept {
        max_substep_ = max_substep_s(p_, mpp_slope_s);
        integrator_.set_slope_dv(slope_dv_v);
    }
    template <class Source>
    void change_source(const Source& source, double mpp_slope_s, double slope_dv_v) {
        set_source(mpp_slope_s, slope_dv_v);
        s_.i_pv = source.current(s_.v, s_.i_pv);
    }
    double max_substep() const noexcept { return max_substep_; }

    // Whether the switch is on at time t for duty d, and the instant of its
    // next edge after t (infinity when there is none).
    struct SwitchPhase {
        bool on;
        double next_edge_s;
    };
    SwitchPhase switch_at(double t, double duty) const noexcept {
        if (duty >= 1.0) return {true, std::numeric_limits<double>::infinity()};
        double n = std::floor(t * frequency_);
        if (n * period_ > t) n -= 1.0;           // t * f rounded up across a period's start
        if ((n + 1.0) * period_ <= t) n += 1.0;  // or down
        const double off_at = (n + duty) * period_;
        if (duty > 0.0 && t < off_at) return {true, off_at};
        return {false, (n + 1.0) * period_};
    }

    // Advances the stage by dt at a fixed duty cycle, as BoostStage::advance;
    // observe is called after each substep.
    template <class Source, class Observer>
    void advance(const Source& source, double duty, double t0, double dt, Observer&& observe) {
        const double t_end = t0 + dt;
        const double vo = p_.bus_voltage_v + p_.diode_drop_v;
        const double r_on = p_.inductor_resistance_ohm + p_.switch_resistance_ohm;
        const double r_off = p_.inductor_resistance_ohm;
        double t = t0;
        while (t < t_end) {
            const SwitchPhase sw = switch_at(t, duty);
            double t_next = std::min({t_end, sw.next_edge_s, t + max_substep_});
            double h = t_next - t;
            bool diode_turns_off = false;
            InductorLaw law;
            if (sw.on) {
                law = {(s_.v - r_on * s_.i_l) * inv_l_, inv_l_, -r_on * inv_l_};
            } else if (s_.i_l > 0.0 || s_.v > vo) {
                law = {(s_.v - r_off * s_.i_l - vo) * inv_l_, inv_l_, -r_off * inv_l_};
                // The current falls at nearly constant slope: where it reaches zero.
                if (law.rate_a_per_s < 0.0 && s_.i_l + h * law.rate_a_per_s <= 0.0) {
                    h = std::min(h, s_.i_l / -law.rate_a_per_s);
                    t_next = t + h;
                    diode_turns_off = true;
                }
            } else {
                law = {0.0, 0.0, 0.0};
            }
            const double p0 = s_.v * s_.i_pv;
            if (h > 0.0) integrator_.step(source, law, h, s_);
            if (diode_turns_off) s_.i_l = 0.0;
            ++substeps_;
            observe(t_next, h, p0, s_.v * s_.i_pv);
            t = t_next;
        }
    }
    long long substeps_taken() const noexcept { return substeps_; }

private:
    BoostParameters p_;
    BoostState s_;
    SubstepIntegrator integrator_;
    double frequency_;
    double period_;
    double inv_l_ = 1.0 / p_.inductance_h;
    double max_substep_ = 0.0;
    long long substeps_ = 0;
};

}  // namespace mppt::plant
