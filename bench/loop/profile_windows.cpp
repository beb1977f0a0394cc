#include "loop/profile_windows.hpp"

#include <cstdio>

namespace mppt::bench {

std::vector<Window> windows_for(const scenario::NamedProfile& named) {
    std::vector<Window> windows;
    if (named.ramp_test) {
        for (const scenario::RampSegment& g : named.ramp_test->segments) {
            char slope[32];
            std::snprintf(slope, sizeof slope, "%g", g.slope_w_m2_per_s);
            windows.push_back({g.sequence_name + " @ " + slope, g.start_s, g.end_s});
        }
        return windows;
    }
    windows.push_back({"profile", named.efficiency_start_s, named.profile.duration_s()});
    return windows;
}

}  // namespace mppt::bench
