// The sensor channel's stages against their closed forms: the filter's
// response to a ramp and at its cutoff, the ADC's codes, the sample
// instants and delay, the noise's statistics and reproducibility, and the
// option text.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "sensors/sensor_channel.hpp"

namespace {

using mppt::sensors::ChannelSettings;
using mppt::sensors::SensorChannel;

TEST(SensorChannel, AllStagesOffPassesTheValueThrough) {
    SensorChannel ch(ChannelSettings{}, 1e-5, 1, 0);
    for (double x : {0.0, 26.3, -1.5, 1e6}) EXPECT_EQ(ch.read(0.0, x), x);
}

TEST(SensorChannel, AdcRoundsToTheNearestCodeAndSaturates) {
    ChannelSettings c;
    c.bits = 12;
    c.full_scale = 60.0;  // one code: 60 / 4096 = 0.0146484375 V
    SensorChannel ch(c, 1e-5, 1, 0);
    struct Case {
        double x, expected;
    };
    for (const Case& k :
         {Case{26.3, 1795 * 0.0146484375},  // 26.3 / lsb = 1795.41
          Case{0.00732, 0.0}, Case{0.00733, 0.0146484375}, Case{70.0, 4095 * 0.0146484375}, Case{-1.0, 0.0}}) {
        EXPECT_DOUBLE_EQ(ch.read(0.0, k.x), k.expected) << k.x;
    }
}

// Noise enters before the ADC, as the sensor's and amplifier's noise does
// in hardware: every reading is a code of the ADC, and noise of about an LSB
// or more dithers the codes so that their mean finds a value between two
// codes (an ADC-resolution study with noise depends on both).
TEST(SensorChannel, NoisyReadingsStayOnTheAdcGridAndAverageToTheValue) {
    struct Case {
        double noise_sd, full_scale, x;
        int bits;
    };
    // 8 bits of 60 V: lsb 0.234375 V, 26.3 V lies 0.21 lsb above code 112;
    // 10 bits of 20 A: lsb 0.01953125 A, 7.61 A lies 0.63 lsb above code 389.
    for (const Case& k : {Case{0.1, 60.0, 26.3, 8}, Case{0.02, 20.0, 7.61, 10}}) {
        ChannelSettings c;
        c.noise_sd = k.noise_sd;
        c.bits = k.bits;
        c.full_scale = k.full_scale;
        const double lsb = k.full_scale / std::ldexp(1.0, k.bits);
        SensorChannel ch(c, 1e-5, 7, 0);
        const int n = 40000;
        double sum = 0.0;
        int off_grid = 0;
        for (int j = 0; j < n; ++j) {
            const double y = ch.read(j * 1e-5, k.x);
            const double codes = y / lsb;
            off_grid +=
                std::abs(codes - std::round(codes)) > 1e-9 || codes < 0.0 || codes > std::ldexp(1.0, k.bits) - 1.0;
            sum += y;
        }
        EXPECT_EQ(off_grid, 0) << k.bits << " bits";
        // Quantising first would give the nearest code's value, 0.05 V and
        // 0.0072 A away; the dithered mean is within a tenth of an lsb.
        EXPECT_NEAR(sum / n, k.x, 0.1 * lsb) << k.bits << " bits";
    }
}

TEST(SensorChannel, FilterFollowsARampAsTheFirstOrderSolutionDoes) {
    // y' = (s t - y) / tau from y(0) = 0: y = s (t - tau (1 - exp(-t / tau))).
    ChannelSettings c;
    c.cutoff_hz = 1000.0;
    const double tau = 1.0 / (2.0 * std::numbers::pi * 1000.0), s = 50.0, dt = 1e-5;
    SensorChannel ch(c, dt, 1, 0);
    for (int k = 0; k <= 300; ++k) {
        const double t = k * dt;
        const double y = ch.read(t, s * t);
        EXPECT_NEAR(y, s * (t - tau * (1.0 - std::exp(-t / tau))), 1e-12) << "t " << t;
    }
}

TEST(SensorChannel, FilterPassesItsCutoffAtOneOverRootTwo) {
    ChannelSettings c;
    c.cutoff_hz = 2000.0;
    const double dt = 1e-6;
    SensorChannel ch(c, dt, 1, 0);
    double peak = 0.0;
    for (int k = 0; k < 20000; ++k) {  // 40 periods; the last 20 after the transient
        const double t = k * dt;
        const double y = ch.read(t, std::sin(2.0 * std::numbers::pi * 2000.0 * t));
        if (k >= 10000) peak = std::max(peak, y);
    }
    EXPECT_NEAR(peak, 1.0 / std::sqrt(2.0), 2e-4);
}

TEST(SensorChannel, SamplesAtItsRateAndArrivesAfterItsDelay) {
    // Samples at 0, 1, 2 ... ms of x = 1000 t (so a sample's value is its
    // instant in ms), each read from 0.25 ms later; host steps of 0.3 ms fall
    // between the sample instants, which the channel interpolates to.
    ChannelSettings c;
    c.rate_hz = 1000.0;
    c.delay_s = 0.25e-3;
    SensorChannel ch(c, 0.3e-3, 1, 0);
    struct Case {
        double t_ms, expected;
    };
    // 0.0: nothing has arrived; 0.3: sample 0 (0.25); 1.2: sample 1 is due at
    // 1.25, not yet; 1.5: sample 1; 2.4: sample 2 is due at 2.25.
    const std::vector<Case> cases{{0.0, 0.0}, {0.3, 0.0}, {0.6, 0.0}, {0.9, 0.0}, {1.2, 0.0},
                                  {1.5, 1.0}, {1.8, 1.0}, {2.1, 1.0}, {2.4, 2.0}};
    for (const Case& k : cases) {
        const double t = k.t_ms * 1e-3;
        EXPECT_NEAR(ch.read(t, 1000.0 * t), k.expected, 1e-9) << "t " << k.t_ms << " ms";
    }
}

TEST(SensorChannel, DelayAtEveryHostStep) {
    ChannelSettings c;
    c.delay_s = 3e-5;  // three host steps
    SensorChannel ch(c, 1e-5, 1, 0);
    for (int k = 0; k < 10; ++k) {
        EXPECT_DOUBLE_EQ(ch.read(k * 1e-5, 10.0 + k), k < 3 ? 0.0 : 10.0 + k - 3) << k;
    }
}

TEST(SensorChannel, NoiseHasItsDeviationAndRepeatsWithItsSeed) {
    ChannelSettings c;
    c.noise_sd = 0.1;
    SensorChannel a(c, 1e-5, 42, 0), b(c, 1e-5, 42, 0), other_stream(c, 1e-5, 42, 1);
    const int n = 200000;
    double sum = 0.0, sum2 = 0.0;
    int same = 0, same_other = 0;
    for (int k = 0; k < n; ++k) {
        const double x = a.read(k * 1e-5, 5.0) - 5.0;
        sum += x, sum2 += x * x;
        same += b.read(k * 1e-5, 5.0) - 5.0 == x;
        same_other += other_stream.read(k * 1e-5, 5.0) - 5.0 == x;
    }
    const double mean = sum / n, sd = std::sqrt(sum2 / n - mean * mean);
    EXPECT_NEAR(mean, 0.0, 4.0 * 0.1 / std::sqrt(n));  // four standard errors
    EXPECT_NEAR(sd, 0.1, 0.005 * 0.1 * 4.0);
    EXPECT_EQ(same, n);
    EXPECT_LT(same_other, 10);
}

TEST(SensorSettings, ParsesNamedValuesAndRefusesBadOnes) {
    const ChannelSettings c =
        mppt::sensors::parse_channel("noise=0.01,bits=12,full-scale=60,cutoff=5e3,rate=20e3,delay=5e-6");
    EXPECT_DOUBLE_EQ(c.noise_sd, 0.01);
    EXPECT_EQ(c.bits, 12);
    EXPECT_DOUBLE_EQ(c.full_scale, 60.0);
    EXPECT_DOUBLE_EQ(c.cutoff_hz, 5000.0);
    EXPECT_DOUBLE_EQ(c.rate_hz, 20000.0);
    EXPECT_DOUBLE_EQ(c.delay_s, 5e-6);
    EXPECT_EQ(mppt::sensors::parse_channel(mppt::sensors::format_channel(c)), c);
    EXPECT_EQ(mppt::sensors::parse_channel("off"), ChannelSettings{});
    for (const char* bad :
         {"noise=-1", "noise=x", "colour=3", "noise", "bits=2.5", "cutoff=inf", "noise=0.1,bits=8,noise=0.2"}) {
        EXPECT_THROW(mppt::sensors::parse_channel(bad), std::invalid_argument) << bad;
    }
}

// Whether the values go together is the run's check, so that a sweep can
// give one of them by --vary: an ADC's bits need its full scale, and a full
// scale without bits would do nothing.
TEST(SensorSettings, BitsAndFullScaleComeTogether) {
    const struct {
        const char* text;
        const char* refusal;  // empty: runs
    } cases[] = {
        {"bits=12,full-scale=60", ""},
        {"noise=0.01", ""},
        {"bits=12", "an ADC of 12 bits needs a full-scale"},
        {"full-scale=10", "a full-scale of 10 without bits does nothing"},
    };
    for (const auto& c : cases) {
        const std::string why = mppt::sensors::check(mppt::sensors::parse_channel(c.text));
        if (std::string(c.refusal).empty()) {
            EXPECT_EQ(why, "") << c.text;
        } else {
            EXPECT_NE(why.find(c.refusal), std::string::npos) << c.text << ": " << why;
        }
    }
}

}  // namespace
