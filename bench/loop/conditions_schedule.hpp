#pragma once

#include "pv/conditions.hpp"
#include "scenario/profile.hpp"

namespace mppt::bench {

// When the array's conditions are updated during a run. Recomputing the I-V
// curve and its maximum power point is far costlier than a host step, so the
// run holds the conditions fixed between updates:
//  - on a stretch where the profile is constant (levels, dwells) they are
//    updated only where the profile changes, so a level is simulated at
//    exactly its conditions and its curve is computed once;
//  - on a stretch where they vary (ramps, weather), they are held for
//    `interval` at a time, at their value in the middle of the hold, so the
//    held value is a second-order accurate average of the true one.
// The maximum power point is that of the held conditions, the same curve the
// plant runs on, so the efficiency compares like with like.
class ConditionsSchedule {
public:
    struct Hold {
        pv::Conditions conditions;
        double until_s;  // the next update is due at the first host step at or after this time
    };

    ConditionsSchedule(const scenario::Profile& profile, double interval_s);

    Hold hold_at(double t_s) const;

private:
    const scenario::Profile& profile_;
    double interval_s_;
};

}  // namespace mppt::bench
