// The ramp test's profile and windows against figures worked by hand from the
// documented defaults: a cycle of a slope s between levels L and H lasts
// 2 (H − L) / s + 10 s + 10 s.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "scenario/ramp_profile.hpp"

namespace {

using mppt::scenario::make_ramp_test;
using mppt::scenario::quick_ramp_settings;
using mppt::scenario::RampTest;
using mppt::scenario::RampTestSettings;

// The tolerance is relative: callers multiply it by the size of the figure compared.
constexpr double kTol = 1e-9;

// Holds one slope's expected figures: its slope in W/m²/s, its cycles and its segment's length.
struct ExpectedSegment {
    double slope;
    int cycles;
    double duration_s;
};

// 100 ↔ 500 W/m²: span 400 W/m².
const std::vector<ExpectedSegment> kLowSequence = {
    {0.5, 2, 3240.0},          // 2 × (800 + 800 + 20)
    {1.0, 2, 1640.0},          // 2 × (400 + 400 + 20)
    {2.0, 3, 1260.0},          // 3 × 420
    {3.0, 4, 3440.0 / 3.0},    // 4 × (800/3 + 20)
    {5.0, 6, 1080.0},          // 6 × 180
    {7.0, 8, 7520.0 / 7.0},    // 8 × (800/7 + 20)
    {10.0, 10, 1000.0},        // 10 × 100
    {14.0, 10, 5400.0 / 7.0},  // 10 × (400/7 + 20)
    {20.0, 10, 600.0},         // 10 × 60
    {30.0, 10, 1400.0 / 3.0},  // 10 × (80/3 + 20)
    {50.0, 10, 360.0},         // 10 × 36
};

// 300 ↔ 1000 W/m²: span 700 W/m².
const std::vector<ExpectedSegment> kHighSequence = {
    {10.0, 10, 1600.0},        // 10 × 160
    {14.0, 10, 1200.0},        // 10 × 120
    {20.0, 10, 900.0},         // 10 × 90
    {30.0, 10, 2000.0 / 3.0},  // 10 × (140/3 + 20)
    {50.0, 10, 480.0},         // 10 × 48
    {100.0, 10, 340.0},        // 10 × 34
};

// 60 s start-up + 12 639.048 s + 60 s between sequences + 5 186.667 s.
constexpr double kDefaultDuration = 60.0 + 60.0 + 9180.0 + 4840.0 / 3.0 + 12920.0 / 7.0 + 4520.0 + 2000.0 / 3.0;

// Returns only the irradiance at time t, which most checks below compare.
double irradiance(const RampTest& test, double t) { return test.profile.at(t).irradiance_w_m2; }

// The default settings must match the two tables above, slope by slope and cycle count by cycle
// count.
TEST(RampTest, DefaultSettingsAreTheDocumentedOnes) {
    const RampTestSettings s;
    EXPECT_EQ(s.startup_wait_s, 60.0);
    EXPECT_EQ(s.between_sequences_s, 60.0);
    EXPECT_EQ(s.dwell_high_s, 10.0);
    EXPECT_EQ(s.dwell_low_s, 10.0);
    EXPECT_EQ(s.cell_temperature_c, 25.0);
    ASSERT_EQ(s.sequences.size(), 2u);
    const std::vector<ExpectedSegment>* expected[] = {&kLowSequence, &kHighSequence};
    const double low[] = {100.0, 300.0};
    const double high[] = {500.0, 1000.0};
    for (std::size_t q = 0; q < 2; ++q) {
        EXPECT_EQ(s.sequences[q].low_w_m2, low[q]);
        EXPECT_EQ(s.sequences[q].high_w_m2, high[q]);
        ASSERT_EQ(s.sequences[q].slopes.size(), expected[q]->size());
        for (std::size_t k = 0; k < expected[q]->size(); ++k) {
            EXPECT_EQ(s.sequences[q].slopes[k].slope_w_m2_per_s, (*expected[q])[k].slope);
            EXPECT_EQ(s.sequences[q].slopes[k].cycles, (*expected[q])[k].cycles);
        }
    }
}

// A running time starts after the 60 s start-up wait and adds each segment's hand-worked duration,
// plus 60 s before the second sequence. Every segment's start and end must match that sum.
TEST(RampTest, SegmentsAndTotalDurationMatchHandFigures) {
    const RampTest test = make_ramp_test();
    EXPECT_NEAR(test.profile.duration_s(), kDefaultDuration, kTol * kDefaultDuration);
    EXPECT_EQ(test.efficiency_start_s, 60.0);
    ASSERT_EQ(test.sequence_names.size(), 2u);
    ASSERT_EQ(test.segments.size(), kLowSequence.size() + kHighSequence.size());

    double t = 60.0;
    for (std::size_t k = 0; k < test.segments.size(); ++k) {
        const bool low = k < kLowSequence.size();
        const ExpectedSegment& e = low ? kLowSequence[k] : kHighSequence[k - kLowSequence.size()];
        if (k == kLowSequence.size()) t += 60.0;  // the wait between sequences
        const auto& seg = test.segments[k];
        SCOPED_TRACE("segment " + std::to_string(k));
        EXPECT_EQ(seg.sequence_index, low ? 0u : 1u);
        EXPECT_EQ(seg.sequence_name, test.sequence_names[seg.sequence_index]);
        EXPECT_EQ(seg.slope_w_m2_per_s, e.slope);
        EXPECT_EQ(seg.cycles, e.cycles);
        EXPECT_NEAR(seg.start_s, t, kTol * t);
        t += e.duration_s;
        EXPECT_NEAR(seg.end_s, t, kTol * t);
    }
    // The last segment ends exactly where the profile does, so nothing follows the final cycle.
    EXPECT_NEAR(test.segments.back().end_s, test.profile.duration_s(), 1e-12);
}

// Segments come in time order, never overlap and start after the start-up wait.
TEST(RampTest, EfficiencyWindowsLeaveOutTheWaits) {
    const RampTest test = make_ramp_test();
    EXPECT_GE(test.segments.front().start_s, 60.0);
    for (std::size_t k = 1; k < test.segments.size(); ++k) {
        EXPECT_GE(test.segments[k].start_s, test.segments[k - 1].end_s);
    }
    // The start-up wait and the wait before the second sequence are covered by no window.
    const double gap_start = test.segments[kLowSequence.size() - 1].end_s;
    const double gap_end = test.segments[kLowSequence.size()].start_s;
    EXPECT_NEAR(gap_end - gap_start, 60.0, 1e-9);
}

TEST(RampTest, ConditionsAtChosenInstants) {
    const RampTest test = make_ramp_test();
    // Start-up wait at the low level of the first sequence.
    EXPECT_EQ(irradiance(test, 0.0), 100.0);
    EXPECT_EQ(irradiance(test, 30.0), 100.0);
    // 0.5 W/m²/s: up from 60 s to 860 s, high until 870 s, down until 1670 s, low until 1680 s.
    EXPECT_NEAR(irradiance(test, 460.0), 300.0, 1e-9);
    EXPECT_NEAR(irradiance(test, 860.0), 500.0, 1e-9);
    EXPECT_NEAR(irradiance(test, 865.0), 500.0, 1e-9);
    // 1270 s is 400 s after the high dwell ends at 870 s, so 200 W/m² below 500 W/m².
    EXPECT_NEAR(irradiance(test, 1270.0), 300.0, 1e-9);
    EXPECT_NEAR(irradiance(test, 1675.0), 100.0, 1e-9);
    EXPECT_NEAR(irradiance(test, 1780.0), 150.0, 1e-9);  // second cycle, 100 s into its ramp
    // Between sequences: a step to 300 W/m², held for 60 s.
    const double seq1_end = 60.0 + 9180.0 + 4840.0 / 3.0 + 12920.0 / 7.0;
    EXPECT_NEAR(irradiance(test, seq1_end - 5.0), 100.0, 1e-9);
    EXPECT_NEAR(irradiance(test, seq1_end + 30.0), 300.0, 1e-9);
    // 10 W/m²/s from 300 W/m²: 35 s into its first ramp.
    EXPECT_NEAR(irradiance(test, seq1_end + 60.0 + 35.0), 650.0, 1e-6);
    // The profile ends on the low level of the last sequence, after its final low dwell.
    EXPECT_NEAR(irradiance(test, test.profile.duration_s()), 300.0, 1e-9);
    for (double t : {0.0, 500.0, 5000.0, 15000.0, kDefaultDuration}) {
        EXPECT_EQ(test.profile.at(t).cell_temperature_c, 25.0);
    }
}

// Each cycle runs up for r s, dwells 10 s high, runs down for r s and dwells 10 s low. Central
// differences at the middle of each ramp give its slope, and the middle of each dwell gives its
// level.
TEST(RampTest, EveryCycleRampsAtItsSlopeAndDwellsAtItsLevels) {
    const RampTest test = make_ramp_test();
    const RampTestSettings s;
    for (const auto& seg : test.segments) {
        const auto& q = s.sequences[seg.sequence_index];
        const double ramp = (q.high_w_m2 - q.low_w_m2) / seg.slope_w_m2_per_s;
        const double cycle = 2.0 * ramp + 20.0;
        SCOPED_TRACE(seg.sequence_name + " at " + std::to_string(seg.slope_w_m2_per_s));
        EXPECT_NEAR(seg.end_s - seg.start_s, seg.cycles * cycle, 1e-9 * seg.end_s);
        for (int c = 0; c < seg.cycles; ++c) {
            const double t0 = seg.start_s + c * cycle;
            // Here h is r/4, so the two sampling instants sit at 0.25 r and 0.75 r from the ramp's
            // start and stay on the ramp.
            const double h = 0.25 * ramp;  // a difference well inside the ramp
            const double up = (irradiance(test, t0 + 0.5 * ramp + h) - irradiance(test, t0 + 0.5 * ramp - h)) / (2 * h);
            const double down =
                (irradiance(test, t0 + 1.5 * ramp + 10.0 + h) - irradiance(test, t0 + 1.5 * ramp + 10.0 - h)) / (2 * h);
            EXPECT_NEAR(up, seg.slope_w_m2_per_s, 1e-6 * seg.slope_w_m2_per_s);
            EXPECT_NEAR(down, -seg.slope_w_m2_per_s, 1e-6 * seg.slope_w_m2_per_s);
            // The instants t0 + r + 5 and t0 + 2r + 15 are the middles of the high and low dwells.
            EXPECT_NEAR(irradiance(test, t0 + ramp + 5.0), q.high_w_m2, 1e-9);
            EXPECT_NEAR(irradiance(test, t0 + 2.0 * ramp + 15.0), q.low_w_m2, 1e-9);
        }
    }
}

TEST(RampTest, SettingsAreHonoured) {
    RampTestSettings s;
    s.startup_wait_s = 0.0;
    s.dwell_high_s = 5.0;
    s.dwell_low_s = 15.0;
    s.cell_temperature_c = 40.0;
    // A span of 600 W/m² at 60 W/m²/s gives 10 s ramps. With the 5 s and 15 s dwells a cycle lasts
    // 40 s, and three cycles last 120 s.
    s.sequences = {{"custom", 200.0, 800.0, {{60.0, 3}}}};
    const RampTest test = make_ramp_test(s);
    // One cycle: 10 s up, 5 s high, 10 s down, 15 s low.
    EXPECT_NEAR(test.profile.duration_s(), 120.0, 1e-12);
    // With no start-up wait, efficiency counts from time zero.
    EXPECT_EQ(test.efficiency_start_s, 0.0);
    ASSERT_EQ(test.segments.size(), 1u);
    EXPECT_EQ(test.segments[0].start_s, 0.0);
    EXPECT_NEAR(test.segments[0].end_s, 120.0, 1e-12);
    // The second cycle starts at 40 s, so at 45 s the irradiance has climbed 5 × 60 = 300 W/m²
    // above 200 W/m².
    EXPECT_NEAR(irradiance(test, 45.0), 500.0, 1e-9);  // second cycle, 5 s up
    EXPECT_NEAR(irradiance(test, 52.0), 800.0, 1e-9);  // its high dwell
    EXPECT_NEAR(irradiance(test, 60.0), 500.0, 1e-9);  // 5 s down
    EXPECT_NEAR(irradiance(test, 70.0), 200.0, 1e-9);  // its low dwell
    EXPECT_EQ(test.profile.at(70.0).cell_temperature_c, 40.0);
}

TEST(RampTest, QuickSettingsLastAboutFourMinutes) {
    const RampTest test = make_ramp_test(quick_ramp_settings());
    // 5 + (100 + 36) + 5 + (140/3 + 20 + 34) s.
    EXPECT_NEAR(test.profile.duration_s(), 5.0 + 136.0 + 5.0 + 140.0 / 3.0 + 54.0, 1e-9);
    // The quick settings run two slopes in each of the two sequences, one cycle each.
    EXPECT_EQ(test.segments.size(), 4u);
    EXPECT_EQ(test.efficiency_start_s, 5.0);
}

// Each case spoils one figure of the defaults. The message must match exactly, including how the
// figure prints (nan, -1).
TEST(RampTest, BadSettingsAreRefusedWithTheFigureNamed) {
    struct Case {
        const char* what;
        void (*change)(RampTestSettings&);
        const char* message;
    };
    const Case cases[] = {
        {"negative start-up wait", [](RampTestSettings& s) { s.startup_wait_s = -1.0; },
         "ramp test: the start-up wait must be zero or more seconds, got -1"},
        {"zero dwell", [](RampTestSettings& s) { s.dwell_high_s = 0.0; },
         "ramp test: the high dwell must be more than 0 s, got 0"},
        {"NaN low dwell", [](RampTestSettings& s) { s.dwell_low_s = NAN; },
         "ramp test: the low dwell must be more than 0 s, got nan"},
        {"no sequences", [](RampTestSettings& s) { s.sequences.clear(); }, "ramp test: no sequences to run"},
        {"levels crossed", [](RampTestSettings& s) { s.sequences[1].high_w_m2 = 300.0; },
         "ramp test: sequence '300-1000 W/m2': the high level must be above the low level, got 300 W/m2"},
        {"zero slope", [](RampTestSettings& s) { s.sequences[0].slopes[2].slope_w_m2_per_s = 0.0; },
         "ramp test: sequence '100-500 W/m2': a slope must be more than 0 W/m2/s, got 0"},
        {"no cycles", [](RampTestSettings& s) { s.sequences[0].slopes[0].cycles = 0; },
         "ramp test: sequence '100-500 W/m2': the slope of 0.5 W/m2/s needs at least one cycle, got 0"},
        {"no slopes", [](RampTestSettings& s) { s.sequences[1].slopes.clear(); },
         "ramp test: sequence '300-1000 W/m2': no slopes to run"},
    };
    // Fresh defaults for each case leave only that case's change wrong.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RampTestSettings s;
        c.change(s);
        try {
            make_ramp_test(s);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// A cycle between L and H with ramps of r seconds and 10 s dwells offers
// (L + H) r + 10 (L + H) = (L + H)(r + 10) J per m² of irradiance: each
// segment's span holds its cycles and nothing of the waits around it.
TEST(RampTest, EachSegmentSpansItsCyclesIrradiance) {
    // Each quick segment is one cycle. Between 100 and 500 W/m² (L + H = 600) the slopes 10 and 50
    // give ramps of 40 s and 8 s. Between 300 and 1000 W/m² (L + H = 1300) the slopes 30 and 100
    // give 70/3 s and 7 s.
    const RampTest test = make_ramp_test(quick_ramp_settings());
    const double expected[] = {600.0 * (40.0 + 10.0), 600.0 * (8.0 + 10.0), 1300.0 * (70.0 / 3.0 + 10.0),
                               1300.0 * (7.0 + 10.0)};
    ASSERT_EQ(test.segments.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        const auto& seg = test.segments[k];
        // The midpoint rule between the breakpoints is exact on the profile's
        // linear pieces (and blind to the step at the segment's end).
        std::vector<double> times{seg.start_s};
        // Only breakpoints strictly inside the segment split it, so every piece lies on one linear
        // stretch of the profile.
        for (const auto& b : test.profile.breakpoints()) {
            if (b.time_s > seg.start_s && b.time_s < seg.end_s) times.push_back(b.time_s);
        }
        times.push_back(seg.end_s);
        double integral = 0.0;
        for (std::size_t j = 1; j < times.size(); ++j) {
            // On a linear piece, the value at the midpoint times the width is the exact integral.
            integral += irradiance(test, 0.5 * (times[j - 1] + times[j])) * (times[j] - times[j - 1]);
        }
        EXPECT_NEAR(integral, expected[k], 1e-6 * expected[k]) << k;
    }
}

}  // namespace
