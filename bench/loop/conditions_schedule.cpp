#include "loop/conditions_schedule.hpp"

#include <algorithm>
#include <limits>

namespace mppt::bench {

ConditionsSchedule::ConditionsSchedule(const scenario::Profile& profile, double interval_s)
    : profile_(profile), interval_s_(interval_s) {}

ConditionsSchedule::Hold ConditionsSchedule::hold_at(double t_s) const {
    const auto& bps = profile_.breakpoints();
    constexpr double kForever = std::numeric_limits<double>::infinity();
    if (bps.empty()) return {pv::Conditions{}, kForever};
    if (t_s < bps.front().time_s) return {bps.front().conditions, bps.front().time_s};
    if (t_s >= bps.back().time_s) return {bps.back().conditions, kForever};
    // The segment [a, b) that holds t; at a step (two breakpoints at one
    // time) the later breakpoint starts the segment.
    const auto b = std::upper_bound(bps.begin(), bps.end(), t_s,
                                    [](double t, const scenario::Profile::Breakpoint& bp) { return t < bp.time_s; });
    const auto a = b - 1;
    if (a->conditions == b->conditions) return {a->conditions, b->time_s};
    const double until = std::min(t_s + interval_s_, b->time_s);
    return {profile_.at(0.5 * (t_s + until)), until};
}

}  // namespace mppt::bench
