// The CEC model's fit to a datasheet: with gamma it finds the library's own
// parameters again, and datasheets whose exact five-parameter fit has no
// physical solution still get a model that meets the datasheet's points.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "pv/cec_model.hpp"
#include "pv/extraction.hpp"
#include "pv/iv_curve.hpp"
#include "pv/module_library.hpp"
#include "pv/pv_array.hpp"
#include "pv/single_diode.hpp"

namespace {

using mppt::pv::Datasheet;
using mppt::pv::LibraryModule;
using mppt::pv::ModuleLibrary;

// Every 500th module of the library: 34 modules of every technology and size.
constexpr std::size_t kSampleEvery = 500;

TEST(CecFit, DatasheetWithGammaGivesBackTheLibrarysParameters) {
    const ModuleLibrary& lib = ModuleLibrary::shipped();
    int sampled = 0, close = 0;
    for (std::size_t k = 0; k < lib.modules().size(); k += kSampleEvery) {
        const LibraryModule& m = lib.modules()[k];
        const mppt::pv::ModuleFit fit = mppt::pv::fit_module(m.datasheet);
        const mppt::pv::DiodeParameters& got = fit.parameters.reference;
        const mppt::pv::DiodeParameters& want = m.parameters.reference;
        ++sampled;
        // gamma is met, which is what the fit is for, wherever the exact fit exists.
        if (fit.exact) {
            EXPECT_NEAR(fit.gamma_residual_percent_per_k, 0.0, 1e-6) << m.name;
        }
        const double e_a = std::abs(got.modified_ideality_v / want.modified_ideality_v - 1.0);
        const double e_il = std::abs(got.photocurrent_a / want.photocurrent_a - 1.0);
        const double e_rs = std::abs(got.series_resistance_ohm - want.series_resistance_ohm) /
                            (want.modified_ideality_v / want.photocurrent_a);  // relative to a / I_L
        const double e_adj = std::abs(fit.parameters.adjust_percent - m.parameters.adjust_percent);
        std::printf("%-50s a %.2e I_L %.2e Rs %.2e Adjust %+.2f vs %+.2f  %s\n", m.name.c_str(), e_a, e_il, e_rs,
                    fit.parameters.adjust_percent, m.parameters.adjust_percent, fit.exact ? "" : "(closest)");
        close += e_a < 0.01 && e_il < 1e-4 && e_rs < 0.02 && e_adj < 1.5;
    }
    std::printf(
        "%d of %d sampled modules within 1 %% in a_ref, 0.01 %% in I_L_ref, 0.02 a/I_L in R_s, 1.5 points "
        "in Adjust\n",
        close, sampled);
    // The others have no exact physical five-parameter fit by our search
    // (the library's R_sh for them is near where the shunt term vanishes)
    // and get the closest fit.
    EXPECT_GE(close, sampled * 3 / 4);
}

// The module a run uses (PvArray, which translates the fitted parameters to
// each temperature with the light current's coefficient scaled by Adjust)
// has the temperature coefficients its fit was made for: the datasheet's
// gamma, and its beta scaled as the fit matches it, beta (1 + Adjust / 100),
// both as tangents at 25 degC; without gamma, Voc at 50 degC 25 beta below
// Voc at 25 degC. Worked from the curves at the two temperatures, not from
// the fit's own check.
TEST(CecFit, TheRunsModuleHasTheFittedTemperatureCoefficients) {
    Datasheet with_gamma = mppt::pv::default_module();
    with_gamma.gamma_pmp_percent_per_k = -0.45;
    const ModuleLibrary& lib = ModuleLibrary::shipped();
    std::vector<Datasheet> cases{mppt::pv::default_module(), with_gamma};
    for (std::size_t k = 0; k < lib.modules().size(); k += 4000) cases.push_back(lib.modules()[k].datasheet);
    int checked = 0;
    for (const Datasheet& d : cases) {
        const mppt::pv::PvArray array(mppt::pv::Module(d), {});
        const mppt::pv::ModuleFit& fit = array.fit();
        if (!fit.exact) continue;  // the closest fit leaves a residual in beta by design
        ++checked;
        auto voc = [&](double t_c) { return array.curve({1000.0, t_c}).open_circuit_voltage(); };
        auto pmp = [&](double t_c) { return array.curve({1000.0, t_c}).maximum_power_point().p; };
        if (std::isnan(d.gamma_pmp_percent_per_k)) {
            EXPECT_NEAR(voc(50.0) - voc(25.0), 25.0 * d.beta_voc_v_per_k, 1e-6) << d.voc_v;
            continue;
        }
        const double adjust = fit.parameters.adjust_percent;
        EXPECT_NE(adjust, 0.0);
        EXPECT_NEAR((voc(26.0) - voc(24.0)) / 2.0, d.beta_voc_v_per_k * (1.0 + adjust / 100.0),
                    1e-5 * std::abs(d.beta_voc_v_per_k))
            << "Voc " << d.voc_v << " V, Adjust " << adjust;
        EXPECT_NEAR(100.0 * (pmp(26.0) - pmp(24.0)) / (2.0 * pmp(25.0)), d.gamma_pmp_percent_per_k, 1e-5)
            << "Voc " << d.voc_v << " V, Adjust " << adjust;
    }
    EXPECT_GE(checked, 4);
}

// The datasheet points and the zero power slope of a fitted module.
void expect_meets_points(const Datasheet& d, const mppt::pv::DiodeParameters& p, const char* what) {
    const double tol = 1e-8 * d.isc_a;
    EXPECT_NEAR(mppt::pv::single_diode_residual(p, 0.0, d.isc_a), 0.0, tol) << what;
    EXPECT_NEAR(mppt::pv::single_diode_residual(p, d.voc_v, 0.0), 0.0, tol) << what;
    EXPECT_NEAR(mppt::pv::single_diode_residual(p, d.vmp_v, d.imp_a), 0.0, tol) << what;
    const mppt::pv::IvCurve curve(p);
    const auto mpp = curve.maximum_power_point();
    EXPECT_NEAR(mpp.v, d.vmp_v, 1e-5 * d.vmp_v) << what;
    EXPECT_GE(p.shunt_conductance_s, 0.0) << what;
    EXPECT_GT(p.series_resistance_ohm, 0.0) << what;
}

TEST(CecFit, DatasheetsWithoutAnExactPhysicalFitStillGetAModel) {
    const struct {
        const char* what;
        Datasheet d;
    } cases[] = {
        // Fill factor 0.77 with this Voc coefficient: the exact fit needs a
        // negative shunt resistance.
        {"square MPP", {37.6, 8.63, 30.4, 8.23, 5.2e-3, -0.1166, 60}},
        // A half-cut module listed with 48 cells (1.0 V per listed cell), as in the library.
        {"48-cell listing", {48.1, 10.4, 40.1, 9.86, 0.005, -0.1303, 48}},
        // Listed with 408 cells: 0.11 V per listed cell.
        {"408-cell listing", {43.5, 10.2, 36.0, 9.59, 0.00466, -0.1305, 408}},
    };
    for (const auto& c : cases) {
        const mppt::pv::ModuleFit fit = mppt::pv::fit_module(c.d);
        expect_meets_points(c.d, fit.parameters.reference, c.what);
    }
    // The first one is the one the strict fit refuses; the closest fit says so.
    EXPECT_THROW((void)mppt::pv::extract_parameters(cases[0].d), std::invalid_argument);
    const mppt::pv::ModuleFit square = mppt::pv::fit_module(cases[0].d);
    EXPECT_FALSE(square.exact);
    EXPECT_NE(square.description().find("closest physical fit"), std::string::npos);
}

// Over a sample of the library, every datasheet the strict fit refuses runs
// with the closest fit, meeting its points.
TEST(CecFit, LibraryDatasheetsRefusedByTheStrictFitNowRun) {
    const ModuleLibrary& lib = ModuleLibrary::shipped();
    int refused = 0, sampled = 0;
    for (std::size_t k = 0; k < lib.modules().size(); k += 50) {
        Datasheet d = lib.modules()[k].datasheet;
        d.gamma_pmp_percent_per_k = std::nan("");
        ++sampled;
        try {
            (void)mppt::pv::extract_parameters(d);
            continue;
        } catch (const std::invalid_argument&) {
            ++refused;
        }
        const mppt::pv::Extraction e = mppt::pv::extract_closest(d, 0.0, mppt::pv::VocCoefficientMatch::secant);
        expect_meets_points(d, e.parameters, lib.modules()[k].name.c_str());
    }
    std::printf("%d of %d sampled library datasheets have no exact physical five-parameter fit; all run\n", refused,
                sampled);
    EXPECT_GT(refused, 0);
}

}  // namespace
