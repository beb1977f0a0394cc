#include "pv/cec_model.hpp"

#include <cmath>
#include <fmt/format.h>

#include "pv/conditions_model.hpp"
#include "pv/extraction.hpp"
#include "pv/iv_curve.hpp"
#include "pv/silicon.hpp"

namespace mppt::pv {

namespace {

constexpr double kMinAdjust_percent = -100.0;
constexpr double kMaxAdjust_percent = 100.0;

double maximum_power_w(const CecParameters& m, double alpha_isc_a_per_k, double cell_temperature_c) {
    const double alpha = light_current_alpha_a_per_k(alpha_isc_a_per_k, m.adjust_percent);
    const Conditions c{silicon::kReferenceIrradiance_w_m2, cell_temperature_c};
    return IvCurve(at_conditions(m.reference, alpha, c)).maximum_power_point().p;
}

ModuleFit fit_for_adjust(const Datasheet& d, double adjust_percent, VocCoefficientMatch match) {
    const Extraction e = extract_closest(d, adjust_percent, match);
    ModuleFit fit;
    fit.parameters = {e.parameters, adjust_percent};
    fit.exact = e.exact;
    fit.voc_coefficient_residual_v_per_k = e.voc_coefficient_residual_v_per_k;
    fit.gamma_residual_percent_per_k =
        std::isnan(d.gamma_pmp_percent_per_k)
            ? d.gamma_pmp_percent_per_k
            : power_temperature_coefficient_percent_per_k(fit.parameters, d.alpha_isc_a_per_k) -
                  d.gamma_pmp_percent_per_k;
    return fit;
}

}  // namespace

double power_temperature_coefficient_percent_per_k(const CecParameters& module, double alpha_isc_a_per_k) {
    const double t = silicon::kReferenceTemperature_c;
    const double p_ref = maximum_power_w(module, alpha_isc_a_per_k, t);
    const double p_hot = maximum_power_w(module, alpha_isc_a_per_k, t + kGammaHalfSpan_k);
    const double p_cold = maximum_power_w(module, alpha_isc_a_per_k, t - kGammaHalfSpan_k);
    return 100.0 * (p_hot - p_cold) / (2.0 * kGammaHalfSpan_k * p_ref);
}

ModuleFit fit_module(const Datasheet& d) {
    if (std::isnan(d.gamma_pmp_percent_per_k)) return fit_for_adjust(d, 0.0, VocCoefficientMatch::secant);
    if (!std::isfinite(d.gamma_pmp_percent_per_k) || !(d.gamma_pmp_percent_per_k < 0.0) ||
        d.gamma_pmp_percent_per_k < -2.0) {
        throw std::invalid_argument(fmt::format(
            "module datasheet: gamma_pmp = {} %/K is not the power coefficient of a module (between -2 and 0 %/K); "
            "give it in %/K, negative",
            d.gamma_pmp_percent_per_k));
    }
    // A larger Adjust weakens the light current's rise with temperature and
    // so makes gamma more negative: the residual falls with Adjust.
    ModuleFit lo = fit_for_adjust(d, kMinAdjust_percent, VocCoefficientMatch::tangent);
    ModuleFit hi = fit_for_adjust(d, kMaxAdjust_percent, VocCoefficientMatch::tangent);
    if (!(lo.gamma_residual_percent_per_k > 0.0)) return lo;
    if (!(hi.gamma_residual_percent_per_k < 0.0)) return hi;
    for (int pass = 0; pass < 60; ++pass) {
        const double mid = 0.5 * (lo.parameters.adjust_percent + hi.parameters.adjust_percent);
        if (mid == lo.parameters.adjust_percent || mid == hi.parameters.adjust_percent) break;
        ModuleFit m = fit_for_adjust(d, mid, VocCoefficientMatch::tangent);
        (m.gamma_residual_percent_per_k > 0.0 ? lo : hi) = std::move(m);
        if (hi.parameters.adjust_percent - lo.parameters.adjust_percent < 1e-9) break;
    }
    return std::abs(lo.gamma_residual_percent_per_k) < std::abs(hi.gamma_residual_percent_per_k) ? lo : hi;
}

std::string ModuleFit::description() const {
    std::string text = exact ? "exact five-parameter fit"
                             : "closest physical fit (the exact one needs a negative "
                               "shunt resistance or an ideality out of range: Rsh at "
                               "its bound, Voc coefficient off by " +
                                   fmt::format("{:+.4g} V/K", voc_coefficient_residual_v_per_k) + ")";
    text += fmt::format(", Adjust {:.4g} %", parameters.adjust_percent);
    if (!std::isnan(gamma_residual_percent_per_k)) {
        text += fmt::format(", gamma off by {:+.3g} %/K", gamma_residual_percent_per_k);
    }
    return text;
}

}  // namespace mppt::pv
