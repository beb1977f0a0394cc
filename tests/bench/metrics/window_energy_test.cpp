// Energy bookkeeping over fixed windows of time, checked by hand-worked
// overlaps and on the ramp test's own windows.
#include <gtest/gtest.h>

#include <stdexcept>

#include "metrics/window_energy.hpp"
#include "scenario/ramp_test.hpp"

namespace {

using mppt::metrics::TimeWindow;
using mppt::metrics::WindowIntegrator;

TEST(WindowIntegrator, SplitsStepsAtWindowEdges) {
    // Windows [1, 3), [3, 4), [5, 7); steps of 0.5 s from 0 to 8 s at 1 W of 2 W offered.
    WindowIntegrator w({{1.0, 3.0}, {3.0, 4.0}, {5.0, 7.0}});
    for (int k = 0; k < 16; ++k) w.add(0.5 * k, 0.5, 1.0, 2.0);
    // A step of 4 W from 2.75 s to 3.25 s: a quarter second in each of the first two.
    w.add(2.75, 0.5, 4.0, 8.0);
    const auto& e = w.energies();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_DOUBLE_EQ(e[0].delivered_j, 2.0 + 1.0);
    EXPECT_DOUBLE_EQ(e[0].available_j, 4.0 + 2.0);
    EXPECT_DOUBLE_EQ(e[1].delivered_j, 1.0 + 1.0);
    EXPECT_DOUBLE_EQ(e[1].available_j, 2.0 + 2.0);
    EXPECT_DOUBLE_EQ(e[2].delivered_j, 2.0);
    EXPECT_DOUBLE_EQ(e[2].available_j, 4.0);
}

TEST(WindowIntegrator, ALongStepCoversSeveralWindowsAndGapsCountNowhere) {
    WindowIntegrator w({{1.0, 2.0}, {4.0, 4.5}, {10.0, 11.0}});
    w.add(0.0, 5.0, 2.0, 3.0);  // all of the first two windows, nothing of the third
    EXPECT_DOUBLE_EQ(w.energies()[0].delivered_j, 2.0);
    EXPECT_DOUBLE_EQ(w.energies()[1].available_j, 1.5);
    EXPECT_EQ(w.energies()[2].delivered_j, 0.0);
    w.add(10.5, 0.0, 2.0, 3.0);  // no time, no energy
    EXPECT_EQ(w.energies()[2].delivered_j, 0.0);
}

TEST(WindowIntegrator, RefusesOverlappingOrEmptyWindows) {
    EXPECT_THROW(WindowIntegrator({{1.0, 3.0}, {2.0, 4.0}}), std::invalid_argument);
    EXPECT_THROW(WindowIntegrator({{1.0, 1.0}}), std::invalid_argument);
}

TEST(WindowIntegrator, IntegratesTheRampTestsIrradiancePerSlope) {
    // A cycle between L and H with ramps of r seconds and 10 s dwells offers
    // (L + H) r + 10 (L + H) = (L + H)(r + 10) J per m² of irradiance.
    const auto test = mppt::scenario::make_ramp_test(mppt::scenario::quick_ramp_settings());
    WindowIntegrator w(mppt::scenario::ramp_windows(test));
    const double dt = 0.01;
    for (double t = 0.0; t < test.profile.duration_s(); t += dt) {
        const double g = test.profile.at(t + 0.5 * dt).irradiance_w_m2;  // exact for a linear piece
        w.add(t, dt, 0.5 * g, g);
    }
    const double expected[] = {600.0 * (40.0 + 10.0), 600.0 * (8.0 + 10.0), 1300.0 * (70.0 / 3.0 + 10.0),
                               1300.0 * (7.0 + 10.0)};
    ASSERT_EQ(w.energies().size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(w.energies()[k].available_j, expected[k], 1e-6 * expected[k]) << k;
    }
    const auto eta = mppt::scenario::ramp_efficiency(test, w.energies());
    EXPECT_NEAR(eta.overall, 0.5, 1e-12);
}

}  // namespace
