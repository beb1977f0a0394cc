#pragma once

#include <cmath>
#include <initializer_list>

namespace mppt::pv {

struct Maximum {
    double x;
    double value;
};

// Maximum of a function that is unimodal on [lo, hi], by golden-section
// search until the bracket is narrower than x_tolerance. One evaluation per
// step and no assumption of smoothness; the returned point is the best one
// evaluated, so the value is never worse than at any probe.
// Costs about 2.1 ln((hi - lo) / x_tolerance) + 4 evaluations.
template <class F>
Maximum maximize_unimodal(F f, double lo, double hi, double x_tolerance) {
    const double inv_phi = (std::sqrt(5.0) - 1.0) / 2.0;  // 0.618...
    double x1 = hi - inv_phi * (hi - lo);
    double x2 = lo + inv_phi * (hi - lo);
    double f1 = f(x1);
    double f2 = f(x2);
    while (hi - lo > x_tolerance) {
        if (f1 < f2) {
            lo = x1;
            x1 = x2;
            f1 = f2;
            x2 = lo + inv_phi * (hi - lo);
            f2 = f(x2);
        } else {
            hi = x2;
            x2 = x1;
            f2 = f1;
            x1 = hi - inv_phi * (hi - lo);
            f1 = f(x1);
        }
    }
    // The bracket's ends as well, so that a maximum at lo or hi is found
    // exactly rather than within x_tolerance.
    Maximum best = f1 < f2 ? Maximum{x2, f2} : Maximum{x1, f1};
    for (double x : {lo, hi}) {
        const double fx = f(x);
        if (fx > best.value) best = {x, fx};
    }
    return best;
}

}  // namespace mppt::pv
