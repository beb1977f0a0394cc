#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pv/lambert_w.hpp"

namespace {

using mppt::pv::lambert_w0;
using mppt::pv::lambert_w0_of_exp;
constexpr double kEps = std::numeric_limits<double>::epsilon();

TEST(LambertW, KnownValues) {
    EXPECT_EQ(lambert_w0(0.0), 0.0);
    // The omega constant: W(1) e^W(1) = 1.
    EXPECT_NEAR(lambert_w0(1.0), 0.56714329040978387300, 4 * kEps);
    EXPECT_NEAR(lambert_w0(std::exp(1.0)), 1.0, 4 * kEps);           // 1 e^1 = e
    EXPECT_NEAR(lambert_w0(2.0 * std::exp(2.0)), 2.0, 8 * kEps);     // 2 e^2
    EXPECT_NEAR(lambert_w0_of_exp(std::log(3.0) + 3.0), 3.0, 8 * kEps);  // 3 e^3 from its logarithm
    EXPECT_NEAR(lambert_w0(1e-20), 1e-20, 1e-36);                    // W(z) = z - z^2 + ...
}

// W(e^L) is the w with w + ln w = L: checked on that equation across the
// whole range, including both sides of every switch between starting guesses.
TEST(LambertW, SolvesItsDefiningEquationFromTinyToHugeArguments) {
    for (double log_z : {-700.0, -60.0, -40.000001, -39.999999, -10.0, -1.0, -1e-9, 0.0, 0.5, 0.999999999,
                         1.000000001, 2.0, 5.0, 20.0, 33.7, 100.0, 709.0, 1e4, 1e8, 1e15}) {
        const double w = lambert_w0_of_exp(log_z);
        ASSERT_GT(w, 0.0) << "log_z=" << log_z;
        EXPECT_NEAR(w + std::log(w), log_z, 4 * kEps * std::max(1.0, std::abs(log_z))) << "log_z=" << log_z;
    }
}

TEST(LambertW, EdgesOfTheDomain) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(lambert_w0_of_exp(-kInf), 0.0);
    EXPECT_EQ(lambert_w0_of_exp(kInf), kInf);
    EXPECT_TRUE(std::isnan(lambert_w0_of_exp(std::nan(""))));
    EXPECT_TRUE(std::isnan(lambert_w0(-0.1)));  // only the principal branch for z >= 0
}

}  // namespace
