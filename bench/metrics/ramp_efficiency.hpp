#pragma once

// The ramp test's figure of merit: the tracking efficiency of each slope,
// each sequence and the whole test, from the energies of its windows.

#include <span>
#include <vector>

#include "scenario/ramp_profile.hpp"

namespace mppt::metrics {

// What the array delivered over a window and what the maximum power point offered.
struct WindowEnergy {
    double delivered_j = 0.0;
    double available_j = 0.0;
};

struct RampEfficiency {
    std::vector<double> per_segment;   // same order as RampTest::segments
    std::vector<double> per_sequence;  // same order as the settings' sequences
    double overall = 0.0;
};

// η of each segment, of each sequence (its segments' energies pooled) and of
// the whole test (all segments pooled). A window that offered no energy has
// η NaN. Throws std::invalid_argument if the counts differ.
RampEfficiency ramp_efficiency(const scenario::RampTest& test, std::span<const WindowEnergy> energies);

}  // namespace mppt::metrics
