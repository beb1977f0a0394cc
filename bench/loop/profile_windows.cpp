#include "loop/profile_windows.hpp"

#include <cstdio>

namespace mppt::bench {

std::vector<Window> windows_for(const scenario::NamedProfile& named) {
    std::vector<Window> windows;
    if (named.ramp_test) {
        for (const scenario::RampSegment& segment : named.ramp_test->segments) {
            char slope[32];
            std::snprintf(slope, sizeof slope, "%g", segment.slope_w_m2_per_s);
            windows.push_back({segment.sequence_name + " @ " + slope, segment.start_s, segment.end_s});
        }
        return windows;
    }
    windows.push_back({"profile", named.efficiency_start_s, named.profile.duration_s()});
    return windows;
}

}  // namespace mppt::bench
