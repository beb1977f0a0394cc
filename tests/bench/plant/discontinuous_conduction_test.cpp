// Discontinuous conduction: the averaged stage against the switched one at
// a fixed duty on the default module in weak light, where the capacitor's
// voltage swings by up to a fifth of its mean within a period; and the
// exact periodic period against the textbook triangle where the voltage
// cannot swing.
#include <gtest/gtest.h>

#include <cmath>

#include "plant/boost_stage.hpp"
#include "plant/discontinuous_period.hpp"
#include "plant/switched_boost_stage.hpp"
#include "pv/pv_array.hpp"

namespace {

using mppt::plant::BoostParameters;
using mppt::plant::BoostStage;
using mppt::plant::SwitchedBoostStage;

struct Means {
    double v, i_l;
    double idle_fraction;  // of the time, no current in the inductor
};

constexpr double kSettleS = 0.3;
constexpr int kMeasuredPeriods = 40;

// The switched stage from open circuit, then its means over whole periods
// by the trapezoidal rule over its substeps.
Means switched_means(const BoostParameters& p, const mppt::pv::IvCurve& curve, double duty) {
    SwitchedBoostStage stage(p);
    stage.set_source(0.02, 1e-5);
    const double v0 = curve.open_circuit_voltage();
    stage.reset({v0, 0.0, curve.current(v0, 0.0)});
    const double host_step = 1e-6;
    const long settle = std::lround(kSettleS / host_step);
    const long measured = std::lround(kMeasuredPeriods / p.switching_frequency_hz / host_step);
    double v_sum = 0.0, i_sum = 0.0, idle = 0.0, span = 0.0;
    for (long k = 0; k < settle + measured; ++k) {
        double v_prev = stage.state().v, i_prev = stage.state().i_l;
        const bool measuring = k >= settle;
        stage.advance(curve, duty, k * host_step, host_step, [&](double, double h, double, double) {
            const auto& s = stage.state();
            if (measuring) {
                v_sum += 0.5 * h * (v_prev + s.v);
                i_sum += 0.5 * h * (i_prev + s.i_l);
                if (i_prev == 0.0 && s.i_l == 0.0) idle += h;
                span += h;
            }
            v_prev = s.v, i_prev = s.i_l;
        });
    }
    return {v_sum / span, i_sum / span, idle / span};
}

mppt::plant::BoostState averaged_steady_state(const BoostParameters& p, const mppt::pv::IvCurve& curve, double duty) {
    BoostStage stage(p);
    stage.set_source(0.02, 1e-5);
    const double v0 = curve.open_circuit_voltage();
    stage.reset({v0, 0.0, curve.current(v0, 0.0)});
    const double host_step = 1e-5;
    for (long k = 0; k < std::lround(kSettleS / host_step); ++k) {
        stage.advance(curve, duty, k * host_step, host_step, [](double, double, double, double) {});
    }
    return stage.state();
}

struct StageCase {
    const char* name;
    double inductance_h, capacitance_f, frequency_hz;
    double irradiance_w_m2;
    double diode_drop_v = 0.0, switch_resistance_ohm = 0.0;
};

class AveragedAgainstSwitchedDiscontinuous : public ::testing::TestWithParam<StageCase> {};

// Before kappa the averaged stage settled 3.9 % (10 kHz), 0.64 % (20 kHz)
// and, with 220 uH and 22 uF, 4.3 % and 0.86 % above the switched one.
TEST_P(AveragedAgainstSwitchedDiscontinuous, CycleMeansAgreeWithinOnePerMille) {
    const StageCase& c = GetParam();
    BoostParameters p;
    p.inductance_h = c.inductance_h;
    p.capacitance_f = c.capacitance_f;
    p.switching_frequency_hz = c.frequency_hz;
    p.diode_drop_v = c.diode_drop_v;
    p.switch_resistance_ohm = c.switch_resistance_ohm;
    const mppt::pv::PvArray array(mppt::pv::default_module(), mppt::pv::ArrayLayout{});
    const mppt::pv::IvCurve curve = array.curve({c.irradiance_w_m2, 25.0});
    constexpr double kDuty = 0.55;
    const Means sw = switched_means(p, curve, kDuty);
    ASSERT_GT(sw.idle_fraction, 0.02) << c.name << ": the switched stage is not in discontinuous conduction";
    const mppt::plant::BoostState avg = averaged_steady_state(p, curve, kDuty);
    EXPECT_NEAR(avg.v, sw.v, 1e-3 * sw.v) << c.name;
    EXPECT_NEAR(avg.i_l, sw.i_l, 1e-3 * sw.i_l) << c.name;
}

// At 60 W/m2 the default stage conducts continuously at 50 kHz (the mean
// voltage reaches (1 - d) 48 V): 20 W/m2 there.
INSTANTIATE_TEST_SUITE_P(Stages, AveragedAgainstSwitchedDiscontinuous,
                         ::testing::Values(StageCase{"default_10kHz", 0.5e-3, 10e-6, 10e3, 60.0},
                                           StageCase{"default_20kHz", 0.5e-3, 10e-6, 20e3, 60.0},
                                           StageCase{"default_50kHz", 0.5e-3, 10e-6, 50e3, 20.0},
                                           StageCase{"default_10kHz_diode_drop_and_switch_resistance", 0.5e-3, 10e-6,
                                                     10e3, 60.0, 0.7, 0.1},
                                           StageCase{"default_20kHz_switch_resistance_1_ohm", 0.5e-3, 10e-6, 20e3,
                                                     60.0, 0.0, 1.0},
                                           StageCase{"l220u_c22u_10kHz", 220e-6, 22e-6, 10e3, 60.0},
                                           StageCase{"l220u_c22u_20kHz", 220e-6, 22e-6, 20e3, 60.0},
                                           StageCase{"l220u_c22u_50kHz", 220e-6, 22e-6, 50e3, 60.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PeriodicDiscontinuousPeriod, IsTheTriangleWhereTheVoltageCannotSwing) {
    // A capacitor of 1 F holds the voltage; without resistances the mean
    // current is d^2 T v V_o / (2 L (V_o - v)) and the diode conducts for
    // d2 = d v / (V_o - v) of the period. At 20 kHz, d 0.46, 21 V:
    // 0.2116 * 50e-6 * 21 * 48 / (1e-3 * 27) = 0.394986 A, d2 = 0.35778.
    BoostParameters p;
    p.capacitance_f = 1.0;
    p.inductor_resistance_ohm = 0.0;
    const auto period = mppt::plant::periodic_discontinuous_period(p, 21.0, 0.46, 0.0);
    ASSERT_TRUE(period.has_value());
    EXPECT_NEAR(period->mean_current_a, 0.394986, 1e-5);
    EXPECT_NEAR(period->diode_fraction, 0.35778, 1e-5);
    EXPECT_NEAR(period->start_offset_v, 0.0, 1e-5);
}

TEST(PeriodicDiscontinuousPeriod, NoneWhereTheStageConductsContinuouslyOrCannotDraw) {
    const BoostParameters p;  // 48 V bus: at d 0.5 the boundary is at 24 V
    EXPECT_FALSE(mppt::plant::periodic_discontinuous_period(p, 24.5, 0.5, 0.0).has_value());
    EXPECT_FALSE(mppt::plant::periodic_discontinuous_period(p, 20.0, 0.0, 0.0).has_value());
    EXPECT_FALSE(mppt::plant::periodic_discontinuous_period(p, 20.0, 1.0, 0.0).has_value());
    EXPECT_FALSE(mppt::plant::periodic_discontinuous_period(p, 0.0, 0.5, 0.0).has_value());
    EXPECT_FALSE(mppt::plant::periodic_discontinuous_period(p, 50.0, 0.5, 0.0).has_value());
    EXPECT_TRUE(mppt::plant::periodic_discontinuous_period(p, 20.0, 0.5, 0.0).has_value());
}

}  // namespace

namespace {

// The host step in which the inductor current falls to zero, as in a
// start-up or at light load when the duty drops: from (v0, i0) with the
// switch off (duty 0) the current falls at about (v0 - V_bus) / L, reaches
// zero within the step, and the array alone charges the capacitor after.
// The step's end against the same stage over the same 10 us in 1000 steps
// of 10 ns (a fine-step reference, whose error is a million times smaller).
// The capacitor loses the inductor's charge, i0 t0 / 2 until the current
// ends at t0. A step that spreads the fall over the whole step errs by
// i0 (h - t0) / (2 C), under 0.03 V here (tolerance 0.04 V); one that takes
// the whole current instead of its mean, by about i0 h / (2 C), 0.15 V.
template <class Stage>
double voltage_after(const BoostParameters& p, const mppt::pv::IvCurve& curve, double v0, double i0, long steps) {
    Stage stage(p);
    stage.set_source(0.02, 1e-5);
    stage.reset({v0, i0, curve.current(v0, 0.0)});
    const double h = 10e-6 / static_cast<double>(steps);
    for (long k = 0; k < steps; ++k) stage.advance(curve, 0.0, static_cast<double>(k) * h, h, [](double, double, double, double) {});
    return stage.state().v;
}

struct FallCase {
    double v0, i0;  // the current reaches zero after t0 = i0 L / (48 - v0): 8.3 us and 9.4 us
};

TEST(InductorCurrentEndingInAStep, ChargesTheCapacitorWithItsMeanOverTheFall) {
    const mppt::pv::PvArray array(mppt::pv::default_module(), mppt::pv::ArrayLayout{});
    const mppt::pv::IvCurve curve = array.curve({200.0, 25.0});
    const BoostParameters p;
    for (const FallCase c : {FallCase{30.0, 0.3}, FallCase{30.0, 0.34}}) {
        const double averaged = voltage_after<BoostStage>(p, curve, c.v0, c.i0, 1);
        EXPECT_NEAR(averaged, voltage_after<BoostStage>(p, curve, c.v0, c.i0, 1000), 0.04)
            << "averaged stage from " << c.v0 << " V, " << c.i0 << " A";
        const double switched = voltage_after<SwitchedBoostStage>(p, curve, c.v0, c.i0, 1);
        EXPECT_NEAR(switched, voltage_after<SwitchedBoostStage>(p, curve, c.v0, c.i0, 1000), 0.04)
            << "switched stage from " << c.v0 << " V, " << c.i0 << " A";
    }
}

}  // namespace
