#include "pv/string_curve_table.hpp"

#include <cmath>
#include <limits>

namespace mppt::pv {

void StringCurveTable::reset(const StringCurve& exact) {
    exact_ = &exact;
    interval_v_ = kSpanOfVoc * exact.open_circuit_voltage() / static_cast<double>(kIntervals);
    // A dark string (no open-circuit voltage): every voltage answered exactly.
    per_interval_ = interval_v_ > 0.0 ? 1.0 / interval_v_ : std::numeric_limits<double>::quiet_NaN();
    nodes_.resize(kIntervals + 1);
    solved_.assign(kIntervals + 1, 0);
    kind_.assign(kIntervals, kUnknown);
    built_ = exact_intervals_ = 0;
}

void StringCurveTable::solve_node(std::size_t k) const {
    if (solved_[k]) return;
    const IvCurve::CurrentAndSlope c = exact_->current_and_slope(static_cast<double>(k) * interval_v_);
    nodes_[k] = {c.current_a, c.slope_a_per_v * interval_v_};
    solved_[k] = 1;
}

signed char StringCurveTable::build(std::size_t k) const {
    solve_node(k);
    solve_node(k + 1);
    ++built_;
    const double exact_mid = exact_->current((static_cast<double>(k) + 0.5) * interval_v_);
    if (std::abs(hermite(k, 0.5) - exact_mid) <= kMidpointToleranceA) return kCubic;
    ++exact_intervals_;
    return kExact;
}

}  // namespace mppt::pv
