#include "pv/string_curve.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pv/golden_section.hpp"

namespace mppt::pv {

namespace {

// Beyond this many n Vt of forward voltage across the substring the bypass
// diode's exp(-V / (n Vt)) is below 4e-18: its current is -Is to rounding.
constexpr double kBypassOffInNvt = 40.0;
// Deeper into reverse than this many n Vt the bypass diode would carry
// Is e^60, tens of megaamperes: no solution lies there, and exp stays finite.
constexpr double kDeepestReverseInNvt = 60.0;
constexpr int kMaxNewtonPasses = 40;
constexpr int kScanPointsPerSubstring = 40;

}  // namespace

StringCurve::StringCurve(std::vector<Group> groups, int strings_in_parallel, double bypass_saturation_current_a,
                         double bypass_n_vt_v)
    : groups_(std::move(groups)),
      parallel_(strings_in_parallel),
      is_(bypass_saturation_current_a),
      n_vt_(bypass_n_vt_v) {
    for (const Group& g : groups_) substrings_ += g.count;
    v_groups_.assign(groups_.size(), 0.0);
    dvg_dv_.assign(groups_.size(), 0.0);
    double voc = 0.0;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        v_groups_[g] = substring_voltage(g, 0.0);
        voc += groups_[g].count * v_groups_[g];
    }
    voc_v_ = std::max(0.0, voc);
    isc_a_ = current(0.0);
    find_peaks();
}

double StringCurve::group_current(std::size_t g, double vg) const {
    const double x = vg / n_vt_;
    const double bypass = x > kBypassOffInNvt ? -is_ : is_ * std::expm1(-x);
    return groups_[g].cells.current(vg) + bypass;
}

double StringCurve::substring_voltage(std::size_t g, double string_current) const {
    auto above = [&](double v) { return group_current(g, v) > string_current; };  // true left of the root
    double lo = -n_vt_, hi = std::max(groups_[g].cells.open_circuit_voltage(), n_vt_);
    for (int k = 0; k < 64 && !above(lo); ++k) lo *= 2.0;
    for (int k = 0; k < 64 && above(hi); ++k) hi *= 2.0;
    for (int pass = 0; pass < 2000; ++pass) {
        const double mid = 0.5 * (lo + hi);
        if (mid <= lo || mid >= hi) break;
        (above(mid) ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

double StringCurve::current_by_bisection(double v) const {
    // The substring voltages fall as the string current rises.
    auto string_voltage = [&](double i) {
        double sum = 0.0;
        for (std::size_t g = 0; g < groups_.size(); ++g) sum += groups_[g].count * substring_voltage(g, i);
        return sum;
    };
    double i_max = 0.0;
    for (const Group& g : groups_) i_max = std::max(i_max, g.cells.short_circuit_current());
    double lo = -1.0, hi = i_max + 1.0;  // string currents with V(lo) > v > V(hi)
    for (int k = 0; k < 64 && string_voltage(lo) <= v; ++k) lo *= 2.0;
    for (int k = 0; k < 64 && string_voltage(hi) >= v; ++k) hi *= 2.0;
    for (int pass = 0; pass < 2000; ++pass) {
        const double mid = 0.5 * (lo + hi);
        if (mid <= lo || mid >= hi) break;
        (string_voltage(mid) > v ? lo : hi) = mid;
    }
    return parallel_ * 0.5 * (lo + hi);
}

StringCurve::Solve StringCurve::solve(double v) const {
    const std::size_t n = groups_.size();
    const double reverse_floor_v = -kDeepestReverseInNvt * n_vt_;
    for (std::size_t g = 0; g < n; ++g) {
        v_groups_[g] = std::max(v_groups_[g] + (v - v_last_) * dvg_dv_[g], reverse_floor_v);
    }
    v_last_ = v;
    for (int pass = 0; pass < kMaxNewtonPasses; ++pass) {
        // Linearising every group's current about its voltage, h_g + s_g dV_g,
        // all equal to the new string current I, with sum n_g (V_g + dV_g) = v:
        //   I = (v - sum n_g V_g + sum n_g h_g / s_g) / sum (n_g / s_g).
        double sum_nv = 0.0, sum_n_over_s = 0.0, sum_nh_over_s = 0.0;
        double h[kMaxGroupsOnStack], s[kMaxGroupsOnStack], cells[kMaxGroupsOnStack];
        for (std::size_t g = 0; g < n; ++g) {
            const double vg = v_groups_[g];
            const double x = vg / n_vt_;
            const IvCurve::CurrentAndSlope c = groups_[g].cells.current_and_slope(vg);
            double hg = c.current_a, sg = c.slope_a_per_v;
            cells[g] = c.current_a;
            if (x > kBypassOffInNvt) {
                hg -= is_;
            } else {
                const double e = std::exp(-x);
                hg += is_ * (e - 1.0);
                sg -= is_ / n_vt_ * e;
            }
            sg = std::min(sg, -std::numeric_limits<double>::min());
            h[g] = hg;
            s[g] = sg;
            const double count = groups_[g].count;
            sum_nv += count * vg;
            sum_n_over_s += count / sg;
            sum_nh_over_s += count * hg / sg;
        }
        const double i = (v - sum_nv + sum_nh_over_s) / sum_n_over_s;
        double largest_step = 0.0;
        for (std::size_t g = 0; g < n; ++g) {
            const double limit = 0.25 * std::max(groups_[g].cells.open_circuit_voltage(), 4.0 * n_vt_);
            const double old_v = v_groups_[g];
            double new_v = std::max(old_v + std::clamp((i - h[g]) / s[g], -limit, limit), reverse_floor_v);
            // Far too deep into the bypass diode's conduction (carrying many
            // times what it must), Newton climbs back by one n Vt per pass
            // (the tangent of an exponential from its steep side); the
            // diode's own law gives at once the voltage at which it carries
            // what the cells leave of the string current.
            if (old_v < 0.0 && i - cells[g] > 0.0 && h[g] - cells[g] > 8.0 * (i - cells[g])) {
                new_v = std::max(new_v, -n_vt_ * std::log1p((i - cells[g]) / is_));
            }
            v_groups_[g] = new_v;
            largest_step = std::max(largest_step, std::abs(v_groups_[g] - old_v));
        }
        // Newton's error squares from pass to pass: a step this small leaves
        // an error far below the rounding of the current.
        if (largest_step <= 1e-7 * std::max(1.0, std::abs(v) / substrings_) && std::isfinite(i)) {
            // On the tangent, every group's current moves with the string's:
            // dV_g = dI / s_g and dI = dV / sum (n_g / s_g).
            for (std::size_t g = 0; g < n; ++g) dvg_dv_[g] = 1.0 / (s[g] * sum_n_over_s);
            return {parallel_ * i, parallel_ / sum_n_over_s};
        }
    }
    // Not converged (or not finite): the sure way, and a fresh start.
    const double i = current_by_bisection(v);
    for (std::size_t g = 0; g < n; ++g) {
        v_groups_[g] = substring_voltage(g, i / parallel_);
        dvg_dv_[g] = 0.0;
    }
    const double dv = slope_step_v(voc_v_);
    return {i, (current_by_bisection(v + dv) - i) / dv};
}

double StringCurve::current(double v) const { return solve(v).current_a; }

IvCurve::CurrentAndSlope StringCurve::current_and_slope(double v) const {
    const Solve s = solve(v);
    return {s.current_a, s.slope_a_per_v};
}

OperatingPoint StringCurve::maximum_power_point() const {
    OperatingPoint best{0.0, 0.0, 0.0};
    for (const PowerPeak& p : peaks_) {
        if (p.point.p > best.p) best = p.point;
    }
    return best;
}

const PowerPeak& StringCurve::peak_for(double v) const {
    for (const PowerPeak& p : peaks_) {
        if (v <= p.basin_hi_v) return p;
    }
    return peaks_.back();
}

void StringCurve::find_peaks() {
    peaks_.clear();
    if (!(voc_v_ > 0.0)) {
        peaks_.push_back({{0.0, 0.0, 0.0}, 0.0, 0.0});
        return;
    }
    const int n = std::max(200, kScanPointsPerSubstring * substrings_);
    std::vector<double> v(n + 1), p(n + 1);
    for (int k = 0; k <= n; ++k) {
        v[k] = voc_v_ * k / n;
        p[k] = power(v[k]);
    }
    // Differences below this are rounding, not a peak or a valley.
    const double flat = 1e-12 * *std::max_element(p.begin(), p.end());
    std::vector<int> maxima, minima;  // grid indices, alternating max, min, max, ...
    int k = 0;
    while (k < n) {
        // Climb to the top of this rise.
        while (k < n && p[k + 1] >= p[k] - flat) ++k;
        maxima.push_back(k);
        // Descend to the bottom of the next valley.
        int j = k;
        while (j < n && p[j + 1] <= p[j] + flat) ++j;
        if (j >= n) break;
        minima.push_back(j);
        k = j;
    }
    auto refine = [&](int idx, double sign) {
        const double lo = v[std::max(idx - 1, 0)], hi = v[std::min(idx + 1, n)];
        const Maximum m = maximize_unimodal([&](double x) { return sign * power(x); }, lo, hi, 1e-10 * voc_v_);
        return m.x;
    };
    std::vector<double> valleys;
    for (int idx : minima) valleys.push_back(refine(idx, -1.0));
    for (std::size_t m = 0; m < maxima.size(); ++m) {
        const double x = refine(maxima[m], 1.0);
        const double i = current(x);
        peaks_.push_back({{x, i, x * i}, m == 0 ? 0.0 : valleys[m - 1], m < valleys.size() ? valleys[m] : voc_v_});
    }
}

}  // namespace mppt::pv
