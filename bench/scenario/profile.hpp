#pragma once

#include <vector>

#include "pv/conditions.hpp"

namespace mppt::scenario {

using pv::Conditions;

// Conditions over time as a piecewise-linear curve through breakpoints with
// non-decreasing times. Two breakpoints at one time make a step; before the
// first and after the last breakpoint the conditions hold. Constant levels,
// level sequences, ramp cycles and measured weather are all profiles.
class Profile {
public:
    struct Breakpoint {
        double time_s;
        Conditions conditions;
    };

    Profile() = default;
    explicit Profile(std::vector<Breakpoint> breakpoints, double duration_s);

    Conditions at(double time_s) const;
    double duration_s() const noexcept { return duration_s_; }
    const std::vector<Breakpoint>& breakpoints() const noexcept { return breakpoints_; }

private:
    std::vector<Breakpoint> breakpoints_;
    double duration_s_ = 0.0;
};

}  // namespace mppt::scenario
