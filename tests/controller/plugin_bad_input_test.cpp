// Hostile inputs through the loaded plug-in: nothing may fault (the sanitizer
// build turns any undefined behaviour into a failure), and each case does what
// the plug-in documents.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fresh_plugin.hpp"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Tick 2^31 - 1 is reached by t just under 2^31 / 3000 s; the most negative
// tick is reached by t = -2^31 / 3000 s exactly when that scales to -2^31.
constexpr double kMostNegativeTickTime = -2147483648.0 * 0.001 / 3.0;

TEST(PluginBadInput, TimesAndPeriodsWithoutASchedule) {
    struct Case {
        const char* what;
        double t;
        double period;
        bool tracks;
    };
    const Case cases[] = {
        {"period 0", 0.0, 0.0, false},
        {"period 0.999", 0.0, 0.999, false},
        {"period -0.5", 0.0, -0.5, false},
        {"period NaN", 0.0, kNaN, false},
        {"period +inf", 0.0, kInf, false},
        {"period 1e12", 0.0, 1e12, false},
        {"time NaN", kNaN, 1.0, false},
        {"time +inf", kInf, 1.0, false},
        {"time -inf", -kInf, 1.0, false},
        {"time 1e9 s", 1e9, 1.0, false},
        {"time -1e9 s", -1e9, -1.0, false},
        {"most negative tick, period -1", kMostNegativeTickTime, -1.0, true},
        {"most negative tick, period 1", kMostNegativeTickTime, 1.0, true},
        {"large defined time", 700000.0, 1.0, true},
    };
    for (const Case& c : cases) {
        mppt::testing::FreshPlugin plugin;
        double in[4] = {20.0, 5.0, 0.5, c.period};
        double out[3] = {kNaN, kNaN, kNaN};
        plugin(c.t, in, out);
        EXPECT_EQ(out[2], c.tracks ? 0.5 : 0.0) << c.what;
        // The regulator runs on every call, tracking instant or not.
        EXPECT_EQ(out[1], 20.0 - out[2]) << c.what;
        EXPECT_EQ(out[0], out[1] * 0.038 * 0.038 + out[1] * 0.038) << c.what;
    }
}

TEST(PluginBadInput, NonFiniteMeasurementsFlowThroughWithoutFaulting) {
    const double values[] = {kNaN, kInf, -kInf, 1e308, -1e308, 5e-324};
    for (int slot = 0; slot < 3; ++slot) {
        for (double bad : values) {
            mppt::testing::FreshPlugin plugin;
            for (int k = 0; k < 4; ++k) {
                double in[4] = {20.0 + k, 5.0, 0.5, 1.0};
                if (k == 1) in[slot] = bad;
                double out[3];
                plugin(k / 3000.0, in, out);
                if (slot == 2 && std::isnan(bad) && k >= 1) {
                    EXPECT_TRUE(std::isnan(out[2])) << "a NaN step poisons the reference";
                }
            }
        }
    }
}

TEST(PluginBadInput, NotANumberVoltagePoisonsTheRegulatorUntilReloaded) {
    mppt::testing::FreshPlugin plugin;
    double in[4] = {kNaN, 5.0, 0.5, 1.0};
    double out[3];
    plugin(0.0, in, out);
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_TRUE(std::isnan(out[1]));
    EXPECT_FALSE(std::isnan(out[2]));  // the reference stays a number
    for (int k = 1; k < 5; ++k) {
        double good[4] = {20.0, 5.0, 0.5, 1.0};
        plugin(k / 3000.0, good, out);
        EXPECT_TRUE(std::isnan(out[0])) << "call " << k;
        EXPECT_FALSE(std::isnan(out[1])) << "call " << k;
    }
    mppt::testing::FreshPlugin reloaded;
    double good[4] = {20.0, 5.0, 0.5, 1.0};
    reloaded(0.0, good, out);
    EXPECT_EQ(out[0], 0.769158);
}

}  // namespace
