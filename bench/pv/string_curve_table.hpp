#pragma once

#include <cstddef>
#include <vector>

#include "pv/string_curve.hpp"

namespace mppt::pv {

// A shaded string's I(V) by table: cubic Hermite interpolation between
// nodes where the exact current and slope are known (StringCurve solves a
// Newton system per call; this is a lookup and a cubic). The table spans
// [0, kSpanOfVoc Voc] in kIntervals equal intervals and is built lazily: an
// interval's two nodes are solved the first time a voltage falls in it, so
// a run pays only for the intervals its operating point visits (a few per
// held curve, where building it all would cost 4,097 solves).
//
// Error bound: when an interval is built, the cubic is checked against the
// exact current at the interval's middle, where a cubic Hermite's error
// f''''(xi) h^4 / 384 peaks; an interval off by more than
// kMidpointToleranceA there (the sharp knee where a bypass diode starts to
// conduct, n Vt = 26 mV against intervals of about 8 mV) is answered
// exactly instead. Tested over shading patterns and conditions: within
// kErrorBoundA of the exact current everywhere (the figures print power to
// 0.01 W: 1e-7 A at 33 V is 3e-6 W). Outside the span the exact curve
// answers.
class StringCurveTable {
public:
    static constexpr std::size_t kIntervals = 4096;
    static constexpr double kSpanOfVoc = 1.02;
    static constexpr double kMidpointToleranceA = 2.5e-8;
    static constexpr double kErrorBoundA = 1e-7;

    // Starts an empty table over `exact`, which must outlive it (or the next
    // reset); the memory of an earlier table is kept.
    void reset(const StringCurve& exact);

    double current(double v) const {
        const double x = v * per_interval_;
        if (!(x >= 0.0 && x < static_cast<double>(kIntervals))) return exact_->current(v);
        const auto k = static_cast<std::size_t>(x);
        signed char& kind = kind_[k];
        if (kind == kUnknown) [[unlikely]]
            kind = build(k);
        if (kind == kExact) [[unlikely]]
            return exact_->current(v);
        return hermite(k, x - static_cast<double>(k));
    }
    double current(double v, double /*previous_current*/) const { return current(v); }

    const StringCurve& exact() const { return *exact_; }
    // Intervals built so far, and how many of them answer exactly.
    std::size_t intervals_built() const noexcept { return built_; }
    std::size_t intervals_exact() const noexcept { return exact_intervals_; }

private:
    static constexpr signed char kUnknown = 0, kCubic = 1, kExact = -1;
    struct Node {
        double current_a;
        double slope_a_per_interval;  // dI/dV times the interval's width
    };

    double hermite(std::size_t k, double t) const {
        const Node& a = nodes_[k];
        const Node& b = nodes_[k + 1];
        const double s = 1.0 - t;
        return (1.0 + 2.0 * t) * s * s * a.current_a + t * s * s * a.slope_a_per_interval +
               t * t * (3.0 - 2.0 * t) * b.current_a - t * t * s * b.slope_a_per_interval;
    }
    signed char build(std::size_t k) const;
    void solve_node(std::size_t k) const;

    const StringCurve* exact_ = nullptr;
    double interval_v_ = 1.0;
    double per_interval_ = 0.0;
    mutable std::vector<Node> nodes_;
    mutable std::vector<unsigned char> solved_;  // per node
    mutable std::vector<signed char> kind_;      // per interval
    mutable std::size_t built_ = 0, exact_intervals_ = 0;
};

}  // namespace mppt::pv
