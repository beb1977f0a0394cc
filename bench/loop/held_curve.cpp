#include "loop/held_curve.hpp"

#include <algorithm>
#include <cmath>

#include "pv/mpp_search.hpp"

namespace mppt::bench {

void HeldCurve::update(const pv::PvArray& array, const pv::Conditions& c) {
    conditions = c;
    if (array.needs_string_curve(c)) {
        // The peaks are all found afresh: the global one may jump between them.
        string.emplace(array.string_curve(c));
        string_table.reset(*string);
        mpp = string->maximum_power_point();
        v_oc = string->open_circuit_voltage();
        slope_dv_v = 1e-6 * std::max(v_oc, 1.0);
        mpp_slope_s = std::abs(string->current(mpp.v) - string->current(mpp.v + slope_dv_v)) / slope_dv_v;
        return;
    }
    string.reset();
    const bool had_curve = curve.has_value();
    curve.emplace(array.curve(c));
    conditions = c;
    mpp = had_curve ? pv::maximum_power_point_near(*curve, mpp.v) : curve->maximum_power_point();
    v_oc = curve->open_circuit_voltage();
    slope_dv_v = 1e-6 * std::max(v_oc, 1.0);
    mpp_slope_s = std::abs(curve->current(mpp.v) - curve->current(mpp.v + slope_dv_v)) / slope_dv_v;
}

}  // namespace mppt::bench
