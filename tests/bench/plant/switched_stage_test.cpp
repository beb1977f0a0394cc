// The switched boost stage: its cycle averages against the averaged stage in
// both conduction modes, its ripple and diode-off interval against the
// textbook formulas, and its switch edges independent of the host step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "plant/boost_stage.hpp"
#include "plant/switched_boost_stage.hpp"

namespace {

using mppt::plant::BoostParameters;
using mppt::plant::BoostStage;
using mppt::plant::SwitchedBoostStage;

struct NortonSource {
    double isc;
    double rp;
    double current(double v, double /*warm_start*/) const { return isc - v / rp; }
};

constexpr double kDuty = 0.46;

// What one period of the switched stage looked like, at fine resolution.
struct PeriodFigures {
    double v_mean = 0.0, i_l_mean = 0.0;
    double v_pp = 0.0, i_l_pp = 0.0;
    double i_l_max = 0.0, i_l_min = 0.0;
    double time_at_zero_fraction = 0.0;  // of the period, diode and switch both off
};

// Runs the switched stage for `settle_s` and then measures the last
// `periods` whole periods: means by the trapezoidal rule over the substeps.
PeriodFigures run_switched(const BoostParameters& p, const NortonSource& src, double v0, double host_step,
                           double settle_s = 0.1, int periods = 20) {
    SwitchedBoostStage stage(p);
    stage.set_source(1.0 / src.rp, 1e-5);
    stage.reset({v0, 0.0, src.current(v0, 0.0)});
    const double period = 1.0 / p.switching_frequency_hz;
    const auto n_settle = static_cast<long>(std::llround(settle_s / host_step));
    const auto n_measure = static_cast<long>(std::llround(periods * period / host_step));
    PeriodFigures f;
    double v_lo = 1e9, v_hi = -1e9, i_lo = 1e9, i_hi = -1e9, zero_time = 0.0;
    for (long k = 0; k < n_settle + n_measure; ++k) {
        const bool measuring = k >= n_settle;
        double v_prev = stage.state().v, i_prev = stage.state().i_l;
        stage.advance(src, kDuty, k * host_step, host_step, [&](double, double h, double, double) {
            const auto& s = stage.state();
            if (measuring) {
                f.v_mean += 0.5 * h * (v_prev + s.v);
                f.i_l_mean += 0.5 * h * (i_prev + s.i_l);
                if (i_prev == 0.0 && s.i_l == 0.0) zero_time += h;
                v_lo = std::min(v_lo, s.v), v_hi = std::max(v_hi, s.v);
                i_lo = std::min(i_lo, s.i_l), i_hi = std::max(i_hi, s.i_l);
            }
            v_prev = s.v, i_prev = s.i_l;
        });
    }
    const double span = n_measure * host_step;
    f.v_mean /= span;
    f.i_l_mean /= span;
    f.v_pp = v_hi - v_lo;
    f.i_l_pp = i_hi - i_lo;
    f.i_l_max = i_hi;
    f.i_l_min = i_lo;
    f.time_at_zero_fraction = zero_time / span;
    return f;
}

mppt::plant::BoostState settle_averaged(const BoostParameters& p, const NortonSource& src, double v0) {
    BoostStage stage(p);
    stage.set_source(1.0 / src.rp, 1e-5);
    stage.reset({v0, 0.0, src.current(v0, 0.0)});
    for (long k = 0; k < 20000; ++k) stage.advance(src, kDuty, k * 1e-5, 1e-5, [](double, double, double, double) {});
    return stage.state();
}

struct ModeCase {
    const char* name;
    NortonSource source;
    double v_tol, i_tol;
};

class SwitchedAgainstAveraged : public ::testing::TestWithParam<ModeCase> {};

TEST_P(SwitchedAgainstAveraged, CycleAveragesAgree) {
    const ModeCase& c = GetParam();
    for (double diode_drop : {0.0, 0.7}) {
        BoostParameters p;
        p.diode_drop_v = diode_drop;
        p.switch_resistance_ohm = 0.1;
        const PeriodFigures sw = run_switched(p, c.source, 30.0, 1e-6);
        const mppt::plant::BoostState avg = settle_averaged(p, c.source, 30.0);
        EXPECT_NEAR(sw.v_mean, avg.v, c.v_tol) << c.name << ", diode drop " << diode_drop;
        EXPECT_NEAR(sw.i_l_mean, avg.i_l, c.i_tol) << c.name << ", diode drop " << diode_drop;
    }
}

// Continuous: 6.7 A, boundary 0.6 A. Discontinuous: 0.4 A, boundary 0.48 A.
// In continuous conduction the averages are exact but for the ripple's share
// of the resistive drops; in discontinuous conduction the averaged law
// carries the voltage's swing within the period (0.7 V with the default
// 10 uF, which lowers the mean voltage by about 0.13 V, 0.6 %, against the
// textbook triangle) through kappa. The tolerance is 0.1 % of the voltage.
INSTANTIATE_TEST_SUITE_P(Modes, SwitchedAgainstAveraged,
                         ::testing::Values(ModeCase{"continuous", {8.0, 20.0}, 0.005, 0.005},
                                           ModeCase{"discontinuous", {0.5, 200.0}, 0.021, 0.0004}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SwitchedBoostStage, ContinuousRippleIsTheTextbookValue) {
    // A nearly stiff source (g = 0.01 S) on the default stage:
    //   dI_L = (v - R_L i_L) D / (L f),  dV = dI_L / (8 f C)
    // where the on-time's inductor voltage v - R_L i_L is (1 - D) 48 = 25.92 V
    // in steady state: 1.1923 A and 0.7452 V.
    const BoostParameters p;
    const NortonSource stiff{7.0, 100.0};
    const PeriodFigures f = run_switched(p, stiff, 26.0, 0.25e-6, 0.3, 4);
    // The formulas take the voltage as constant over the period; with 0.75 V
    // of ripple the on-time's mean voltage is a few tenths above the cycle's,
    // which the current's ripple follows (1 % here): 2 % tolerance.
    EXPECT_NEAR(f.i_l_pp, 1.1923, 0.02 * 1.1923);
    EXPECT_NEAR(f.v_pp, 0.7452, 0.02 * 0.7452);
}

TEST(SwitchedBoostStage, DiscontinuousPeakAndIdleIntervalAreTheTextbookValues) {
    // Peak i = v D T / L; the diode conducts for d2 = D v / (V_o - v) of the
    // period, and nothing conducts for the rest, 1 - D - d2.
    BoostParameters p;
    p.inductor_resistance_ohm = 0.0;
    const NortonSource weak{0.5, 200.0};
    const PeriodFigures f = run_switched(p, weak, 30.0, 1e-6);
    const double v = f.v_mean, period = 1.0 / p.switching_frequency_hz;
    EXPECT_DOUBLE_EQ(f.i_l_min, 0.0);
    EXPECT_NEAR(f.i_l_max, v * kDuty * period / p.inductance_h, 0.02 * f.i_l_max);
    const double d2 = kDuty * v / (48.0 - v);
    EXPECT_NEAR(f.time_at_zero_fraction, 1.0 - kDuty - d2, 0.01);
}

// Discontinuous conduction at a voltage held still (a 1 F capacitor fed the
// stage's own mean current): each period the current rises to v D T / L,
// falls at (V_o - v) / L to zero, where the diode turns off, and stays
// there. Its mean is the triangle's, D^2 T v V_o / (2 L (V_o - v)), and it
// rests at zero for 1 - D - D v / (V_o - v) of the period, exactly: a diode
// that let go of the current anywhere above zero would show in both.
TEST(SwitchedBoostStage, DiscontinuousCurrentIsTheExactTriangle) {
    BoostParameters p;
    p.inductor_resistance_ohm = 0.0;
    p.capacitance_f = 1.0;
    const double period = 1.0 / p.switching_frequency_hz, vo = p.bus_voltage_v, v = 24.0;
    for (double duty : {0.1, 0.3}) {
        const double mean = duty * duty * period * v * vo / (2.0 * p.inductance_h * (vo - v));
        const double idle = 1.0 - duty - duty * v / (vo - v);
        const NortonSource src{mean, 1e12};
        for (double host_step : {1e-6, 7e-6}) {
            SwitchedBoostStage stage(p);
            stage.set_source(0.0, 1e-5);
            stage.reset({v, 0.0, mean});
            const int periods = 7;
            const auto steps = static_cast<long>(std::llround(periods * period / host_step));
            double charge = 0.0, zero_time = 0.0, i_prev = 0.0;
            for (long k = 0; k < steps; ++k) {
                stage.advance(src, duty, k * host_step, host_step, [&](double, double h, double, double) {
                    const double i = stage.state().i_l;
                    charge += 0.5 * h * (i_prev + i);  // exact: the current is piecewise linear
                    if (i_prev == 0.0 && i == 0.0) zero_time += h;
                    i_prev = i;
                });
            }
            const double span = static_cast<double>(steps) * host_step;
            EXPECT_NEAR(charge / span, mean, 1e-6 * mean) << "duty " << duty << ", host step " << host_step;
            EXPECT_NEAR(zero_time / span, idle, 1e-6) << "duty " << duty << ", host step " << host_step;
        }
    }
}

TEST(SwitchedBoostStage, EdgesFallOnTheCarrierWhateverTheHostStep) {
    // 7 us does not divide the 50 us period or the 23 us on-time: edges
    // rounded to host steps would change the duty by up to 14 %.
    BoostParameters p;
    const NortonSource src{8.0, 20.0};
    auto run = [&](double host_step, long steps) {
        SwitchedBoostStage stage(p);
        stage.set_source(1.0 / src.rp, 1e-5);
        stage.reset({30.0, 0.0, src.current(30.0, 0.0)});
        for (long k = 0; k < steps; ++k) {
            stage.advance(src, kDuty, k * host_step, host_step, [](double, double, double, double) {});
        }
        return stage.state();
    };
    const auto fine = run(1e-6, 7000), coarse = run(7e-6, 1000);  // both at 7 ms
    EXPECT_NEAR(coarse.v, fine.v, 2e-3);
    EXPECT_NEAR(coarse.i_l, fine.i_l, 2e-3);
}

TEST(SwitchedBoostStage, SwitchIsOnFromEachPeriodsStartForTheDuty) {
    const SwitchedBoostStage stage(BoostParameters{});  // 20 kHz: 50 us
    struct Case {
        double t, duty;
        bool on;
        double next_edge;
    };
    for (const Case& c : {Case{0.0, 0.46, true, 23e-6}, Case{24e-6, 0.46, false, 50e-6}, Case{60e-6, 0.46, true, 73e-6},
                          Case{60e-6, 0.1, false, 100e-6}, Case{10e-6, 0.0, false, 50e-6}}) {
        const auto sw = stage.switch_at(c.t, c.duty);
        EXPECT_EQ(sw.on, c.on) << "t " << c.t << " duty " << c.duty;
        EXPECT_NEAR(sw.next_edge_s, c.next_edge, 1e-15) << "t " << c.t << " duty " << c.duty;
    }
    EXPECT_TRUE(stage.switch_at(1.234, 1.0).on);
    EXPECT_TRUE(std::isinf(stage.switch_at(1.234, 1.0).next_edge_s));
}

}  // namespace
