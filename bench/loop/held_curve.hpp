#pragma once

#include <optional>

#include "pv/conditions.hpp"
#include "pv/iv_curve.hpp"
#include "pv/pv_array.hpp"
#include "pv/string_curve_table.hpp"

namespace mppt::bench {

// The array at the conditions the run currently holds, with what the run
// needs of it: the curve the plant runs on, its maximum power point and the
// slope there that sets the plant's substep.
struct HeldCurve {
    std::optional<pv::IvCurve> curve;       // substrings in the same light
    std::optional<pv::StringCurve> string;  // substrings in different light: the curve has peaks
    pv::StringCurveTable string_table;      // the run's view of `string`: its current by table

    pv::Conditions conditions;
    pv::OperatingPoint mpp{};  // the global maximum
    double v_oc = 0.0;
    double mpp_slope_s = 0.0;  // |dI/dV| at the maximum power point, S
    double slope_dv_v = 0.0;   // voltage difference for slopes of this curve, V

    // Computes the curve at c. The first curve's maximum is searched for from
    // scratch; every later one from the maximum before, which is close when
    // conditions drift (a ramp moves it by millivolts per hold).
    void update(const pv::PvArray& array, const pv::Conditions& c);

    // The current of whichever curve is held.
    double current(double v) const { return string ? string_table.current(v) : curve->current(v); }
    // f(the held curve), whichever kind it is (a shaded string by its table).
    template <class F>
    decltype(auto) with_curve(F&& f) const {
        return string ? f(string_table) : f(*curve);
    }
    // The local maximum that climbing the power from v leads to: the global
    // one on a curve with a single peak.
    const pv::OperatingPoint& local_maximum(double v) const { return string ? string->peak_for(v).point : mpp; }
};

}  // namespace mppt::bench
