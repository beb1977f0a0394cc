// The averaged boost stage: its integrator against the exact solution of the
// continuous-conduction equations with a linear source (a Norton source:
// I = Isc - v / Rp), where the system is linear and its solution is a 2x2
// matrix exponential; its discontinuous conduction against the closed-form
// steady state and the switched circuit's figure.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "plant/boost_stage.hpp"
#include "pv/pv_array.hpp"

namespace {

using mppt::plant::BoostParameters;
using mppt::plant::BoostStage;

struct NortonSource {
    double isc;
    double rp;
    double current(double v, double /*warm_start*/) const { return isc - v / rp; }
};

// x' = A x + b with x = (v, i_L):
//   v'   = (Isc - v/Rp - i_L) / C
//   i_L' = (v - R i_L - (1 - d) Vbus) / L
// Exact: x(t) = x_ss + exp(A t) (x0 - x_ss), and for a 2x2 matrix
// exp(A t) = e^{mu t} (cosh(s t) I + sinh(s t)/s (A - mu I)), mu = tr/2,
// s = sqrt(mu^2 - det), complex when the stage rings.
struct Exact {
    double a11, a12, a21, a22, vss, iss;

    Exact(const BoostParameters& p, const NortonSource& src, double duty) {
        a11 = -1.0 / (src.rp * p.capacitance_f);
        a12 = -1.0 / p.capacitance_f;
        a21 = 1.0 / p.inductance_h;
        a22 = -p.inductor_resistance_ohm / p.inductance_h;
        // Steady state: i_L = Isc - v/Rp and v = R i_L + (1-d) Vbus.
        const double vsw = (1.0 - duty) * p.bus_voltage_v;
        const double r = p.inductor_resistance_ohm;
        vss = (r * src.isc + vsw) / (1.0 + r / src.rp);
        iss = src.isc - vss / src.rp;
    }

    std::pair<double, double> at(double t, double v0, double i0) const {
        using C = std::complex<double>;
        const double mu = 0.5 * (a11 + a22);
        const double det = a11 * a22 - a12 * a21;
        const C s = std::sqrt(C(mu * mu - det));
        const C ch = std::cosh(s * t);
        const C sh_over_s = std::abs(s) > 0.0 ? std::sinh(s * t) / s : C(t);
        const double e = std::exp(mu * t);
        const double m11 = e * (ch + sh_over_s * (a11 - mu)).real();
        const double m12 = e * (sh_over_s * a12).real();
        const double m21 = e * (sh_over_s * a21).real();
        const double m22 = e * (ch + sh_over_s * (a22 - mu)).real();
        const double dv = v0 - vss, di = i0 - iss;
        return {vss + m11 * dv + m12 * di, iss + m21 * dv + m22 * di};
    }
};

// A source and duty that keep the inductor current positive and the voltage
// above zero all the way, so neither clamp of the stage comes into play.
// The integrator is checked on the continuous-conduction law: a switching
// frequency this high keeps the stage out of discontinuous conduction.
BoostParameters continuous_stage() {
    BoostParameters p;  // the bench's default stage
    p.switching_frequency_hz = 1e12;
    return p;
}
const NortonSource kSource{8.0, 4.0};
constexpr double kDuty = 0.5;
constexpr double kV0 = 30.0;
constexpr double kI0 = 2.0;

class BoostStageAgainstExact : public ::testing::TestWithParam<double> {};

TEST_P(BoostStageAgainstExact, TracksTheExactSolutionWhateverTheHostStep) {
    const double host_step = GetParam();
    const BoostParameters p = continuous_stage();
    BoostStage stage(p);
    stage.set_source(1.0 / kSource.rp, 1e-5);
    stage.reset({kV0, kI0, kSource.current(kV0, 0.0)});
    const Exact exact(p, kSource, kDuty);

    const double t_end = 2e-3;  // several LC periods (about 0.44 ms each)
    const auto n = static_cast<long>(std::llround(t_end / host_step));
    double max_err_v = 0.0, max_err_i = 0.0;
    for (long k = 0; k < n; ++k) {
        stage.advance(kSource, kDuty, k * host_step, host_step, [](double, double, double, double) {});
        const auto [v, i] = exact.at((k + 1) * host_step, kV0, kI0);
        max_err_v = std::max(max_err_v, std::abs(stage.state().v - v));
        max_err_i = std::max(max_err_i, std::abs(stage.state().i_l - i));
    }
    // The swing is about 10 V and 3 A; the substep limit keeps the phase error small.
    EXPECT_LT(max_err_v, 0.05) << "host step " << host_step;
    EXPECT_LT(max_err_i, 0.02) << "host step " << host_step;
    EXPECT_NEAR(stage.state().i_pv, kSource.current(stage.state().v, 0.0), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(HostSteps, BoostStageAgainstExact, ::testing::Values(1e-6, 1e-5, 1e-4, 1e-3));

TEST(BoostStage, SecondOrderInTheSubstep) {
    // Halving the substep divides the error by about four.
    const BoostParameters p = continuous_stage();
    const Exact exact(p, kSource, kDuty);
    const auto [v_exact, i_exact] = exact.at(1e-3, kV0, kI0);
    double err[2];
    for (int j = 0; j < 2; ++j) {
        BoostStage stage(p);
        stage.set_source(1.0 / kSource.rp, 1e-5);
        stage.reset({kV0, kI0, kSource.current(kV0, 0.0)});
        const double h = j == 0 ? 4e-6 : 2e-6;
        for (int k = 0; k < static_cast<int>(std::lround(1e-3 / h)); ++k) {
            stage.advance(kSource, kDuty, k * h, h, [](double, double, double, double) {});
        }
        err[j] = std::abs(stage.state().v - v_exact);
    }
    EXPECT_GT(err[0] / err[1], 3.5);
    EXPECT_LT(err[0] / err[1], 4.5);
}

TEST(BoostStage, SubstepLimitComesFromTheResonanceAndTheSourceSlope) {
    BoostParameters p;  // L 0.5 mH, C 10 uF: sqrt(LC) = 70.71 us
    BoostStage stage(p);
    stage.set_source(0.0, 1e-5);
    EXPECT_NEAR(stage.max_substep(), 0.2 * 70.7107e-6, 1e-9);
    stage.set_source(1.0, 1e-5);  // C / g = 10 us is shorter
    EXPECT_NEAR(stage.max_substep(), 10e-6, 1e-12);
    EXPECT_EQ(stage.substeps_for(10e-6), 1);
    EXPECT_EQ(stage.substeps_for(25e-6), 3);
    EXPECT_EQ(stage.substeps_for(1e-7), 1);
}

TEST(BoostStage, InductorCurrentNeverReversesAndVoltageNeverGoesNegative) {
    BoostParameters p;
    const NortonSource weak{1.0, 20.0};  // open circuit at 20 V, below the bus
    BoostStage stage(p);
    stage.set_source(0.01, 1e-5);
    // Full duty shorts the stage: the inductor drains the capacitor past zero
    // unless the bypass diodes hold it. Zero duty then reverses the inductor
    // voltage: the diode holds its current at zero.
    stage.reset({20.0, 0.0, weak.current(20.0, 0.0)});
    double v_min = 1e9, i_min = 1e9;
    for (int k = 0; k < 2000; ++k) {
        const double duty = k < 1000 ? 1.0 : 0.0;
        stage.advance(weak, duty, k * 1e-5, 1e-5, [](double, double, double, double) {});
        v_min = std::min(v_min, stage.state().v);
        i_min = std::min(i_min, stage.state().i_l);
    }
    EXPECT_GE(v_min, 0.0);
    EXPECT_GE(i_min, 0.0);
    EXPECT_DOUBLE_EQ(v_min, 0.0);  // the clamp was reached
    // At zero duty the 48 V bus blocks: the capacitor charges to the source's open circuit.
    EXPECT_DOUBLE_EQ(stage.state().i_l, 0.0);
    EXPECT_NEAR(stage.state().v, 20.0, 1e-6);
}

TEST(BoostStage, DutyIsTheOutputClampedToItsLimits) {
    BoostParameters p;
    p.duty_min = 0.05;
    p.duty_max = 0.9;
    EXPECT_DOUBLE_EQ(mppt::plant::duty_from_output(0.4, p), 0.4);
    EXPECT_DOUBLE_EQ(mppt::plant::duty_from_output(-3.0, p), 0.05);
    EXPECT_DOUBLE_EQ(mppt::plant::duty_from_output(7.0, p), 0.9);
    EXPECT_EQ(mppt::plant::check(p), "");
    p.duty_max = 1.5;
    EXPECT_NE(mppt::plant::check(p), "");
    p = BoostParameters{};
    p.capacitance_f = 0.0;
    EXPECT_NE(mppt::plant::check(p).find("capacitance"), std::string::npos);
}

// Discontinuous conduction in steady state: the inductor's mean current is
// i_L = d^2 T v V_o / (2 L (V_o - v)) (the triangle of each period), and the
// array's current equals it. Solved here by bisection, independently of the
// stage's law.
double discontinuous_steady_voltage(const BoostParameters& p, const NortonSource& src, double duty) {
    const double vo = p.bus_voltage_v + p.diode_drop_v;
    const double k = duty * duty * vo / (2.0 * p.inductance_h * p.switching_frequency_hz);
    double lo = 0.0, hi = vo;
    for (int it = 0; it < 200; ++it) {
        const double v = 0.5 * (lo + hi);
        (src.current(v, 0.0) - k * v / (vo - v) > 0.0 ? lo : hi) = v;
    }
    return 0.5 * (lo + hi);
}

template <class Source>
double settle(BoostStage& stage, const Source& src, double duty, double v0, double t_end, double host_step) {
    stage.reset({v0, 0.0, src.current(v0, 0.0)});
    const auto n = static_cast<long>(std::llround(t_end / host_step));
    for (long k = 0; k < n; ++k) {
        stage.advance(src, duty, k * host_step, host_step, [](double, double, double, double) {});
    }
    return stage.state().v;
}

TEST(BoostStageDiscontinuous, SettlesAtTheClosedFormSteadyStateWhereTheVoltageCannotSwing) {
    // A weak source: about 0.4 A near 21 V, below the boundary current
    // d T v / (2 L) = 0.48 A at 20 kHz. The closed form takes the voltage as
    // constant over a period: a capacitor of 1 mF keeps its swing to 0.01 V,
    // where it differs from the switched stage's by under 1e-4.
    BoostParameters p;
    p.inductor_resistance_ohm = 0.0;  // the closed form has no resistance
    p.capacitance_f = 1e-3;
    const NortonSource weak{0.5, 200.0};
    const double expected = discontinuous_steady_voltage(p, weak, 0.46);
    EXPECT_NEAR(expected, 21.0, 0.1);  // by hand: 0.5 - 21/200 = 0.508 * 21 / 27
    for (double host_step : {1e-5, 1e-4}) {
        BoostStage stage(p);
        stage.set_source(1.0 / weak.rp, 1e-5);
        EXPECT_NEAR(settle(stage, weak, 0.46, 30.0, 1.0, host_step), expected, 2e-3) << "host step " << host_step;
        const double boundary = 0.46 * stage.state().v / (2.0 * p.inductance_h * p.switching_frequency_hz);
        EXPECT_LT(stage.state().i_l, boundary);
    }
}

// Steady states just inside discontinuous conduction, where a law that
// changed over anywhere but at the boundary current would still be using
// the continuous one. In the closed form i_L / i_b = d V_o / (V_o - v), so
// a steady state at a fraction f of the boundary lies at v = V_o (1 - d / f)
// with i_L = f d T v / (2 L); the source is made to deliver that there.
// The closed form takes the voltage as constant over a period: a 1 mF
// capacitor keeps its swing under 0.02 %, so that it holds for any law
// that is right (the switched circuit's cycle means, an exact period), to
// 2 mV; a law that changed over at 0.9 of the boundary misses by volts.
TEST(BoostStageDiscontinuous, SettlesAtTheClosedFormCloseToTheBoundary) {
    BoostParameters p;
    p.inductor_resistance_ohm = 0.0;
    p.capacitance_f = 1e-3;
    const double duty = 0.4, vo = p.bus_voltage_v;
    for (double fraction : {0.5, 0.8, 0.93, 0.97, 0.995}) {
        const double v_expected = vo * (1.0 - duty / fraction);
        const double boundary = duty * v_expected / (2.0 * p.inductance_h * p.switching_frequency_hz);
        const NortonSource src{fraction * boundary + v_expected / 200.0, 200.0};
        ASSERT_NEAR(discontinuous_steady_voltage(p, src, duty), v_expected, 1e-9);
        for (double host_step : {1e-6, 1e-5}) {
            BoostStage stage(p);
            stage.set_source(1.0 / src.rp, 1e-5);
            EXPECT_NEAR(settle(stage, src, duty, v_expected + 0.1, 0.3, host_step), v_expected, 2e-3)
                << "at " << fraction << " of the boundary current, host step " << host_step;
            EXPECT_NEAR(stage.state().i_l, fraction * boundary, 1e-4 * boundary) << fraction;
        }
    }
}

TEST(BoostStageDiscontinuous, DefaultArrayAtFiftyWattsSettlesWhereTheSwitchedCircuitDoes) {
    // The switched circuit (20 kHz, duty 0.46, default stage and module)
    // settles at 21.1 V; the continuous law alone would give (1 - d) 48 V = 25.9 V.
    const mppt::pv::PvArray array(mppt::pv::default_module(), mppt::pv::ArrayLayout{});
    const mppt::pv::IvCurve curve = array.curve({50.0, 25.0});
    BoostStage stage(BoostParameters{});
    stage.set_source(0.02, 1e-5);
    const double v = settle(stage, curve, 0.46, curve.open_circuit_voltage(), 0.1, 1e-5);
    EXPECT_NEAR(v, 21.1, 0.01 * 21.1);
}

TEST(BoostStageDiscontinuous, LawsMeetAtTheBoundary) {
    // The boundary current is the triangle's d T v / (2 L) times kappa.
    BoostParameters p;
    p.diode_drop_v = 0.7;
    p.switch_resistance_ohm = 0.1;
    const BoostStage stage(p);
    for (double kappa : {1.0, 1.05}) {
        for (double duty : {0.1, 0.46, 0.9}) {
            for (double v : {5.0, 21.0, 40.0}) {
                const double boundary = kappa * duty * v / (2.0 * p.inductance_h * p.switching_frequency_hz);
                const double ccm = stage.law(duty, v, boundary, kappa).rate_a_per_s;
                const double dcm = stage.law(duty, v, boundary * (1.0 - 1e-12), kappa).rate_a_per_s;
                // The continuous law by hand at the boundary current.
                const double by_hand = (v - (0.05 + duty * 0.1) * boundary - (1.0 - duty) * 48.7) / p.inductance_h;
                EXPECT_NEAR(ccm, by_hand, 1e-9 * std::abs(by_hand) + 1e-6);
                EXPECT_NEAR(dcm, ccm, 1e-9 * std::abs(ccm) + 1e-3)
                    << "kappa " << kappa << ", duty " << duty << ", v " << v;
            }
        }
    }
}

TEST(BoostStage, DiodeDropAndSwitchResistanceShiftTheContinuousSteadyState) {
    // Steady state: i_L = Isc - v/Rp and v = (R_L + d R_sw) i_L + (1 - d)(V_bus + V_D).
    BoostParameters p = continuous_stage();
    p.diode_drop_v = 0.8;
    p.switch_resistance_ohm = 0.2;
    const double duty = 0.5, r = 0.05 + 0.5 * 0.2, vsw = 0.5 * 48.8;             // 0.15 ohm, 24.4 V
    const double v_expected = (r * kSource.isc + vsw) / (1.0 + r / kSource.rp);  // (1.2 + 24.4) / 1.0375
    BoostStage stage(p);
    stage.set_source(1.0 / kSource.rp, 1e-5);
    EXPECT_NEAR(settle(stage, kSource, duty, 30.0, 0.05, 1e-5), v_expected, 1e-6);
    EXPECT_NEAR(v_expected, 24.6747, 1e-4);
}

TEST(BoostStage, ChangingTheSourceMovesTheArrayCurrentAtOnce) {
    BoostStage stage(BoostParameters{});
    const NortonSource before{8.0, 4.0}, after{0.4, 80.0};
    stage.set_source(1.0 / before.rp, 1e-5);
    stage.reset({24.0, 2.0, before.current(24.0, 0.0)});
    stage.change_source(after, 1.0 / after.rp, 1e-5);
    EXPECT_DOUBLE_EQ(stage.state().i_pv, 0.4 - 24.0 / 80.0);
    EXPECT_DOUBLE_EQ(stage.state().v, 24.0);
    EXPECT_DOUBLE_EQ(stage.state().i_l, 2.0);
}

}  // namespace
