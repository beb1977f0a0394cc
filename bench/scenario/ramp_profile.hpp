#pragma once

// A dynamic tracking test of trapezoidal irradiance cycles, in the style of
// the usual dynamic MPPT test for grid inverters (not a certified
// measurement): after a start-up wait, each sequence runs, for each slope,
// a number of cycles of ramp up, dwell high, ramp down, dwell low, at a
// constant cell temperature.

#include <string>
#include <vector>

#include "scenario/profile.hpp"

namespace mppt::scenario {

struct RampSlope {
    double slope_w_m2_per_s;
    int cycles;
};

struct RampSequence {
    std::string name;
    double low_w_m2;
    double high_w_m2;
    std::vector<RampSlope> slopes;
};

// Every figure of the test. A default-constructed value is the full default
// test (several hours of simulated time).
struct RampTestSettings {
    double startup_wait_s = 60.0;       // at the first sequence's low level, left out of every η
    double between_sequences_s = 60.0;  // at the next sequence's low level, left out of every η
    double dwell_high_s = 10.0;
    double dwell_low_s = 10.0;
    double cell_temperature_c = 25.0;
    std::vector<RampSequence> sequences = default_sequences();

    static std::vector<RampSequence> default_sequences();
};

// A shortened test for CI and quick looks: two slopes of each sequence, one
// cycle each, 5 s waits (about four minutes of simulated time).
RampTestSettings quick_ramp_settings();

// One slope of one sequence: all its cycles, from the start of the first ramp
// up to the end of the last low dwell. Segments are in time order, do not
// overlap, and never include the start-up wait or a wait between sequences.
struct RampSegment {
    std::size_t sequence_index;
    std::string sequence_name;
    double slope_w_m2_per_s;
    int cycles;
    double start_s;
    double end_s;
};

struct RampTest {
    Profile profile;
    double efficiency_start_s;  // end of the start-up wait
    std::vector<std::string> sequence_names;
    std::vector<RampSegment> segments;
};

// Throws std::invalid_argument naming the bad figure (a non-positive slope,
// dwell or cycle count, a negative wait, low not below high, a negative low,
// no sequences, a sequence without slopes).
RampTest make_ramp_test(const RampTestSettings& settings = {});

}  // namespace mppt::scenario
