// The warm-started search for the maximum power point against the
// independent golden-section search of the curve itself, over conditions
// from near darkness to bright and cold, from guesses near and far.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "pv/mpp_search.hpp"
#include "pv/pv_array.hpp"

namespace {

TEST(MppSearch, AgreesWithTheGoldenSectionSearchFromAnyGuess) {
    const mppt::pv::PvArray array(mppt::pv::default_module(), {2, 3});
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> irradiance(1.0, 1200.0), temperature(-20.0, 80.0), unit(0.0, 1.0);
    for (int k = 0; k < 2000; ++k) {
        const auto curve = array.curve({irradiance(rng), temperature(rng)});
        const auto golden = curve.maximum_power_point();
        const double voc = curve.open_circuit_voltage();
        // Near the maximum (as from the previous hold of a ramp), anywhere, and at the ends.
        for (double guess : {golden.v + 1e-3 * (unit(rng) - 0.5), voc * unit(rng), 0.0, voc, 2.0 * voc, -5.0}) {
            const auto near = mppt::pv::maximum_power_point_near(curve, guess);
            ASSERT_NEAR(near.p, golden.p, 1e-12 * golden.p) << "guess " << guess << " V";
            ASSERT_NEAR(near.v, golden.v, 1e-6 * voc) << "guess " << guess << " V";
            ASSERT_DOUBLE_EQ(near.p, near.v * near.i);
            ASSERT_DOUBLE_EQ(near.i, curve.current(near.v));
        }
    }
}

TEST(MppSearch, AGuessThatIsNotANumberAndADarkArrayStillGiveTheMaximum) {
    const mppt::pv::PvArray array(mppt::pv::default_module(), {});
    const auto curve = array.curve({800.0, 25.0});
    const auto golden = curve.maximum_power_point();
    const auto near = mppt::pv::maximum_power_point_near(curve, std::numeric_limits<double>::quiet_NaN());
    EXPECT_NEAR(near.p, golden.p, 1e-12 * golden.p);
    const auto dark = array.curve({0.0, 25.0});
    EXPECT_EQ(mppt::pv::maximum_power_point_near(dark, 20.0).p, 0.0);
}

}  // namespace
