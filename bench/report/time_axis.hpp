#pragma once

namespace mppt::report {

// The unit of a plot's time axis by the run's length: seconds, then minutes
// past 10 minutes, hours past 2 hours.
struct TimeAxis {
    double per_second;
    const char* unit;
};

inline TimeAxis time_axis_for(double last_s) {
    if (last_s > 7200.0) return {1.0 / 3600.0, "h"};
    if (last_s > 600.0) return {1.0 / 60.0, "min"};
    return {1.0, "s"};
}

}  // namespace mppt::report
