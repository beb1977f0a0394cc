#include "circuit/source_waveform.hpp"

#include <cmath>
#include <limits>
#include <numbers>

namespace mppt::circuit {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

double parameter(const Waveform& w, std::size_t k) { return k < w.parameters.size() ? w.parameters[k] : 0.0; }

// A corner counts as passed when t is within a few units of rounding of it,
// so that a step that ends on a corner does not stop again just before it.
bool passed(double corner_s, double t_s) { return corner_s <= t_s + 4.0 * std::numeric_limits<double>::epsilon() * (1.0 + std::abs(t_s)); }

struct PulseShape {
    double v1, v2, td, tr, tf, pw, per;
};

PulseShape pulse_of(const Waveform& w) {
    PulseShape p{parameter(w, 0), parameter(w, 1), parameter(w, 2), parameter(w, 3),
                 parameter(w, 4), parameter(w, 5), parameter(w, 6)};
    // No period (0): a single pulse. A period shorter than the pulse cuts
    // it: each period starts again from v1, as SPICE's pulse does.
    if (!(p.per > 0.0)) p.per = kInfinity;
    return p;
}

// The index of the period that holds t (counting from td), with t inside
// a period taken as the one after a corner it is on.
double period_index(const PulseShape& p, double t_s) {
    if (!std::isfinite(p.per)) return 0.0;
    double k = std::floor((t_s - p.td) / p.per);
    if (passed(p.td + (k + 1.0) * p.per, t_s)) k += 1.0;
    return k;
}

WaveformPiece pulse_at(const PulseShape& p, double t_s) {
    if (t_s < p.td && !passed(p.td, t_s)) return {p.v1, 0.0};
    const double k = period_index(p, t_s);
    const double start = p.td + k * (std::isfinite(p.per) ? p.per : 0.0);
    const double rise_end = start + p.tr, top_end = rise_end + p.pw, fall_end = top_end + p.tf;
    if (!passed(rise_end, t_s)) {
        const double slope = (p.v2 - p.v1) / p.tr;
        return {p.v1 + slope * (t_s - start), slope};
    }
    if (!passed(top_end, t_s)) return {p.v2, 0.0};
    if (!passed(fall_end, t_s)) {
        const double slope = (p.v1 - p.v2) / p.tf;
        return {p.v2 + slope * (t_s - top_end), slope};
    }
    return {p.v1, 0.0};
}

double pulse_next_corner(const PulseShape& p, double t_s) {
    if (t_s < p.td && !passed(p.td, t_s)) return p.td;
    const double k = period_index(p, t_s);
    const double period = std::isfinite(p.per) ? p.per : 0.0;
    for (double kk : {k, k + 1.0}) {
        const double start = p.td + kk * period;
        for (double corner : {start, start + p.tr, start + p.tr + p.pw, start + p.tr + p.pw + p.tf}) {
            if (corner >= start + p.per) break;  // cut by the next period's start
            if (!passed(corner, t_s)) return corner;
        }
        if (!std::isfinite(p.per)) break;
    }
    return kInfinity;
}

WaveformPiece pwl_at(const Waveform& w, double t_s) {
    const std::vector<double>& q = w.parameters;
    const std::size_t n = q.size() / 2;
    if (n == 0) return {0.0, 0.0};
    if (t_s < q[0] && !passed(q[0], t_s)) return {q[1], 0.0};
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const double t0 = q[2 * k], v0 = q[2 * k + 1], t1 = q[2 * k + 2], v1 = q[2 * k + 3];
        if (!passed(t1, t_s)) {
            const double slope = t1 > t0 ? (v1 - v0) / (t1 - t0) : 0.0;
            return {v0 + slope * (t_s - t0), slope};
        }
    }
    return {q[2 * n - 1], 0.0};
}

double pwl_next_corner(const Waveform& w, double t_s) {
    for (std::size_t k = 0; 2 * k < w.parameters.size(); ++k) {
        if (!passed(w.parameters[2 * k], t_s)) return w.parameters[2 * k];
    }
    return kInfinity;
}

// vo + va e^(-theta (t - td)) sin(2 pi f (t - td) + phase), vo before td.
WaveformPiece sin_at(const Waveform& w, double t_s) {
    const double vo = parameter(w, 0), va = parameter(w, 1), f = parameter(w, 2), td = parameter(w, 3),
                 theta = parameter(w, 4), phase = parameter(w, 5) * std::numbers::pi / 180.0;
    if (t_s < td) return {vo + va * std::sin(phase), 0.0};
    const double omega = 2.0 * std::numbers::pi * f;
    const double tt = t_s - td;
    // The tangent at the middle of the piece that holds t, extended to t.
    const double piece = f > 0.0 ? 1.0 / (f * kSinePiecesPerPeriod) : kInfinity;
    double mid = tt;
    if (std::isfinite(piece)) {
        double k = std::floor(tt / piece);
        if (passed((k + 1.0) * piece, tt)) k += 1.0;
        mid = (k + 0.5) * piece;
    }
    const double decay = std::exp(-theta * mid);
    const double value = vo + va * decay * std::sin(omega * mid + phase);
    const double slope = va * decay * (omega * std::cos(omega * mid + phase) - theta * std::sin(omega * mid + phase));
    return {value + slope * (tt - mid), slope};
}

double sin_next_corner(const Waveform& w, double t_s) {
    const double f = parameter(w, 2), td = parameter(w, 3);
    if (t_s < td && !passed(td, t_s)) return td;
    if (!(f > 0.0)) return kInfinity;
    const double piece = 1.0 / (f * kSinePiecesPerPeriod);
    double k = std::floor((t_s - td) / piece) + 1.0;
    while (passed(td + k * piece, t_s)) k += 1.0;
    return td + k * piece;
}

}  // namespace

WaveformPiece waveform_at(const Waveform& w, double t_s, double external) {
    switch (w.kind) {
        case Waveform::Kind::dc:
            return {parameter(w, 0), 0.0};
        case Waveform::Kind::external:
            return {external, 0.0};
        case Waveform::Kind::pulse:
            return pulse_at(pulse_of(w), t_s);
        case Waveform::Kind::pwl:
            return pwl_at(w, t_s);
        case Waveform::Kind::sin:
            return sin_at(w, t_s);
    }
    return {};
}

double next_corner_s(const Waveform& w, double t_s) {
    switch (w.kind) {
        case Waveform::Kind::pulse:
            return pulse_next_corner(pulse_of(w), t_s);
        case Waveform::Kind::pwl:
            return pwl_next_corner(w, t_s);
        case Waveform::Kind::sin:
            return sin_next_corner(w, t_s);
        case Waveform::Kind::dc:
        case Waveform::Kind::external:
            break;
    }
    return kInfinity;
}

}  // namespace mppt::circuit
