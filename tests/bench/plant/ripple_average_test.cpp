// The averaged stage against the switched one across its range: both
// conduction modes, near open circuit where the array's curve bends hard
// under the capacitor's ripple, and at large ripple (low switching
// frequency, small inductor), on the default module at a fixed duty. The
// switched stage is the reference (it is checked against ngspice in its own
// test); the averaged stage must give its cycle means. And the pieces the
// averaged stage takes the ripple from: the Gauss rule of a waveform, and
// the periodic waveform in continuous conduction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "plant/boost_stage.hpp"
#include "plant/discontinuous_period.hpp"
#include "plant/ripple_average.hpp"
#include "plant/switched_boost_stage.hpp"
#include "pv/pv_array.hpp"

namespace {

using mppt::plant::BoostParameters;

struct Means {
    double v, i_pv;
};

constexpr double kSettleS = 0.1;
constexpr int kMeasuredPeriods = 60;

template <class Stage>
void start_at_open_circuit(Stage& stage, const mppt::pv::IvCurve& curve) {
    stage.set_source(0.02, 1e-5);
    const double v0 = curve.open_circuit_voltage();
    stage.reset({v0, 0.0, curve.current(v0, 0.0)});
}

// The switched stage from open circuit, then its means over whole periods
// by the trapezoidal rule over its substeps.
Means switched_means(const BoostParameters& p, const mppt::pv::IvCurve& curve, double duty) {
    mppt::plant::SwitchedBoostStage stage(p);
    start_at_open_circuit(stage, curve);
    const double host_step = 0.25e-6;
    const long settle = std::lround(kSettleS / host_step);
    const long measured = std::lround(kMeasuredPeriods / p.switching_frequency_hz / host_step);
    double v_sum = 0.0, i_sum = 0.0, span = 0.0;
    for (long k = 0; k < settle + measured; ++k) {
        double v_prev = stage.state().v, i_prev = stage.state().i_pv;
        const bool measuring = k >= settle;
        stage.advance(curve, duty, k * host_step, host_step, [&](double, double h, double, double) {
            const auto& s = stage.state();
            if (measuring) {
                v_sum += 0.5 * h * (v_prev + s.v);
                i_sum += 0.5 * h * (i_prev + s.i_pv);
                span += h;
            }
            v_prev = s.v, i_prev = s.i_pv;
        });
    }
    return {v_sum / span, i_sum / span};
}

Means averaged_means(const BoostParameters& p, const mppt::pv::IvCurve& curve, double duty) {
    mppt::plant::BoostStage stage(p);
    start_at_open_circuit(stage, curve);
    const double host_step = 1e-5;
    for (long k = 0; k < std::lround(kSettleS / host_step); ++k) {
        stage.advance(curve, duty, k * host_step, host_step, [](double, double, double, double) {});
    }
    return {stage.state().v, stage.state().i_pv};
}

struct Point {
    const char* name;
    double irradiance_w_m2, duty, frequency_hz, inductance_h;
    double current_tolerance = 1e-3, voltage_tolerance = 1e-4;  // relative
};

class AveragedAgainstSwitchedAcrossTheRange : public ::testing::TestWithParam<Point> {};

TEST_P(AveragedAgainstSwitchedAcrossTheRange, ArrayCurrentAndVoltage) {
    const Point& c = GetParam();
    BoostParameters p;
    p.switching_frequency_hz = c.frequency_hz;
    p.inductance_h = c.inductance_h;
    const mppt::pv::PvArray array(mppt::pv::default_module(), mppt::pv::ArrayLayout{});
    const mppt::pv::IvCurve curve = array.curve({c.irradiance_w_m2, 25.0});
    const Means sw = switched_means(p, curve, c.duty);
    const Means avg = averaged_means(p, curve, c.duty);
    std::printf("%-34s v %.5f / %.5f (%+.4f %%)  i %.5f / %.5f (%+.4f %%)\n", c.name, avg.v, sw.v,
                100.0 * (avg.v / sw.v - 1.0), avg.i_pv, sw.i_pv, 100.0 * (avg.i_pv / sw.i_pv - 1.0));
    EXPECT_NEAR(avg.i_pv, sw.i_pv, c.current_tolerance * sw.i_pv) << c.name;
    EXPECT_NEAR(avg.v, sw.v, c.voltage_tolerance * sw.v) << c.name;
}

// Before the ripple's average (and kappa at any slope), in the order below:
// +4.04 %, +0.53 %, +0.72 %, +0.16 %, +0.38 %, +0.30 %, +0.09 %, +22 %,
// +1.05 %, +3.03 %, 0.00 % in the array's current. The first ripples by
// 3 V peak to peak near open circuit where the curve's knee is 1.4 V wide;
// the eighth puts the LC resonance (5 kHz) at half the switching frequency,
// a ripple of 7 V and 12 A, where the waveform with the array taken as
// straight across it is no longer the switched stage's: the limit of the model.
INSTANTIATE_TEST_SUITE_P(
    Points, AveragedAgainstSwitchedAcrossTheRange,
    ::testing::Values(Point{"g1000_d030_15kHz_100uH", 1000.0, 0.30, 15e3, 100e-6, 3e-3},
                      Point{"g1000_d030_30kHz_100uH", 1000.0, 0.30, 30e3, 100e-6},
                      Point{"g1000_d055_15kHz_100uH", 1000.0, 0.55, 15e3, 100e-6},
                      Point{"g200_d030_15kHz_1mH", 200.0, 0.30, 15e3, 1e-3},
                      Point{"g1000_d030_default", 1000.0, 0.30, 20e3, 0.5e-3},
                      Point{"g1000_d020_default", 1000.0, 0.20, 20e3, 0.5e-3},
                      Point{"g1000_d045_default", 1000.0, 0.45, 20e3, 0.5e-3},
                      Point{"g1000_d045_10kHz_100uH", 1000.0, 0.45, 10e3, 100e-6, 2e-2, 1e-2},
                      Point{"g1000_d010_15kHz_100uH", 1000.0, 0.10, 15e3, 100e-6},
                      Point{"g400_d050_10kHz_220uH", 400.0, 0.50, 10e3, 220e-6},
                      Point{"g60_d055_10kHz_default_l", 60.0, 0.55, 10e3, 0.5e-3}),
    [](const auto& info) { return std::string(info.param.name); });

// Waveforms whose three-point Gauss rules are known: a triangle wave spends
// equal time at every voltage (uniform on [-A, A]: Gauss-Legendre, nodes 0
// and +-A sqrt(3/5), weights 4/9 and 5/18), a sine wave the arcsine law
// (Gauss-Chebyshev, nodes 0 and +-A sqrt(3)/2, weights 1/3).
TEST(GaussRule, OfATriangleAndASineWave) {
    constexpr int kSamples = 20000;
    constexpr double kA = 1.5;
    mppt::plant::PeriodWaveform triangle, sine;
    for (int k = 0; k < kSamples; ++k) {
        const double x = (k + 0.5) / kSamples;  // midpoints of the period
        triangle.push_back({kA * (x < 0.5 ? 4.0 * x - 1.0 : 3.0 - 4.0 * x), 1.0 / kSamples});
        sine.push_back({kA * std::sin(2.0 * 3.141592653589793 * x), 1.0 / kSamples});
    }
    struct Expected {
        const mppt::plant::PeriodWaveform* wave;
        double outer_node, outer_weight, centre_weight;
    };
    for (const Expected& e : {Expected{&triangle, kA * std::sqrt(0.6), 5.0 / 18.0, 4.0 / 9.0},
                              Expected{&sine, kA * std::sqrt(3.0) / 2.0, 1.0 / 3.0, 1.0 / 3.0}}) {
        mppt::plant::RippleRule r = mppt::plant::gauss_rule(*e.wave, 48.0);
        // Nodes in order: high, middle, low.
        EXPECT_NEAR(r.u_v[0], e.outer_node, 1e-4);
        EXPECT_NEAR(r.u_v[1], 0.0, 1e-6);
        EXPECT_NEAR(r.u_v[2], -e.outer_node, 1e-4);
        EXPECT_NEAR(r.weight[0], e.outer_weight, 1e-4);
        EXPECT_NEAR(r.weight[1], e.centre_weight, 1e-4);
        EXPECT_NEAR(r.weight[2], e.outer_weight, 1e-4);
    }
    // No ripple: the one point at the mean.
    const mppt::plant::RippleRule flat = mppt::plant::gauss_rule({{0.0, 0.5}, {0.0, 0.5}}, 48.0);
    EXPECT_EQ(flat.u_v[0], 0.0);
    EXPECT_EQ(flat.weight[0], 1.0);
    EXPECT_EQ(flat.weight[1] + flat.weight[2], 0.0);
}

// Where the capacitor's voltage barely acts back on the inductor (LC far
// longer than the period) and the array draws nothing extra (g = 0), the
// inductor's current is the textbook triangle, dI = v d T / L, and the
// capacitor's voltage its integral, P = dI T / (8 C) peak to peak: at d =
// 1/2 a rising and a falling parabolic arc of height h = P / 2 each, u =
// +-h (1 - 4 y^2) for y uniform on [-1/2, 1/2], whose standard deviation is
// h sqrt(1 - 8/12 + 16/80) = h sqrt(8/15). At 100 kHz, 24 V, 0.5 mH and
// 10 uF: dI = 0.24 A, P = 0.03 V, sigma = 10.954 mV.
TEST(ContinuousPeriodWaveform, IsTheTextbookParabolaForAStiffStage) {
    BoostParameters p;
    p.switching_frequency_hz = 100e3;
    p.inductor_resistance_ohm = 0.0;
    const auto w = mppt::plant::continuous_period_waveform(p, 24.0, 0.5, 0.0);
    ASSERT_TRUE(w.has_value());
    double var = 0.0, mean = 0.0, total = 0.0;
    for (const auto& s : *w) var += s.weight * s.u_v * s.u_v, mean += s.weight * s.u_v, total += s.weight;
    EXPECT_NEAR(total, 1.0, 1e-12);
    EXPECT_NEAR(mean, 0.0, 1e-12);
    const double sigma = 0.015 * std::sqrt(8.0 / 15.0);
    EXPECT_NEAR(std::sqrt(var), sigma, 0.01 * sigma);
}

}  // namespace
