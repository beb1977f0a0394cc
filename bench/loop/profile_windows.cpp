#include "loop/profile_windows.hpp"

#include <cstddef>
#include <cstdio>

namespace mppt::bench {

std::vector<Window> windows_for(const scenario::NamedProfile& named) {
    std::vector<Window> windows;
    if (named.ramp_test) {
        const std::vector<scenario::RampSegment>& segments = named.ramp_test->segments;
        const std::vector<metrics::TimeWindow> spans = scenario::ramp_windows(*named.ramp_test);
        for (std::size_t k = 0; k < segments.size(); ++k) {
            char slope[32];
            std::snprintf(slope, sizeof slope, "%g", segments[k].slope_w_m2_per_s);
            windows.push_back({segments[k].sequence_name + " @ " + slope, spans[k].start_s, spans[k].end_s});
        }
        return windows;
    }
    windows.push_back({"profile", named.efficiency_start_s, named.profile.duration_s()});
    return windows;
}

}  // namespace mppt::bench
