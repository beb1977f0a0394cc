#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "pv/pv_array.hpp"
#include "pv/single_diode.hpp"

namespace {

using mppt::pv::ArrayLayout;
using mppt::pv::Conditions;
using mppt::pv::default_module;
using mppt::pv::DiodeParameters;
using mppt::pv::IvCurve;
using mppt::pv::PvArray;

// Voltages from a little reverse bias to past open circuit.
std::vector<double> sweep(double voc, int points) {
    std::vector<double> v;
    for (int k = 0; k <= points; ++k) v.push_back(voc * (-0.1 + 1.2 * k / points));
    return v;
}

// Without series resistance the single-diode equation is explicit:
// I = Iph - I0 (exp(V / a) - 1) - V Gsh.
TEST(IvCurve, WithoutSeriesResistanceMatchesTheClosedForm) {
    const DiodeParameters p{5.0, 1e-9, 1.5, 0.0, 0.01};
    const IvCurve curve(p);
    for (double v : sweep(30.0, 60)) {
        const double expected = 5.0 - 1e-9 * std::expm1(v / 1.5) - v * 0.01;
        const double tol = 1e-13 * std::max(5.0, std::abs(expected));
        EXPECT_NEAR(curve.current(v), expected, tol) << "v=" << v;
        EXPECT_NEAR(curve.current(v, 0.0), expected, tol) << "v=" << v;
    }
    // Voc: 5 = 1e-9 expm1(V / 1.5) + 0.01 V, checked on the equation.
    const double voc = curve.open_circuit_voltage();
    EXPECT_NEAR(1e-9 * std::expm1(voc / 1.5) + 0.01 * voc, 5.0, 1e-13);
}

// Any solver is judged by the equation it solves: the residual of the
// single-diode equation over the curve, under several conditions and
// layouts, both from scratch and as a caller stepping along the curve.
TEST(IvCurve, CurrentSatisfiesTheSingleDiodeEquation) {
    const Conditions conditions[] = {{1000, 25}, {800, 45}, {200, 10}, {50, 60}, {1, 25}, {1000, -10}, {1300, 75}};
    const ArrayLayout layouts[] = {{1, 1}, {12, 3}};
    for (ArrayLayout layout : layouts) {
        const PvArray array(default_module(), layout);
        for (const Conditions& c : conditions) {
            const IvCurve curve = array.curve(c);
            const DiodeParameters& p = curve.parameters();
            EXPECT_LE(std::abs(mppt::pv::single_diode_residual(p, curve.open_circuit_voltage(), 0.0)),
                      1e-12 * p.photocurrent_a)
                << "G=" << c.irradiance_w_m2 << " T=" << c.cell_temperature_c << " at Voc";
            double previous = curve.short_circuit_current();
            for (double v : sweep(curve.open_circuit_voltage(), 400)) {
                const double cold = curve.current(v);
                const double warm = curve.current(v, previous);
                previous = warm;
                const double scale = std::max(p.photocurrent_a, std::abs(cold));
                EXPECT_LE(std::abs(mppt::pv::single_diode_residual(p, v, cold)), 1e-12 * scale)
                    << "G=" << c.irradiance_w_m2 << " T=" << c.cell_temperature_c << " v=" << v;
                EXPECT_LE(std::abs(mppt::pv::single_diode_residual(p, v, warm)), 1e-12 * scale)
                    << "G=" << c.irradiance_w_m2 << " T=" << c.cell_temperature_c << " v=" << v;
            }
        }
    }
}

// The fast explicit current (tabulated W) against the explicit form with the
// iterated W, over the working range and well past it on both sides, where
// the current leaves the table: deep reverse bias and far beyond open circuit.
TEST(IvCurve, FastCurrentEqualsTheIteratedExplicitForm) {
    const PvArray array(default_module(), {});
    for (const Conditions& c : {Conditions{1000, 25}, Conditions{150, 40}, Conditions{2, -20}}) {
        const IvCurve curve = array.curve(c);
        const DiodeParameters& p = curve.parameters();
        const double voc = curve.open_circuit_voltage();
        for (int k = 0; k <= 600; ++k) {
            const double v = voc * (-2.0 + 6.0 * k / 600);
            const double exact = mppt::pv::explicit_current(p, v);
            const double tol = 1e-13 * std::max(p.photocurrent_a, std::abs(exact));
            EXPECT_NEAR(curve.current(v), exact, tol) << "G=" << c.irradiance_w_m2 << " v=" << v;
        }
    }
}

// Outside the table the previous current starts Halley's iteration: it ends
// on the exact current from close starts (one pass), far ones (several) and
// absurd ones (the fallback to the explicit form).
TEST(IvCurve, WarmStartOutsideTheTableGivesTheExactCurrentFromAnyStart) {
    const PvArray array(default_module(), {});
    for (const Conditions& c : {Conditions{1000, 25}, Conditions{150, 40}}) {
        const IvCurve curve = array.curve(c);
        const DiodeParameters& p = curve.parameters();
        const double voc = curve.open_circuit_voltage();
        const double isc = curve.short_circuit_current();
        for (double v : {-3.0 * voc, -1.5 * voc, 3.5 * voc, 5.0 * voc}) {
            const double exact = mppt::pv::explicit_current(p, v);
            const double tol = 1e-12 * std::max(isc, std::abs(exact));
            for (double offset : {0.0, 1e-9, -1e-9, 1e-5, -1e-5, 1e-3, -1e-3, 0.1, -0.1, 1.0, -1.0, 10.0 * isc,
                                  -10.0 * isc, 1e6, -1e6, std::numeric_limits<double>::quiet_NaN()}) {
                EXPECT_NEAR(curve.current(v, exact + offset), exact, tol)
                    << "G=" << c.irradiance_w_m2 << " v=" << v << " offset=" << offset;
            }
        }
    }
}

// dI/dV against the derivative of the implicit equation at the exact
// current, -s / (1 + Rs s) with s = I0/a exp((V + I Rs)/a) + Gsh, on the
// curve and outside the table, and against a central difference.
TEST(IvCurve, SlopeIsTheDerivativeOfTheCurve) {
    const PvArray array(default_module(), {2, 2});
    for (const Conditions& c : {Conditions{1000, 25}, Conditions{300, 50}, Conditions{0, 25}}) {
        const IvCurve curve = array.curve(c);
        const DiodeParameters& p = curve.parameters();
        const double voc = std::max(curve.open_circuit_voltage(), 60.0);
        for (int k = 0; k <= 200; ++k) {
            const double v = voc * (-2.0 + 5.0 * k / 200);
            const double i = mppt::pv::explicit_current(p, v);
            const double a = p.modified_ideality_v, rs = p.series_resistance_ohm;
            const double s = p.saturation_current_a / a * std::exp((v + i * rs) / a) + p.shunt_conductance_s;
            const double expected = std::isinf(s) ? -1.0 / rs : -s / (1.0 + rs * s);
            const auto both = curve.current_and_slope(v);
            EXPECT_NEAR(both.slope_a_per_v, expected, 1e-12 * std::abs(expected) + 1e-15)
                << "G=" << c.irradiance_w_m2 << " v=" << v;
            EXPECT_EQ(both.current_a, curve.current(v));
            EXPECT_EQ(both.slope_a_per_v, curve.slope(v));
            const double h = 1e-4;
            const double central = (curve.current(v + h) - curve.current(v - h)) / (2 * h);
            EXPECT_NEAR(both.slope_a_per_v, central, 1e-6 * std::abs(expected) + 1e-9)
                << "G=" << c.irradiance_w_m2 << " v=" << v;
        }
    }
}

TEST(IvCurve, DarkArrayOnlyConductsForward) {
    const PvArray array(default_module(), {});
    const IvCurve dark = array.curve({0.0, 25.0});
    EXPECT_EQ(dark.open_circuit_voltage(), 0.0);
    EXPECT_NEAR(dark.short_circuit_current(), 0.0, 1e-20);
    const auto mpp = dark.maximum_power_point();
    EXPECT_EQ(mpp.p, 0.0);
    double previous = 0.0;
    for (double v : {0.1, 1.0, 10.0, 30.0, 40.0, 60.0}) {
        const double i = dark.current(v);
        ASSERT_TRUE(std::isfinite(i)) << "v=" << v;
        EXPECT_LT(i, previous) << "v=" << v;  // a forward-biased diode, no source
        EXPECT_NEAR(dark.current(v, previous), i, 1e-12 * std::abs(i)) << "v=" << v;
        previous = i;
    }
}

TEST(IvCurve, DefaultConstructedCurveCarriesNothing) {
    const IvCurve none;
    EXPECT_EQ(none.current(12.0), 0.0);
    EXPECT_EQ(none.current(12.0, 3.0), 0.0);
    EXPECT_EQ(none.open_circuit_voltage(), 0.0);
    EXPECT_EQ(none.maximum_power_point().p, 0.0);
}

}  // namespace
