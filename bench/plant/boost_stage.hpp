#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "plant/boost_parameters.hpp"
#include "plant/ripple_average.hpp"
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
// The array's current is the mean over the capacitor voltage's ripple
// within the period, not the current at the mean voltage: by the Gauss rule
// of the ripple (plant/ripple_average.hpp) in the mode of the substep's
// start, three points on the curve. Near open circuit the ripple spans a
// good part of the curve's knee, and the mean of i_pv(v(t)) falls well
// below i_pv(mean v) (4 % at 1000 W/m2, d 0.3, 15 kHz, 100 uH); where the
// curve is straight across the ripple the two agree.
//
// Each substep uses the law of the mode at its start (SubstepIntegrator).
// Accuracy sets the substep (max_substep_s in plant/stage_substep.hpp). The
// host's step only decides how often the duty cycle changes: a longer host
// step is cut into equal substeps.
class BoostStage {
public:
    explicit BoostStage(const BoostParameters& p) noexcept
        : p_(p), integrator_(p.capacitance_f), ripple_(p), average_(p) {
        set_source(0.0, 1e-6);
    }

    const BoostParameters& parameters() const noexcept { return p_; }
    const BoostState& state() const noexcept { return s_; }

    // Sets the state; i_pv must be the array current at v.
    void reset(const BoostState& s) noexcept {
        s_ = s;
        forget_correction();
        integrator_.forget_slope();
    }

    // Describes the source's curve; call on every change of it. mpp_slope_s
    // is |dI/dV| at its maximum power point (S), slope_dv_v the voltage
    // difference for the slope at each substep (V), small against the curve's
    // features and large against the rounding of its current.
    void set_source(double mpp_slope_s, double slope_dv_v) noexcept {
        max_substep_ = max_substep_s(p_, mpp_slope_s);
        cached_dt_ = -1.0;
        forget_correction();
        integrator_.set_slope_dv(slope_dv_v);  // the same voltage has another slope on the new curve
    }
    // The same, and the array current brought onto the new curve at the
    // present voltage: what the conditions change, the current changes with
    // them, before anything reads it.
    template <class Source>
    void change_source(const Source& source, double mpp_slope_s, double slope_dv_v) {
        set_source(mpp_slope_s, slope_dv_v);
        refresh_correction(source, duty_);
        s_.i_pv = Corrected<Source>{source, held_}.current(s_.v, s_.i_pv);
    }
    double max_substep() const noexcept { return max_substep_; }

    // The array's current averaged over the capacitor voltage's ripple:
    // the current at the mean voltage plus the ripple's correction, the mean
    // over the ripple's Gauss rule minus the current at its centre. The
    // correction is held from where it was last worked out (the rule and
    // four points on the curve), extrapolated along the voltage by its
    // change between the last two, and worked out again every
    // kRefreshSubsteps substeps (so that a stage that holds still has it
    // exact), when the conduction mode changes, when the duty or the slope
    // have moved by kRefreshCells of the rule's grid cells, and when the
    // voltage has moved by more than kRefreshKnee of the curve's knee or
    // kRefreshSpread of the ripple's spread sigma (or of kRefreshBus of the
    // bus voltage, for a ripple too small to matter); for the voltage alone
    // (within kRefreshCells of a cell) the rule is kept. The correction changes
    // with the curve's curvature over the knee's width (about n k T / q per
    // cell in series where the curve bends, taken as g sigma^2 / (2
    // |correction|), which it is for a parabola), and the held line is
    // within (moved / knee)^2 / 2 of it: 1 % of the correction.
    static constexpr double kRefreshSpread = 0.25;
    static constexpr double kRefreshKnee = 0.15;
    static constexpr double kRefreshBus = 0.002;
    static constexpr double kRefreshCells = 0.25;
    static constexpr int kRefreshSubsteps = 64;
    struct HeldCorrection {
        double at_v = 0.0;       // where it was worked out, V
        double delta_a = 0.0;    // mean over the ripple minus the current at the mean, A
        double per_v = 0.0;      // its change with the voltage, A/V
        double reach_v = -1.0;   // how far from at_v it is held; negative: not worked out
        double duty_lo = 0.0, duty_hi = -1.0;  // the duties it is held for
        double slope_lo = 0.0, slope_hi = -1.0;  // the slopes, S
        bool continuous = true;  // the mode
        int substeps_left = 0;   // before it is worked out again
        RippleRule rule;         // the rule it was worked out with, and where that was made
        double rule_v = 0.0;
        bool rule_holds(double duty, double slope_s, bool mode) const noexcept {
            return duty >= duty_lo && duty <= duty_hi && slope_s >= slope_lo && slope_s <= slope_hi &&
                   mode == continuous;
        }
        bool holds(double v, double duty, double slope_s, bool mode) const noexcept {
            return std::abs(v - at_v) <= reach_v && rule_holds(duty, slope_s, mode);
        }
    };
    template <class Source>
    struct Corrected {
        const Source& source;
        const HeldCorrection& held;
        double current(double v, double warm_start_a) const {
            const double delta = held.delta_a + held.per_v * (v - held.at_v);
            return source.current(v, warm_start_a - delta) + delta;
        }
    };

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
        duty_ = duty;
        for (long k = 0; k < n; ++k) {
            const double p0 = s_.v * s_.i_pv;
            const InductorLaw now = law_now(duty);
            if (--held_.substeps_left < 0 || !held_.holds(s_.v, duty, ripple_slope(), continuous_)) [[unlikely]]
                refresh_correction(source, duty);
            integrator_.step(Corrected<Source>{source, held_}, now, h, s_);
            observe(t0 + static_cast<double>(k + 1) * h, h, p0, s_.v * s_.i_pv);
        }
        substeps_ += n;
    }
    long long substeps_taken() const noexcept { return substeps_; }
    // How many of kappa's grid nodes were solved (see plant/ripple_correction.hpp).
    long long ripple_nodes_solved() const noexcept { return ripple_.nodes_solved(); }
    // How many of the ripple's Gauss rules were solved (see plant/ripple_average.hpp).
    long long ripple_rules_solved() const noexcept { return average_.nodes_solved(); }

private:
    void forget_correction() noexcept {
        held_ = HeldCorrection{};
        ripple_slope_ = -1.0;
    }
    // Works the ripple's correction out at the present state, and the
    // array's slope across the ripple, -cov(u, i) / var(u) over the rule's
    // points (the least-squares line through the curve where the voltage
    // goes, which is what shapes the ripple).
    template <class Source>
    [[gnu::noinline]] void refresh_correction(const Source& source, double duty) {
        const double v = s_.v, slope = ripple_slope();
        HeldCorrection next;
        // The voltage alone moved (the countdown remakes the rule too).
        const bool keep_rule = held_.substeps_left >= 0 && held_.rule_holds(duty, slope, continuous_) &&
                               std::abs(v - held_.rule_v) <= kRefreshCells * rule_cell_v_;
        if (keep_rule) {
            next.rule = held_.rule;
            next.rule_v = held_.rule_v;
        } else {
            next.rule = average_.rule(v, duty, slope, continuous_);
            next.rule_v = v;
        }
        const RippleRule& rule = next.rule;
        const double w0 = rule.weight[0], w1 = rule.weight[1], w2 = rule.weight[2];
        const double u0 = rule.u_v[0], u1 = rule.u_v[1], u2 = rule.u_v[2];
        const double var = w0 * u0 * u0 + w1 * u1 * u1 + w2 * u2 * u2;
        next.at_v = v;
        next.substeps_left = kRefreshSubsteps;
        next.continuous = continuous_;
        next.duty_lo = keep_rule ? held_.duty_lo : duty - kRefreshCells * RippleAverage::kGridDuty;
        next.duty_hi = keep_rule ? held_.duty_hi : duty + kRefreshCells * RippleAverage::kGridDuty;

        if (var > 0.0) {
            const double warm = s_.i_pv - held_.delta_a;
            const double centre = source.current(v, warm);
            const double i0 = source.current(v + u0, warm), i1 = source.current(v + u1, warm),
                         i2 = source.current(v + u2, warm);
            next.delta_a = w0 * i0 + w1 * i1 + w2 * i2 - centre;
            ripple_slope_ = std::max(0.0, -(w0 * u0 * i0 + w1 * u1 * i1 + w2 * u2 * i2) / var);
            // Where the curve is level across the ripple (no slope to tell
            // the knee by), by the spread alone.
            const double sigma = std::sqrt(var);
            next.reach_v = std::max(kRefreshSpread * sigma, kRefreshBus * p_.bus_voltage_v);
            const double knee_times_delta = 0.5 * ripple_slope_ * var;  // knee width times |correction|
            if (knee_times_delta > 0.0 && kRefreshKnee * knee_times_delta < next.reach_v * std::abs(next.delta_a)) {
                next.reach_v = std::max(kRefreshKnee * knee_times_delta / std::abs(next.delta_a), 0.01 * sigma);
            }
            // The change along the voltage from the last one, where that
            // was worked out with the same rule far enough away to tell.
            const double moved = v - held_.at_v;
            next.per_v = held_.per_v;
            if (keep_rule && held_.reach_v > 0.0 && std::abs(moved) >= 0.5 * held_.reach_v) {
                next.per_v = (next.delta_a - held_.delta_a) / moved;
            }
        } else {
            next.reach_v = std::numeric_limits<double>::infinity();
        }
        // Around the slope the next substeps will ask with.
        if (keep_rule) {
            next.slope_lo = held_.slope_lo, next.slope_hi = held_.slope_hi;
        } else {
            const double cells = average_.cells_at_slope(ripple_slope());
            next.slope_lo = average_.slope_at_cells(std::max(0.0, cells - kRefreshCells));
            next.slope_hi = average_.slope_at_cells(cells + kRefreshCells);
        }
        held_ = next;
    }

    // The array's slope that shapes the ripple: across the last ripple where
    // there was one, else the integrator's.
    double ripple_slope() const noexcept { return ripple_slope_ >= 0.0 ? ripple_slope_ : integrator_.array_slope(); }

    // The law at the present state, and its mode in continuous_. Far above
    // the boundary (kappa stays below RippleCorrection::kHighest) the stage
    // conducts continuously whatever kappa is, and kappa is not needed.
    InductorLaw law_now(double duty) {
        const double v = s_.v, i_l = s_.i_l;
        if (i_l >= RippleCorrection::kHighest * triangle_boundary_a(duty, v)) [[likely]] {
            continuous_ = true;
            return law(duty, v, i_l, RippleCorrection::kHighest);
        }
        return law_near_boundary(duty);
    }
    // Kept out of line, so that the substep's loop stays as small as it was
    // without kappa: inlined, the lookup made the compiler call the
    // substep's solve instead of inlining it (10 % more instructions per step).
    [[gnu::noinline]] InductorLaw law_near_boundary(double duty) {
        const double kappa = ripple_.factor(s_.v, duty, ripple_slope());
        continuous_ = s_.i_l >= kappa * triangle_boundary_a(duty, s_.v);
        return law(duty, s_.v, s_.i_l, kappa);
    }

    BoostParameters p_;
    BoostState s_;
    SubstepIntegrator integrator_;
    RippleCorrection ripple_;
    RippleAverage average_;
    double duty_ = 0.0;       // the last advance's
    bool continuous_ = true;  // the mode of the last substep's start
    double ripple_slope_ = -1.0;  // S; negative until known
    HeldCorrection held_;
    double rule_cell_v_ = RippleAverage::kGridV * (p_.bus_voltage_v + p_.diode_drop_v);  // V
    double inv_l_ = 1.0 / p_.inductance_h;
    double half_period_over_l_ = 0.5 / (p_.switching_frequency_hz * p_.inductance_h);  // T / (2 L)
    double max_substep_ = 0.0;
    long long substeps_ = 0;
    mutable double cached_dt_ = -1.0;  // host step that cached_n_ and cached_h_ belong to
    mutable long cached_n_ = 1;
    mutable double cached_h_ = 0.0;
};

}  // namespace mppt::plant
