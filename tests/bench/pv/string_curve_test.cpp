// Shaded strings: the fast solution of the string (Newton on all substring
// voltages at once) against a slow, independent formulation of the same
// circuit (bisection on the string current, with each substring's voltage
// by bisection and its cells' current from the explicit Lambert-W form),
// over a table of shading patterns and bypass diodes, with the number and
// place of the peaks and which of them is the highest.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "pv/conditions_model.hpp"
#include "pv/pv_array.hpp"
#include "pv/silicon.hpp"
#include "pv/single_diode.hpp"

namespace {

using mppt::pv::Conditions;
using mppt::pv::DiodeParameters;
using mppt::pv::PvArray;

// The circuit written out plainly: substring k of a 3-substring module at
// its own irradiance, bypass diode (the module's Is and n) across it.
struct SlowString {
    std::vector<DiodeParameters> substrings;
    double is = 0.0, n_vt = 0.0;

    SlowString(const PvArray& array, const Conditions& c) {
        const auto& ref = array.fit().parameters.reference;
        for (int k = 0; k < 3; ++k) {
            DiodeParameters p = mppt::pv::at_conditions(
                ref, array.module().datasheet.alpha_isc_a_per_k,
                {c.irradiance_w_m2 * c.shading[static_cast<std::size_t>(k)], c.cell_temperature_c});
            p.modified_ideality_v /= 3.0;
            p.series_resistance_ohm /= 3.0;
            p.shunt_conductance_s *= 3.0;
            substrings.push_back(p);
        }
        is = array.module().bypass.saturation_current_a;
        n_vt = array.module().bypass.ideality * mppt::pv::silicon::kBoltzmann_ev_per_k *
               (c.cell_temperature_c + mppt::pv::silicon::kKelvinOffset);
    }
    double substring_current(const DiodeParameters& p, double v) const {
        return mppt::pv::explicit_current(p, v) + is * std::expm1(-v / n_vt);
    }
    double substring_voltage(const DiodeParameters& p, double i) const {
        double lo = -3.0, hi = 30.0;  // volts: far beyond both ends
        for (int pass = 0; pass < 60; ++pass) {
            const double mid = 0.5 * (lo + hi);
            (substring_current(p, mid) > i ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    }
    double current(double v) const {
        double lo = -20.0, hi = 20.0;  // amperes
        for (int pass = 0; pass < 60; ++pass) {
            const double mid = 0.5 * (lo + hi);
            double sum = 0.0;
            for (const DiodeParameters& p : substrings) sum += substring_voltage(p, mid);
            (sum > v ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    }
};

Conditions shaded(std::array<double, 3> fractions, double g = 1000.0, double t = 25.0) {
    Conditions c{g, t};
    for (std::size_t k = 0; k < 3; ++k) c.shading[k] = fractions[k];
    return c;
}

mppt::pv::Module with_bypass(mppt::pv::BypassDiode bypass) {
    mppt::pv::Module m = mppt::pv::default_module();
    m.bypass = bypass;
    return m;
}

TEST(StringCurve, AgreesWithTheSlowFormulationOverShadingPatterns) {
    const struct Case {
        std::array<double, 3> shading;
        double g, t;
        int peaks;  // local maxima of P(V), from the slow formulation's dense scan
        mppt::pv::BypassDiode bypass = {};
    } cases[] = {
        {{1.0, 1.0, 0.3}, 1000.0, 25.0, 2},
        {{0.3, 1.0, 1.0}, 1000.0, 25.0, 2},  // the order along the string does not matter
        {{1.0, 0.6, 0.3}, 1000.0, 25.0, 3},
        {{1.0, 0.5, 0.5}, 800.0, 50.0, 2},
        {{1.0, 1.0, 0.0}, 1000.0, 25.0, 1},  // one substring dark: bypassed all along
        {{0.0, 0.0, 0.2}, 1000.0, 25.0, 1},
        {{1.0, 0.9, 0.8}, 300.0, 0.0, 3},    // the highest peak is the last one
        {{1.0, 1.0, 0.8}, 1000.0, 25.0, 2},  // and here the second of two
        // Bypass diodes other than the default: a dark substring drops
        // n Vt ln(1 + I / Is), 0.2 V more at n = 1.5 than at n = 1.
        {{1.0, 1.0, 0.0}, 1000.0, 25.0, 1, {2e-7, 1.5}},
        {{1.0, 0.6, 0.3}, 1000.0, 60.0, 3, {1e-5, 1.3}},
    };
    for (const Case& c : cases) {
        const PvArray array(with_bypass(c.bypass), {});
        const Conditions cond = shaded(c.shading, c.g, c.t);
        ASSERT_TRUE(array.needs_string_curve(cond));
        const mppt::pv::StringCurve fast = array.string_curve(cond);
        const SlowString slow(array, cond);
        const double voc = fast.open_circuit_voltage();
        const double isc = fast.short_circuit_current();
        EXPECT_NEAR(slow.current(voc), 0.0, 1e-9 * isc);
        // The currents along the curve, in both directions (the warm start
        // comes from wherever the last call left it).
        const int n = 200;
        std::vector<double> p_slow(n + 1);
        for (int k = 0; k <= n; ++k) {
            const double v = voc * k / n;
            const double i_slow = slow.current(v);
            p_slow[k] = v * i_slow;
            EXPECT_NEAR(fast.current(v), i_slow, 1e-9 * isc) << "v = " << v;
        }
        for (int k = n; k >= 0; k -= 7) EXPECT_NEAR(fast.current(voc * k / n), slow.current(voc * k / n), 1e-9 * isc);
        // The peaks: as many as the slow curve has, each within a grid step.
        std::vector<double> slow_peaks;
        for (int k = 1; k < n; ++k) {
            if (p_slow[k] > p_slow[k - 1] && p_slow[k] >= p_slow[k + 1]) slow_peaks.push_back(voc * k / n);
        }
        ASSERT_EQ(static_cast<int>(slow_peaks.size()), c.peaks)
            << "shading " << c.shading[0] << "," << c.shading[1] << "," << c.shading[2];
        ASSERT_EQ(fast.peaks().size(), slow_peaks.size());
        for (std::size_t k = 0; k < slow_peaks.size(); ++k) {
            EXPECT_NEAR(fast.peaks()[k].point.v, slow_peaks[k], 1.5 * voc / n);
            EXPECT_GE(fast.peaks()[k].point.p, fast.power(slow_peaks[k]) - 1e-9);
        }
        // The maximum power point is the highest of them, wherever it lies.
        const double p_slow_max = *std::max_element(p_slow.begin(), p_slow.end());
        const mppt::pv::OperatingPoint mpp = fast.maximum_power_point();
        // (The scan's grid misses the top of a peak by well under 1 %; the
        // peaks of these cases differ by more than 10 %.)
        EXPECT_GE(mpp.p, p_slow_max - 1e-9);
        EXPECT_LE(mpp.p, 1.01 * p_slow_max);
        EXPECT_NEAR(mpp.p, fast.power(mpp.v), 1e-9 * mpp.p);
    }
}

TEST(StringCurve, SubstringsAllAlikeGiveTheUnshadedCurve) {
    const PvArray array(mppt::pv::default_module(), {2, 1});
    for (double f : {1.0, 0.5}) {
        Conditions c{900.0, 40.0};
        c.shading.fill(1.0);
        for (std::size_t k = 0; k < 6; ++k) c.shading[k] = f;
        EXPECT_FALSE(array.needs_string_curve(c));
        const mppt::pv::IvCurve uniform = array.curve(c);
        const mppt::pv::StringCurve string = array.string_curve(c);
        ASSERT_EQ(string.peaks().size(), 1u);
        // The only difference: each bypass diode's reverse leakage, Is = 2e-7 A.
        for (double v = 0.0; v < uniform.open_circuit_voltage(); v += 0.5) {
            EXPECT_NEAR(string.current(v), uniform.current(v), 3e-7) << v;
        }
        EXPECT_NEAR(string.maximum_power_point().p, uniform.maximum_power_point().p, 1e-5);
    }
}

TEST(StringCurve, DarkSubstringIsCarriedByItsBypassDiode) {
    const PvArray array(mppt::pv::default_module(), {});
    const mppt::pv::StringCurve curve = array.string_curve(shaded({1.0, 1.0, 0.0}));
    const mppt::pv::IvCurve full = array.curve({1000.0, 25.0});
    // At short circuit the two lit substrings drive the string current through
    // the dark one's diode: about Isc, less what the diode drop costs.
    EXPECT_NEAR(curve.short_circuit_current(), full.short_circuit_current(), 0.01);
    // Open circuit: two thirds of the module's, the dark substring at zero.
    EXPECT_NEAR(curve.open_circuit_voltage(), 2.0 / 3.0 * full.open_circuit_voltage(), 0.05);
    // The peak: two thirds of the power, less a diode drop's worth (~0.45 V).
    const double p = curve.maximum_power_point().p;
    const double p_full = full.maximum_power_point().p;
    EXPECT_LT(p, 2.0 / 3.0 * p_full);
    EXPECT_GT(p, 2.0 / 3.0 * p_full - 0.6 * full.maximum_power_point().i);
}

TEST(StringCurve, RefusesShadingOutsideTheString) {
    const PvArray array(mppt::pv::default_module(), {});
    Conditions c{1000.0, 25.0};
    c.shading[3] = 0.5;  // a fourth substring in a string of three
    EXPECT_THROW((void)array.string_curve(c), std::invalid_argument);
    c.shading[3] = 1.0;
    c.shading[0] = 1.5;
    EXPECT_THROW((void)array.string_curve(c), std::invalid_argument);
}

}  // namespace
