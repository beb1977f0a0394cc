#include "scenario/profile.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace mppt::scenario {

Profile::Profile(std::vector<Breakpoint> breakpoints, double duration_s)
    : breakpoints_(std::move(breakpoints)), duration_s_(duration_s) {
    if (breakpoints_.empty()) throw std::invalid_argument("a profile needs at least one breakpoint");
    for (std::size_t k = 1; k < breakpoints_.size(); ++k) {
        if (breakpoints_[k].time_s < breakpoints_[k - 1].time_s) {
            throw std::invalid_argument("profile breakpoints must not go back in time");
        }
    }
}

Conditions Profile::at(double time_s) const {
    if (breakpoints_.empty()) return {};
    if (time_s <= breakpoints_.front().time_s) return breakpoints_.front().conditions;
    if (time_s >= breakpoints_.back().time_s) return breakpoints_.back().conditions;
    // First breakpoint strictly after time_s; at a step (two equal times) the
    // later value wins from that instant on.
    const auto after = std::upper_bound(breakpoints_.begin(), breakpoints_.end(), time_s,
                                        [](double t, const Breakpoint& b) { return t < b.time_s; });
    const Breakpoint& b = *after;
    const Breakpoint& a = *(after - 1);
    const double span = b.time_s - a.time_s;
    const double w = (time_s - a.time_s) / span;
    Conditions c{
        a.conditions.irradiance_w_m2 + w * (b.conditions.irradiance_w_m2 - a.conditions.irradiance_w_m2),
        a.conditions.cell_temperature_c + w * (b.conditions.cell_temperature_c - a.conditions.cell_temperature_c)};
    for (std::size_t k = 0; k < c.shading.size(); ++k) {
        const double fa = a.conditions.shading[k], fb = b.conditions.shading[k];
        c.shading[k] = fa == fb ? fa : fa + w * (fb - fa);
    }
    return c;
}

}  // namespace mppt::scenario
