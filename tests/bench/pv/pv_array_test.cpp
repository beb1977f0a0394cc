#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "pv/pv_array.hpp"
#include "pv/silicon.hpp"

namespace {

using mppt::pv::ArrayLayout;
using mppt::pv::Conditions;
using mppt::pv::Datasheet;
using mppt::pv::default_module;
using mppt::pv::PvArray;

const Conditions kStc{1000.0, 25.0};

// The default module and modules of other sizes: 36 cells (50 W class),
// 72 cells, 96 cells (high efficiency).
const Datasheet kModules[] = {
    default_module(),
    {21.7, 3.35, 17.4, 3.05, 2.2e-3, -0.0821, 36},
    {44.8, 5.55, 36.0, 5.00, 2.8e-3, -0.150, 72},
    {64.8, 6.24, 54.7, 5.86, 3.5e-3, -0.1766, 96},
};

// The fit is exact, so the datasheet points come back to rounding, far inside
// the 0.1 % asked of the model. The MPP voltage is only as sharp as the flat
// top of P(V) allows (the power there is exact).
TEST(PvArray, ReproducesTheDatasheetAtStandardTestConditions) {
    for (const Datasheet& d : kModules) {
        const auto curve = PvArray(d, {}).curve(kStc);
        const auto mpp = curve.maximum_power_point();
        EXPECT_NEAR(curve.short_circuit_current(), d.isc_a, 1e-9 * d.isc_a) << d.cells_in_series << " cells";
        EXPECT_NEAR(curve.open_circuit_voltage(), d.voc_v, 1e-9 * d.voc_v) << d.cells_in_series << " cells";
        EXPECT_NEAR(mpp.p, d.vmp_v * d.imp_a, 1e-9 * d.vmp_v * d.imp_a) << d.cells_in_series << " cells";
        EXPECT_NEAR(mpp.v, d.vmp_v, 1e-6 * d.vmp_v) << d.cells_in_series << " cells";
        EXPECT_NEAR(mpp.i, d.imp_a, 1e-6 * d.imp_a) << d.cells_in_series << " cells";
        EXPECT_NEAR(curve.current(d.vmp_v), d.imp_a, 1e-9 * d.imp_a) << d.cells_in_series << " cells";
    }
}

TEST(PvArray, ExtractedParametersArePhysical) {
    for (const Datasheet& d : kModules) {
        const auto p = PvArray(d, {}).module_parameters();
        const double vt = mppt::pv::silicon::kBoltzmann_ev_per_k * mppt::pv::silicon::kReferenceTemperature_k;
        const double n = p.modified_ideality_v / (d.cells_in_series * vt);
        EXPECT_GT(n, 0.7) << d.cells_in_series << " cells";
        EXPECT_LT(n, 2.0) << d.cells_in_series << " cells";
        EXPECT_GT(p.series_resistance_ohm, 0.0) << d.cells_in_series << " cells";
        EXPECT_GT(p.shunt_resistance_ohm(), 0.0) << d.cells_in_series << " cells";
        EXPECT_GE(p.photocurrent_a, d.isc_a) << d.cells_in_series << " cells";  // Isc is Iph less losses
    }
}

// Isc = Iph - losses and Iph is proportional to irradiance. The losses at
// short circuit are almost all the shunt current Isc Rs / Rsh, and Rsh grows
// as irradiance falls, so the ratio drifts by at most Rs / Rsh_ref
// (0.2 % here): 0.3 % allowed.
TEST(PvArray, ShortCircuitCurrentIsProportionalToIrradiance) {
    const PvArray array(default_module(), {});
    const double isc_ref = array.curve(kStc).short_circuit_current();
    for (double g : {50.0, 200.0, 500.0, 800.0, 1200.0}) {
        const double expected = isc_ref * g / 1000.0;
        EXPECT_NEAR(array.curve({g, 25.0}).short_circuit_current(), expected, 3e-3 * expected) << "G=" << g;
    }
}

// The coefficient is matched exactly from 25 to 50 degC. Elsewhere the model's
// Voc(T) bends away from that straight line through the 3 ln T term of I0:
// curvature about 3 a / T^2 = 5e-5 V/K^2 for a 54-cell module, 0.03 V at
// 25 K outside the span; 0.05 V allowed.
TEST(PvArray, OpenCircuitVoltageFallsByTheCoefficient) {
    const Datasheet& d = default_module();
    const PvArray array(d, {});
    const struct {
        double t_c, tol_v;
    } cases[] = {{50.0, 1e-9 * d.voc_v}, {0.0, 0.05}, {10.0, 0.05}, {40.0, 0.05}, {75.0, 0.05}};
    for (const auto& c : cases) {
        const double expected = d.voc_v + d.beta_voc_v_per_k * (c.t_c - 25.0);
        EXPECT_NEAR(array.curve({1000.0, c.t_c}).open_circuit_voltage(), expected, c.tol_v) << "T=" << c.t_c;
    }
}

// Modules in series add voltage, strings in parallel add current.
TEST(PvArray, LayoutScalesVoltageAndCurrent) {
    const ArrayLayout layout{3, 2};
    for (const Conditions& c : {kStc, Conditions{350.0, 50.0}}) {
        const auto one = PvArray(default_module(), {}).curve(c);
        const auto many = PvArray(default_module(), layout).curve(c);
        EXPECT_NEAR(many.open_circuit_voltage(), 3.0 * one.open_circuit_voltage(),
                    1e-12 * 3 * one.open_circuit_voltage());
        EXPECT_NEAR(many.short_circuit_current(), 2.0 * one.short_circuit_current(),
                    1e-12 * 2 * one.short_circuit_current());
        const auto mpp_one = one.maximum_power_point();
        const auto mpp_many = many.maximum_power_point();
        EXPECT_NEAR(mpp_many.p, 6.0 * mpp_one.p, 1e-12 * 6.0 * mpp_one.p);
        for (double v : {0.0, 5.0, 20.0, 27.0, 31.0}) {
            EXPECT_NEAR(many.current(3.0 * v), 2.0 * one.current(v), 1e-12 * 2 * one.short_circuit_current())
                << "v=" << v;
        }
    }
}

TEST(PvArray, RejectsUnphysicalConditionsAndLayouts) {
    const PvArray array(default_module(), {});
    const struct {
        Conditions c;
        const char* names;
    } bad_conditions[] = {
        {{-1.0, 25.0}, "irradiance"},
        {{std::nan(""), 25.0}, "irradiance"},
        {{1000.0, -273.15}, "cell temperature -273.15 °C is out of range: it must be from -100 to 200 °C"},
        {{1000.0, 298.15}, "cell temperature 298.15 °C is out of range"},  // kelvin by mistake
        {{1000.0, std::numeric_limits<double>::infinity()}, "cell temperature"},
        {{1000.0, std::nan("")}, "cell temperature"},
    };
    for (const auto& b : bad_conditions) {
        try {
            (void)array.curve(b.c);
            ADD_FAILURE() << "accepted " << b.names;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(b.names), std::string::npos) << e.what();
        }
    }
    for (ArrayLayout layout : {ArrayLayout{0, 1}, ArrayLayout{1, 0}, ArrayLayout{-2, 3}}) {
        EXPECT_THROW(PvArray(default_module(), layout), std::invalid_argument);
    }
}

// Dim light all the way down to nothing, at both ends of the temperature
// range: finite, ordered, no NaN.
TEST(PvArray, VeryLowIrradianceStaysFinite) {
    const PvArray array(default_module(), {});
    for (double t : {-100.0, 25.0, 200.0}) {
        double previous_voc = 0.0;
        for (double g : {0.0, 1e-300, 1e-12, 1e-6, 1e-3, 0.1, 1.0, 10.0}) {
            const auto curve = array.curve({g, t});
            const auto mpp = curve.maximum_power_point();
            EXPECT_TRUE(std::isfinite(curve.open_circuit_voltage()) && std::isfinite(mpp.p)) << "G=" << g << " T=" << t;
            EXPECT_TRUE(std::isfinite(curve.current(1.0)) && std::isfinite(curve.slope(1.0)))
                << "G=" << g << " T=" << t;
            EXPECT_GE(curve.open_circuit_voltage(), previous_voc) << "G=" << g << " T=" << t;
            EXPECT_GE(mpp.p, 0.0) << "G=" << g << " T=" << t;
            EXPECT_LE(mpp.v, curve.open_circuit_voltage()) << "G=" << g << " T=" << t;
            previous_voc = curve.open_circuit_voltage();
        }
    }
}

}  // namespace
