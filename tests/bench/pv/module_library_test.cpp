// The shipped module library against itself: the model with each module's
// own six parameters must give back the datasheet figures the library's fit
// was made to, and its power temperature coefficient. Tolerances are stated
// here and the share of modules that meets them is printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "pv/cec_model.hpp"
#include "pv/conditions_model.hpp"
#include "pv/iv_curve.hpp"
#include "pv/module_library.hpp"

namespace {

using mppt::pv::LibraryModule;
using mppt::pv::ModuleLibrary;

// Relative error of the STC figures: the library's values have 3 to 4
// significant digits, and its fits were solved to about that.
constexpr double kStcTolerance = 2e-3;
// The share of the library that meets it for all four figures. About a
// quarter of the library has an I_L_ref about 2 % (up to 5 %) above its
// listed Isc, so that its own parameters give an Isc that far off: the
// library's data, not the model (the model's Isc is checked below against
// an independent solution of the same equation, to 1e-9).
constexpr double kStcShareNeeded = 0.74;
// Voc, Imp and Vmp alone, for every module.
constexpr double kVoltageAndImpTolerance = 6e-3;
// Power coefficient, %/K: the library's gamma_r has 3 digits (0.001 %/K),
// and the model's tangent is taken by a 2 K central difference.
constexpr double kGammaTolerance_percent_per_k = 0.02;
constexpr double kGammaShareNeeded = 0.95;

double relative(double model, double datasheet) { return std::abs(model - datasheet) / std::abs(datasheet); }

TEST(ModuleLibrary, HoldsTheWholeLibrary) {
    const ModuleLibrary& lib = ModuleLibrary::shipped();
    EXPECT_EQ(lib.modules().size(), 16830u);  // 16,831 rows, one of them twice
    const LibraryModule* m = lib.find("ABLYTEK 6mn6a270");
    ASSERT_NE(m, nullptr);
    // The row as written in the original file.
    EXPECT_EQ(m->datasheet.cells_in_series, 60);
    EXPECT_DOUBLE_EQ(m->datasheet.voc_v, 38.63);
    EXPECT_DOUBLE_EQ(m->parameters.reference.saturation_current_a, 2.51e-10);
    EXPECT_DOUBLE_EQ(m->parameters.reference.shunt_resistance_ohm(), 1440.5);
    EXPECT_DOUBLE_EQ(m->parameters.adjust_percent, 12.6561);
    EXPECT_DOUBLE_EQ(m->datasheet.gamma_pmp_percent_per_k, -0.4509);
}

TEST(ModuleLibrary, NearMissesGetSuggestions) {
    const ModuleLibrary& lib = ModuleLibrary::shipped();
    try {
        (void)lib.at("Ablytek 6MN6A27");
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("did you mean 'Ablytek 6MN6A270'"), std::string::npos) << e.what();
    }
    EXPECT_EQ(lib.search("ablytek 6MN6A2").size(), 5u);
    EXPECT_TRUE(lib.search("no such module anywhere").empty());
}

TEST(ModuleLibrary, ModelReproducesEveryModulesDatasheet) {
    const ModuleLibrary& lib = ModuleLibrary::shipped();
    std::size_t stc_ok = 0, gamma_ok = 0;
    std::vector<double> worst(4, 0.0), gamma_errors;
    for (const LibraryModule& m : lib.modules()) {
        const mppt::pv::IvCurve curve(m.parameters.reference);
        const mppt::pv::OperatingPoint mpp = curve.maximum_power_point();
        const mppt::pv::Datasheet& d = m.datasheet;
        const double e[4] = {relative(curve.short_circuit_current(), d.isc_a),
                             relative(curve.open_circuit_voltage(), d.voc_v), relative(mpp.i, d.imp_a),
                             relative(mpp.v, d.vmp_v)};
        bool ok = true;
        for (int k = 0; k < 4; ++k) {
            worst[k] = std::max(worst[k], e[k]);
            ok = ok && e[k] <= kStcTolerance;
        }
        stc_ok += ok;
        EXPECT_LE(std::max({e[1], e[2], e[3]}), kVoltageAndImpTolerance) << m.name;
        // The same equation solved independently: Newton at V = 0 from I_L.
        const mppt::pv::DiodeParameters& p = m.parameters.reference;
        double isc = p.photocurrent_a;
        for (int pass = 0; pass < 100; ++pass) {
            const double x = isc * p.series_resistance_ohm / p.modified_ideality_v;
            const double f = p.photocurrent_a - p.saturation_current_a * std::expm1(x) -
                             isc * p.series_resistance_ohm * p.shunt_conductance_s - isc;
            const double fp = -p.saturation_current_a * std::exp(x) * p.series_resistance_ohm / p.modified_ideality_v -
                              p.series_resistance_ohm * p.shunt_conductance_s - 1.0;
            isc -= f / fp;
        }
        EXPECT_NEAR(curve.short_circuit_current(), isc, 1e-9 * isc) << m.name;
        const double gamma = mppt::pv::power_temperature_coefficient_percent_per_k(m.parameters, d.alpha_isc_a_per_k);
        const double gamma_error = std::abs(gamma - d.gamma_pmp_percent_per_k);
        gamma_errors.push_back(gamma_error);
        gamma_ok += gamma_error <= kGammaTolerance_percent_per_k;
    }
    const double n = static_cast<double>(lib.modules().size());
    std::sort(gamma_errors.begin(), gamma_errors.end());
    std::printf(
        "STC within %.1f %%: %zu of %.0f modules (%.2f %%); worst relative error Isc %.2g, Voc %.2g, Imp %.2g, "
        "Vmp %.2g\n",
        100 * kStcTolerance, stc_ok, n, 100 * stc_ok / n, worst[0], worst[1], worst[2], worst[3]);
    std::printf("gamma within %.3f %%/K: %zu of %.0f modules (%.2f %%); median error %.4f, 99th percentile %.4f %%/K\n",
                kGammaTolerance_percent_per_k, gamma_ok, n, 100 * gamma_ok / n, gamma_errors[gamma_errors.size() / 2],
                gamma_errors[gamma_errors.size() * 99 / 100]);
    EXPECT_GE(stc_ok / n, kStcShareNeeded);
    EXPECT_GE(gamma_ok / n, kGammaShareNeeded);
}

}  // namespace
