// The two searches for the maximum power point: the golden-section search of
// a curve from scratch (against closed forms and a fine sweep), and the
// warm-started search from a guess (against the golden-section search, over
// conditions from near darkness to bright and cold, from guesses near and far).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>

#include "pv/golden_section.hpp"
#include "pv/lambert_w.hpp"
#include "pv/mpp_search.hpp"
#include "pv/pv_array.hpp"

namespace {

using mppt::pv::maximize_unimodal;

// The default module, two in series and three strings: both searches run on its curves.
mppt::pv::PvArray two_by_three_array() { return mppt::pv::PvArray(mppt::pv::default_module(), {2, 3}); }

TEST(MaximizeUnimodal, FindsKnownMaxima) {
    struct Case {
        const char* name;
        std::function<double(double)> f;
        double lo, hi, x_max, f_max;
    };
    const Case cases[] = {
        {"parabola", [](double x) { return 7.0 - (x - 3.0) * (x - 3.0); }, 0.0, 10.0, 3.0, 7.0},
        {"x exp(-x)", [](double x) { return x * std::exp(-x); }, 0.0, 5.0, 1.0, std::exp(-1.0)},
        {"sine", [](double x) { return std::sin(x); }, 0.0, std::numbers::pi, std::numbers::pi / 2, 1.0},
        // Steep on one side, flat on the other, like P(V) near Voc: d/dx
        // x^8 (1 - x) = x^7 (8 - 9x) vanishes at 8/9.
        {"x^8 (1 - x)", [](double x) { return std::pow(x, 8) * (1.0 - x); }, 0.0, 1.0, 8.0 / 9.0,
         std::pow(8.0 / 9.0, 8) / 9.0},
        {"maximum at the upper end", [](double x) { return x; }, 0.0, 2.0, 2.0, 2.0},
    };
    for (const Case& c : cases) {
        const auto m = maximize_unimodal(c.f, c.lo, c.hi, 1e-10 * (c.hi - c.lo));
        // A smooth maximum is flat: the value is exact long before the
        // abscissa, which is only resolved to about sqrt(eps).
        EXPECT_NEAR(m.value, c.f_max, 1e-14 * std::abs(c.f_max)) << c.name;
        EXPECT_NEAR(m.x, c.x_max, 1e-7 * (c.hi - c.lo)) << c.name;
    }
}

// A shunt-free curve without series resistance has its maximum in closed
// form: dP/dV = Iph + I0 - I0 exp(V/a) (1 + V/a) = 0 gives
// (1 + V/a) exp(1 + V/a) = e (Iph + I0) / I0, so V = a (W(e (Iph + I0) / I0) - 1).
TEST(MaximumPowerPoint, MatchesTheClosedFormOfAShuntFreeCurve) {
    const double iph = 8.0, i0 = 2e-10, a = 1.4;
    const mppt::pv::IvCurve curve(mppt::pv::DiodeParameters{iph, i0, a, 0.0, 0.0});
    const double vmp = a * (mppt::pv::lambert_w0_of_exp(1.0 + std::log((iph + i0) / i0)) - 1.0);
    const double pmp = vmp * (iph - i0 * std::expm1(vmp / a));
    const auto m = curve.maximum_power_point();
    EXPECT_NEAR(m.p, pmp, 1e-12 * pmp);
    EXPECT_NEAR(m.v, vmp, 1e-6 * vmp);
    EXPECT_NEAR(m.i * m.v, m.p, 1e-12 * pmp);
}

// On extracted curves: the power slope vanishes at the point found, and no
// point of a fine sweep does better.
TEST(MaximumPowerPoint, IsAStationaryPointAndBeatsASweep) {
    const mppt::pv::PvArray array = two_by_three_array();
    for (const mppt::pv::Conditions& c : {mppt::pv::Conditions{1000, 25}, {430, 55}, {60, 5}}) {
        const auto curve = array.curve(c);
        const auto& p = curve.parameters();
        const auto m = curve.maximum_power_point();
        // dI/dV = -(D + Gsh) / (1 + Rs (D + Gsh)), D = I0/a exp((V + I Rs)/a).
        const double d = p.saturation_current_a / p.modified_ideality_v *
                             std::exp((m.v + m.i * p.series_resistance_ohm) / p.modified_ideality_v) +
                         p.shunt_conductance_s;
        const double slope = m.i - m.v * d / (1.0 + p.series_resistance_ohm * d);
        EXPECT_NEAR(slope, 0.0, 1e-6 * curve.short_circuit_current()) << "G=" << c.irradiance_w_m2;
        const double voc = curve.open_circuit_voltage();
        for (int k = 0; k <= 2000; ++k) {
            const double v = voc * k / 2000.0;
            ASSERT_GE(m.p, curve.power(v) * (1.0 - 1e-15)) << "G=" << c.irradiance_w_m2 << " v=" << v;
        }
    }
}

TEST(MppSearch, AgreesWithTheGoldenSectionSearchFromAnyGuess) {
    const mppt::pv::PvArray array = two_by_three_array();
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
