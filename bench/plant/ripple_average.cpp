#include "plant/ripple_average.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace mppt::plant {

RippleRule gauss_rule(const PeriodWaveform& samples, double scale_v) {
    double var = 0.0, total = 0.0;
    for (const WaveformSample& s : samples) var += s.weight * s.u_v * s.u_v, total += s.weight;
    const double floor = 1e-9 * scale_v;
    if (!(total > 0.0) || !(var / total > floor * floor)) return {};
    const double sigma = std::sqrt(var / total);
    // The recurrence p_{k+1} = (x - a_k) p_k - b_k p_{k-1} on x = u / sigma,
    // weights normalised to 1.
    double a[3] = {0.0, 0.0, 0.0}, b[3] = {1.0, 0.0, 0.0}, norm[3] = {1.0, 0.0, 0.0};
    auto sums = [&](int k) {  // a_k and <p_k^2> from a_0..a_{k-1}, b_1..b_{k-1}
        double n = 0.0, xn = 0.0;
        for (const WaveformSample& s : samples) {
            const double x = s.u_v / sigma;
            double prev = 0.0, p = 1.0;
            for (int m = 0; m < k; ++m) {
                const double next = (x - a[m]) * p - b[m] * prev;
                prev = p, p = next;
            }
            n += s.weight / total * p * p;
            xn += s.weight / total * x * p * p;
        }
        norm[k] = n;
        a[k] = xn / n;
    };
    sums(0);
    sums(1);
    b[1] = norm[1] / norm[0];
    sums(2);
    b[2] = norm[2] / norm[1];
    // A waveform on fewer than three voltages (none of ours) has no third node.
    const bool three = b[2] > 1e-12;
    const double e1 = std::sqrt(b[1]), e2 = three ? std::sqrt(b[2]) : 0.0;
    // Eigenvalues of the symmetric Jacobi matrix [[a0 e1 0] [e1 a1 e2] [0 e2 a2]]
    // (O. K. Smith, "Eigenvalues of a symmetric 3x3 matrix", Comm. ACM 4 (1961) 168).
    std::array<double, 3> lambda{};
    if (three) {
        const double q = (a[0] + a[1] + a[2]) / 3.0;
        const double d0 = a[0] - q, d1 = a[1] - q, d2 = a[2] - q;
        const double pp = std::sqrt((d0 * d0 + d1 * d1 + d2 * d2 + 2.0 * (e1 * e1 + e2 * e2)) / 6.0);
        const double det = d0 * (d1 * d2 - e2 * e2) - e1 * (e1 * d2);
        const double r = std::clamp(det / (2.0 * pp * pp * pp), -1.0, 1.0);
        const double phi = std::acos(r) / 3.0;
        lambda[0] = q + 2.0 * pp * std::cos(phi);
        lambda[2] = q + 2.0 * pp * std::cos(phi + 2.0 * std::numbers::pi / 3.0);
        lambda[1] = 3.0 * q - lambda[0] - lambda[2];
    } else {
        const double mid = 0.5 * (a[0] + a[1]), half = std::sqrt(0.25 * (a[0] - a[1]) * (a[0] - a[1]) + b[1]);
        lambda = {mid + half, mid - half, 0.0};
    }
    RippleRule rule;
    for (int j = 0; j < (three ? 3 : 2); ++j) {
        // The orthonormal polynomials at the node; the weight is 1 / their sum of squares.
        const double p0 = 1.0, p1 = (lambda[j] - a[0]) / e1;
        const double p2 = three ? ((lambda[j] - a[1]) * p1 - e1 * p0) / e2 : 0.0;
        rule.u_v[j] = sigma * lambda[j];
        rule.weight[j] = 1.0 / (p0 * p0 + p1 * p1 + p2 * p2);
    }
    if (!three) rule.weight[2] = 0.0;
    return rule;
}

RippleAverage::RippleAverage(const BoostParameters& p) noexcept
    : p_(p),
      vo_(p.bus_voltage_v + p.diode_drop_v),
      per_grid_v_(1.0 / (kGridV * vo_)),
      per_c_over_t_(1.0 / (p.capacitance_f * p.switching_frequency_hz)),
      slices_(static_cast<std::size_t>(kCellsV + 1)) {}

RippleRule RippleAverage::interpolate(double x, double y, double w, int mode) {
    x = clamp_cell(x, kCellsV), y = clamp_cell(y, kCellsDuty), w = clamp_cell(w, kCellsSlope);
    const int iv = static_cast<int>(x), id = static_cast<int>(y), ig = static_cast<int>(w);
    const double fx = x - iv, fy = y - id, fz = w - ig;
    RippleRule r{{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) {
            for (int e = 0; e < 2; ++e) {
                const double c = (a ? fx : 1.0 - fx) * (b ? fy : 1.0 - fy) * (e ? fz : 1.0 - fz);
                const RippleRule& n = node(iv + a, id + b, ig + e, mode);
                for (int j = 0; j < 3; ++j) {
                    r.u_v[j] += c * n.u_v[j];
                    r.weight[j] += c * n.weight[j];
                }
            }
        }
    }
    const double unscale = 1.0 - w / kCellsSlope;  // 1 / (1 + z)
    for (double& u : r.u_v) u *= unscale;
    return r;
}

// A node on the grid's edges (no voltage) is taken a quarter cell inside,
// and the steepest (s = 1, an infinite slope) a quarter cell below, where
// u (1 + z) has all but reached its limit. Where the discontinuous period
// does not exist (at and past the boundary with continuous conduction,
// where the averaged stage passes on its way there) it is sought a little
// below the boundary, as kappa's nodes are; failing that, and for the
// continuous period at resonance, the other mode's rule or none.
void RippleAverage::solve_node(int iv, int id, int ig, int mode, Node& n) {
    ++solved_;
    const double v = iv == 0 ? 0.25 * kGridV * vo_ : iv * kGridV * vo_;
    const double duty = id * kGridDuty;
    const double s = std::min(static_cast<double>(ig), kCellsSlope - 0.25) / kCellsSlope;
    const double z = s / (1.0 - s);
    const double slope = z * p_.capacitance_f * p_.switching_frequency_hz;
    auto scaled = [&](const std::optional<PeriodWaveform>& w) -> std::optional<RippleRule> {
        if (!w) return std::nullopt;
        RippleRule r = gauss_rule(*w, vo_);
        for (double& u : r.u_v) u *= 1.0 + z;
        return r;
    };
    auto continuous = [&] { return scaled(continuous_period_waveform(p_, v, duty, slope)); };
    auto discontinuous = [&] {
        std::optional<RippleRule> r;
        const double inner_duty = std::clamp(duty, 0.25 * kGridDuty, 1.0 - 0.25 * kGridDuty);
        for (int retry = 0; !r && retry < 5; ++retry) {
            const double at =
                retry == 0 ? v : std::min(v, (1.0 - inner_duty) * vo_) * (1.0 - 0.02 * (1 << (retry - 1)));
            r = scaled(discontinuous_period_waveform(p_, at, inner_duty, slope));
        }
        return r;
    };
    std::optional<RippleRule> r = mode == 0 ? continuous() : discontinuous();
    if (!r) r = mode == 0 ? discontinuous() : continuous();
    n.by_mode[mode] = r.value_or(RippleRule{});
    n.solved[mode] = true;
}

}  // namespace mppt::plant
