#include "loop/held_curve.hpp"

#include "pv/mpp_search.hpp"

namespace mppt::bench {

void HeldCurve::update(const pv::PvArray& array, const pv::Conditions& c) {
    conditions = c;
    if (array.needs_string_curve(c)) {
        // The peaks are all found afresh: the global one may jump between them.
        string.emplace(array.string_curve(c));
        string_table.reset(*string);
        mpp = string->maximum_power_point();
    } else {
        string.reset();
        const bool had_curve = curve.has_value();
        curve.emplace(array.curve(c));
        mpp = had_curve ? pv::maximum_power_point_near(*curve, mpp.v) : curve->maximum_power_point();
    }
    // The open-circuit voltage and the slope that sets the substep come from
    // the exact curve, not the table that the plant runs on.
    const auto exact = [this](const auto& f) { return string ? f(*string) : f(*curve); };
    v_oc = exact([](const auto& k) { return k.open_circuit_voltage(); });
    slope_dv_v = pv::slope_step_v(v_oc);
    mpp_slope_s = exact([this](const auto& k) { return pv::forward_slope_s(k, mpp.v, slope_dv_v); });
}

}  // namespace mppt::bench
