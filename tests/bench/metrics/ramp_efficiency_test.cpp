// The ramp test's efficiency: window energies pooled per sequence and over
// the whole test, against ratios worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <stdexcept>

#include "metrics/ramp_efficiency.hpp"
#include "scenario/ramp_profile.hpp"

namespace {

using mppt::metrics::WindowEnergy;
using mppt::scenario::make_ramp_test;
using mppt::scenario::quick_ramp_settings;
using mppt::scenario::RampTest;

TEST(RampEfficiency, PoolsEnergiesPerSequenceAndOverall) {
    const RampTest test = make_ramp_test(quick_ramp_settings());
    const WindowEnergy energies[] = {{90.0, 100.0}, {45.0, 50.0}, {60.0, 100.0}, {0.0, 0.0}};
    const auto eta = mppt::metrics::ramp_efficiency(test, energies);
    ASSERT_EQ(eta.per_segment.size(), 4u);
    EXPECT_DOUBLE_EQ(eta.per_segment[0], 0.9);
    EXPECT_DOUBLE_EQ(eta.per_segment[1], 0.9);
    EXPECT_DOUBLE_EQ(eta.per_segment[2], 0.6);
    EXPECT_TRUE(std::isnan(eta.per_segment[3]));  // a window that offered nothing
    ASSERT_EQ(eta.per_sequence.size(), 2u);
    EXPECT_DOUBLE_EQ(eta.per_sequence[0], 135.0 / 150.0);
    EXPECT_DOUBLE_EQ(eta.per_sequence[1], 0.6);
    EXPECT_DOUBLE_EQ(eta.overall, 195.0 / 250.0);
    EXPECT_THROW(mppt::metrics::ramp_efficiency(test, std::span(energies, 3)), std::invalid_argument);
}

}  // namespace
