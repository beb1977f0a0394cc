#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pv/lambert_w.hpp"
#include "pv/omega_table.hpp"

namespace {

using mppt::pv::lambert_w0;
using mppt::pv::lambert_w0_of_exp;
constexpr double kEps = std::numeric_limits<double>::epsilon();

TEST(LambertW, KnownValues) {
    EXPECT_EQ(lambert_w0(0.0), 0.0);
    // The omega constant: W(1) e^W(1) = 1.
    EXPECT_NEAR(lambert_w0(1.0), 0.56714329040978387300, 4 * kEps);
    EXPECT_NEAR(lambert_w0(std::exp(1.0)), 1.0, 4 * kEps);               // 1 e^1 = e
    EXPECT_NEAR(lambert_w0(2.0 * std::exp(2.0)), 2.0, 8 * kEps);         // 2 e^2
    EXPECT_NEAR(lambert_w0_of_exp(std::log(3.0) + 3.0), 3.0, 8 * kEps);  // 3 e^3 from its logarithm
    EXPECT_NEAR(lambert_w0(1e-20), 1e-20, 1e-36);                        // W(z) = z - z^2 + ...
}

// W(e^L) is the w with w + ln w = L: checked on that equation across the
// whole range, including both sides of every switch between starting guesses.
TEST(LambertW, SolvesItsDefiningEquationFromTinyToHugeArguments) {
    for (double log_z : {-700.0,      -60.0, -40.000001, -39.999999, -10.0, -1.0,  -1e-9, 0.0, 0.5, 0.999999999,
                         1.000000001, 2.0,   5.0,        20.0,       33.7,  100.0, 709.0, 1e4, 1e8, 1e15}) {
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

// The table against the iterated function at points spread over every
// patch, their centres and edges included. Both carry the rounding of L
// itself (a relative |L| eps in W), which sets the tolerance.
TEST(OmegaTable, AgreesWithTheIteratedFunctionOverItsRange) {
    using mppt::pv::OmegaTable;
    const OmegaTable& table = OmegaTable::instance();
    const double t_max = OmegaTable::kHalfPatches - 1e-9;
    const int samples = 200000;
    for (int k = 0; k <= samples; ++k) {
        const double t = -t_max + 2.0 * t_max * k / samples;
        const double log_z = t / OmegaTable::kPatchesPerUnit;
        const double exact = lambert_w0_of_exp(log_z);
        ASSERT_NEAR(table.at(t), exact, 4 * kEps * std::max(1.0, std::abs(log_z)) * exact) << "L=" << log_z;
    }
    for (int n = -OmegaTable::kHalfPatches + 1; n < OmegaTable::kHalfPatches; ++n) {
        for (double t : {n - 0.5, n + 0.0, n + 0.4999999}) {
            const double log_z = t / OmegaTable::kPatchesPerUnit;
            const double exact = lambert_w0_of_exp(log_z);
            ASSERT_NEAR(table.at(t), exact, 4 * kEps * std::max(1.0, std::abs(log_z)) * exact) << "L=" << log_z;
        }
    }
}

}  // namespace
