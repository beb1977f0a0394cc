#pragma once

#include <vector>

#include "loop/run_settings.hpp"
#include "scenario/profile_option.hpp"

namespace mppt::bench {

// The measurement windows of a named profile: for a ramp test one per slope
// of each sequence (labelled "100-500 W/m2 @ 10"), leaving the waits out; for
// anything else one window, "profile", from its efficiency start to its end.
std::vector<Window> windows_for(const scenario::NamedProfile& named);

}  // namespace mppt::bench
