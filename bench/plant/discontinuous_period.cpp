#include "plant/discontinuous_period.hpp"

#include <cmath>

namespace mppt::plant {

namespace {

struct Vec2 {
    double u;  // capacitor voltage minus the mean, V
    double i;  // inductor current, A
};

// x' = A x + b for x = (u, i), with A's determinant positive (the
// capacitor and inductor always form an oscillator, at most overdamped).
struct LinearPhase {
    double a11, a12, a21, a22, b1, b2;

    struct End {
        Vec2 x;         // the state at t
        Vec2 integral;  // its integral from 0 to t
    };

    double det() const { return a11 * a22 - a12 * a21; }
    Vec2 solve(double r1, double r2) const {  // A^-1 r
        const double inv = 1.0 / det();
        return {(a22 * r1 - a12 * r2) * inv, (a11 * r2 - a21 * r1) * inv};
    }
    Vec2 rate(const Vec2& x) const { return {a11 * x.u + a12 * x.i + b1, a21 * x.u + a22 * x.i + b2}; }

    // x(t) = x* + exp(A t) (x0 - x*) with x* = -A^-1 b, and the 2x2
    // exponential exp(A t) = e^{mu t} (c I + s (A - mu I)) with mu = tr/2:
    // c = cos, s = sin/w for w^2 = det - mu^2 > 0 (ringing), cosh and sinh/w
    // when overdamped. The integral from A (x(t) - x0) = integral of x' - b t.
    End at(const Vec2& x0, double t) const {
        const Vec2 rest = solve(-b1, -b2);
        const double mu = 0.5 * (a11 + a22);
        const double q = det() - mu * mu;
        double c = 1.0, s = t;
        if (q > 0.0) {
            const double w = std::sqrt(q);
            c = std::cos(w * t);
            s = std::sin(w * t) / w;
        } else if (q < 0.0) {
            const double w = std::sqrt(-q);
            c = std::cosh(w * t);
            s = std::sinh(w * t) / w;
        }
        const double e = std::exp(mu * t);
        const Vec2 y{x0.u - rest.u, x0.i - rest.i};
        const Vec2 x{rest.u + e * ((c + s * (a11 - mu)) * y.u + s * a12 * y.i),
                     rest.i + e * (s * a21 * y.u + (c + s * (a22 - mu)) * y.i)};
        const Vec2 integral = solve(x.u - x0.u - b1 * t, x.i - x0.i - b2 * t);
        return {x, integral};
    }
};

// (e^z - 1) / z and (e^z - 1 - z) / z^2, accurate near z = 0.
double phi1(double z) { return std::abs(z) < 1e-8 ? 1.0 + 0.5 * z : std::expm1(z) / z; }
double phi2(double z) {
    if (std::abs(z) < 1e-3) return 0.5 + z * (1.0 / 6.0 + z / 24.0);
    return (std::expm1(z) - z) / (z * z);
}

// Four-point Gauss-Legendre rule on [0, 1]: exact for polynomials up to
// degree 7, and the waveform within one interval of a period is nearly a
// parabola (exponentials and sinusoids over a fraction of their time
// scale), so that its moments up to the fifth, all that is asked of it,
// come out within a few 1e-4.
constexpr std::size_t kGaussPoints = 4;
constexpr double kGaussNode[kGaussPoints] = {0.06943184420297371, 0.3300094782075719, 0.6699905217924281,
                                             0.9305681557970262};
constexpr double kGaussWeight[kGaussPoints] = {0.1739274225687269, 0.326072577431273, 0.326072577431273,
                                               0.1739274225687269};

// Samples u over one interval of length t_s from x0, weighted by their share of the period.
void sample_phase(const LinearPhase& phase, const Vec2& x0, double t_s, double period_s, PeriodWaveform& out) {
    for (std::size_t k = 0; k < kGaussPoints; ++k) {
        out.push_back({phase.at(x0, kGaussNode[k] * t_s).x.u, kGaussWeight[k] * t_s / period_s});
    }
}

struct PeriodEnd {
    double end_u;       // u at the period's end
    double integral_u;  // of u over the period, V s
    double t2_s;        // the diode's conduction time
};

class PeriodSolver {
public:
    PeriodSolver(const BoostParameters& p, double mean_v, double duty, double slope_s)
        : p_(p), mean_v_(mean_v), period_(1.0 / p.switching_frequency_hz), on_(duty * period_), slope_(slope_s) {}

    // The period from (u0, 0) with the array at I_s - g u; empty when the
    // diode still conducts at its end.
    std::optional<PeriodEnd> run(double u0, double source_a) const {
        const double c = p_.capacitance_f, l = p_.inductance_h;
        const double vo = p_.bus_voltage_v + p_.diode_drop_v;
        const double r_on = p_.inductor_resistance_ohm + p_.switch_resistance_ohm;
        const LinearPhase on{-slope_ / c, -1.0 / c, 1.0 / l, -r_on / l, source_a / c, mean_v_ / l};
        const LinearPhase diode{-slope_ / c,  -1.0 / c,          1.0 / l, -p_.inductor_resistance_ohm / l,
                                source_a / c, (mean_v_ - vo) / l};
        const LinearPhase::End after_on = on.at({u0, 0.0}, on_);
        const double diode_max = period_ - on_;
        const std::optional<double> t2 = diode_turn_off(diode, after_on.x, diode_max);
        if (!t2) return std::nullopt;
        const LinearPhase::End after_diode = diode.at(after_on.x, *t2);
        // Both off: C u' = I_s - g u, u from the diode's turn-off.
        const double t3 = diode_max - *t2;
        const double ua = after_diode.x.u;
        const double drift = (source_a - slope_ * ua) / c;  // u' at the interval's start
        const double z = -slope_ / c * t3;
        const double end_u = ua + drift * t3 * phi1(z);
        const double idle_integral = ua * t3 + drift * t3 * t3 * phi2(z);
        return PeriodEnd{end_u, after_on.integral.u + after_diode.integral.u + idle_integral, *t2};
    }

    // The voltage's excursion u over the period from (u0, 0), sampled at
    // each interval's Gauss-Legendre points; the period must be one that
    // run() completes.
    void sample(double u0, double source_a, PeriodWaveform& out) const {
        const double c = p_.capacitance_f, l = p_.inductance_h;
        const double vo = p_.bus_voltage_v + p_.diode_drop_v;
        const double r_on = p_.inductor_resistance_ohm + p_.switch_resistance_ohm;
        const LinearPhase on{-slope_ / c, -1.0 / c, 1.0 / l, -r_on / l, source_a / c, mean_v_ / l};
        const LinearPhase diode{-slope_ / c,  -1.0 / c,          1.0 / l, -p_.inductor_resistance_ohm / l,
                                source_a / c, (mean_v_ - vo) / l};
        const Vec2 start{u0, 0.0};
        sample_phase(on, start, on_, period_, out);
        const Vec2 after_on = on.at(start, on_).x;
        const double diode_max = period_ - on_;
        const double t2 = diode_turn_off(diode, after_on, diode_max).value_or(diode_max);
        sample_phase(diode, after_on, t2, period_, out);
        const double ua = diode.at(after_on, t2).x.u;
        const double drift = (source_a - slope_ * ua) / c;
        const double t3 = diode_max - t2;
        for (std::size_t k = 0; k < kGaussPoints; ++k) {
            const double t = kGaussNode[k] * t3;
            out.push_back({ua + drift * t * phi1(-slope_ / c * t), kGaussWeight[k] * t3 / period_});
        }
    }

private:
    // Where the inductor current first reaches zero after the switch opens,
    // within max_s; empty when it does not.
    static std::optional<double> diode_turn_off(const LinearPhase& diode, const Vec2& start, double max_s) {
        if (start.i <= 0.0) return 0.0;
        if (diode.at(start, max_s).x.i > 0.0) return std::nullopt;
        // The current falls nearly linearly: Newton from the line's zero,
        // kept within the bracket [lo, hi] where the current changes sign.
        double lo = 0.0, hi = max_s;
        const double falling = diode.rate(start).i;
        double t = falling < 0.0 ? std::min(hi, start.i / -falling) : 0.5 * hi;
        for (int it = 0; it < 50; ++it) {
            const Vec2 x = diode.at(start, t).x;
            (x.i > 0.0 ? lo : hi) = t;
            const double slope = diode.rate(x).i;
            if (slope < 0.0) {
                const double newton = t - x.i / slope;
                // A step this small is within the rounding of the current.
                if (std::abs(newton - t) <= 1e-13 * max_s) return newton;
                if (newton > lo && newton < hi) {
                    t = newton;
                    continue;
                }
            }
            t = 0.5 * (lo + hi);
        }
        return t;
    }

    const BoostParameters& p_;
    double mean_v_;
    double period_;
    double on_;
    double slope_;
};

}  // namespace

std::optional<PeriodicDiscontinuousPeriod> periodic_discontinuous_period(const BoostParameters& p, double mean_v,
                                                                         double duty, double slope_s) {
    const double vo = p.bus_voltage_v + p.diode_drop_v;
    if (!(duty > 0.0 && duty < 1.0 && mean_v > 0.0 && mean_v < vo)) return std::nullopt;
    const double period = 1.0 / p.switching_frequency_hz;
    const PeriodSolver solver(p, mean_v, duty, slope_s < 0.0 ? 0.0 : slope_s);
    // Newton on (u0, I_s) for a period that ends where it started and whose
    // mean voltage is mean_v; started from the textbook triangle, whose
    // voltage is constant over the period. The Jacobian by differences: the
    // residuals are smooth and nearly linear in both unknowns.
    double u0 = 0.0;
    double source = duty * duty * period * mean_v * vo / (2.0 * p.inductance_h * (vo - mean_v));
    const double du = 1e-7 * mean_v;
    for (int it = 0; it < 30; ++it) {
        const std::optional<PeriodEnd> base = solver.run(u0, source);
        if (!base) return std::nullopt;
        const double f1 = base->end_u - u0, f2 = base->integral_u / period;
        const double di = 1e-7 * source;
        const std::optional<PeriodEnd> by_u = solver.run(u0 + du, source);
        const std::optional<PeriodEnd> by_i = solver.run(u0, source + di);
        if (!by_u || !by_i) return std::nullopt;
        const double j11 = (by_u->end_u - u0 - du - f1) / du, j12 = (by_i->end_u - u0 - f1) / di;
        const double j21 = (by_u->integral_u / period - f2) / du, j22 = (by_i->integral_u / period - f2) / di;
        const double det = j11 * j22 - j12 * j21;
        if (!(std::abs(det) > 0.0)) return std::nullopt;
        const double step_u = (f1 * j22 - f2 * j12) / det, step_i = (j11 * f2 - j21 * f1) / det;
        u0 -= step_u;
        source -= step_i;
        if (!(source > 0.0)) return std::nullopt;
        if (std::abs(step_u) <= 1e-10 * mean_v && std::abs(step_i) <= 1e-10 * source) {
            return PeriodicDiscontinuousPeriod{source, u0, base->t2_s / period};
        }
    }
    return std::nullopt;
}

}  // namespace mppt::plant

namespace mppt::plant {

namespace {

// Shifts the samples to a mean of zero; empty when they are not numbers.
std::optional<PeriodWaveform> centred(PeriodWaveform w) {
    double mean = 0.0;
    for (const WaveformSample& s : w) mean += s.weight * s.u_v;
    if (!std::isfinite(mean)) return std::nullopt;
    for (WaveformSample& s : w) s.u_v -= mean;
    return w;
}

}  // namespace

std::optional<PeriodWaveform> discontinuous_period_waveform(const BoostParameters& p, double mean_v, double duty,
                                                            double slope_s) {
    const auto period = periodic_discontinuous_period(p, mean_v, duty, slope_s);
    if (!period) return std::nullopt;
    const PeriodSolver solver(p, mean_v, duty, slope_s < 0.0 ? 0.0 : slope_s);
    PeriodWaveform w;
    w.reserve(3 * kGaussPoints);
    solver.sample(period->start_offset_v, period->mean_current_a, w);
    return centred(std::move(w));
}

// In continuous conduction both the voltage and the current are periodic:
// the period is an affine map x(T) = M x(0) + c of the start (the two
// intervals' linear solutions one after the other), found from the start
// at zero and one unit along each axis, and its fixed point solves (1 - M)
// x = c. Its shape does not depend on the array's current at the mean,
// which only shifts the whole period (taken here as zero), nor, but for the
// switch's resistance times the mean current, on the inductor's.
std::optional<PeriodWaveform> continuous_period_waveform(const BoostParameters& p, double mean_v, double duty,
                                                         double slope_s) {
    if (!(duty >= 0.0 && duty <= 1.0 && mean_v >= 0.0)) return std::nullopt;
    const double c = p.capacitance_f, l = p.inductance_h, g = slope_s < 0.0 ? 0.0 : slope_s;
    const double vo = p.bus_voltage_v + p.diode_drop_v;
    const double period = 1.0 / p.switching_frequency_hz, on_s = duty * period, off_s = period - on_s;
    const double r_on = p.inductor_resistance_ohm + p.switch_resistance_ohm;
    const LinearPhase on{-g / c, -1.0 / c, 1.0 / l, -r_on / l, 0.0, mean_v / l};
    const LinearPhase off{-g / c, -1.0 / c, 1.0 / l, -p.inductor_resistance_ohm / l, 0.0, (mean_v - vo) / l};
    auto through = [&](const Vec2& x0) { return off.at(on.at(x0, on_s).x, off_s).x; };
    const Vec2 c0 = through({0.0, 0.0}), by_u = through({1.0, 0.0}), by_i = through({0.0, 1.0});
    const double m11 = by_u.u - c0.u, m21 = by_u.i - c0.i, m12 = by_i.u - c0.u, m22 = by_i.i - c0.i;
    const double a11 = 1.0 - m11, a12 = -m12, a21 = -m21, a22 = 1.0 - m22;
    const double det = a11 * a22 - a12 * a21;
    // Undamped and at a whole number of the resonance's periods: no periodic solution.
    if (!(std::abs(det) > 1e-12)) return std::nullopt;
    const Vec2 start{(a22 * c0.u - a12 * c0.i) / det, (a11 * c0.i - a21 * c0.u) / det};
    PeriodWaveform w;
    w.reserve(2 * kGaussPoints);
    sample_phase(on, start, on_s, period, w);
    sample_phase(off, on.at(start, on_s).x, off_s, period, w);
    return centred(std::move(w));
}

}  // namespace mppt::plant
