#pragma once

#include <optional>

#include "pv/conditions.hpp"
#include "pv/iv_curve.hpp"
#include "pv/pv_array.hpp"

namespace mppt::bench {

// The array at the conditions the run currently holds, with what the run
// needs of it: the curve the plant runs on, its maximum power point and the
// slope there that sets the plant's substep.
struct HeldCurve {
    std::optional<pv::IvCurve> curve;
    pv::Conditions conditions;
    pv::OperatingPoint mpp{};
    double v_oc = 0.0;
    double mpp_slope_s = 0.0;  // |dI/dV| at the maximum power point, S
    double slope_dv_v = 0.0;   // voltage difference for slopes of this curve, V

    // Computes the curve at c. The first curve's maximum is searched for from
    // scratch; every later one from the maximum before, which is close when
    // conditions drift (a ramp moves it by millivolts per hold).
    void update(const pv::PvArray& array, const pv::Conditions& c);
};

}  // namespace mppt::bench
