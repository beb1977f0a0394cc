#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "pv/golden_section.hpp"
#include "pv/lambert_w.hpp"
#include "pv/pv_array.hpp"

namespace {

using mppt::pv::maximize_unimodal;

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
    const mppt::pv::PvArray array(mppt::pv::default_module(), {2, 3});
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

}  // namespace
