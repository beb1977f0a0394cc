#include "pv/pv_array.hpp"

#include <cmath>
#include <fmt/format.h>
#include <map>
#include <stdexcept>

#include "pv/conditions_model.hpp"
#include "pv/silicon.hpp"

namespace mppt::pv {

namespace {

ModuleFit parameters_of(const Module& m) {
    if (!m.parameters) return fit_module(m.datasheet);
    ModuleFit fit;
    fit.parameters = *m.parameters;
    fit.gamma_residual_percent_per_k = std::nan("");
    return fit;
}

void validate_design(const Module& m) {
    if (m.substrings < 1 || m.substrings > kMaxShadedSubstrings) {
        throw std::invalid_argument(
            fmt::format("substrings per module: {} is not from 1 to {}", m.substrings, kMaxShadedSubstrings));
    }
    if (!(m.bypass.saturation_current_a > 0.0) || !std::isfinite(m.bypass.saturation_current_a) ||
        !(m.bypass.ideality > 0.0) || !std::isfinite(m.bypass.ideality)) {
        throw std::invalid_argument(fmt::format("bypass diode: is = {} A and n = {} must both be positive numbers",
                                                m.bypass.saturation_current_a, m.bypass.ideality));
    }
    if (m.parameters) {
        const DiodeParameters& p = m.parameters->reference;
        if (!(p.photocurrent_a > 0.0) || !(p.saturation_current_a > 0.0) || !(p.modified_ideality_v > 0.0) ||
            !(p.series_resistance_ohm >= 0.0) || !(p.shunt_conductance_s >= 0.0) ||
            !std::isfinite(m.parameters->adjust_percent)) {
            throw std::invalid_argument("module '" + m.name + "': its parameters are not physical");
        }
    }
}

}  // namespace

PvArray::PvArray(const Module& module, ArrayLayout layout)
    : module_(module), layout_((validate(layout), validate_design(module), layout)), fit_(parameters_of(module)) {
    light_alpha_a_per_k_ =
        light_current_alpha_a_per_k(module_.datasheet.alpha_isc_a_per_k, fit_.parameters.adjust_percent);
    array_parameters_ = for_layout(fit_.parameters.reference, layout_);
    array_alpha_isc_a_per_k_ = light_alpha_a_per_k_ * layout_.strings_in_parallel;
}

void PvArray::validate_shading(const Conditions& c) const {
    const int shadable = shadable_substrings();
    for (int k = 0; k < kMaxShadedSubstrings; ++k) {
        const double f = c.shading[static_cast<std::size_t>(k)];
        if (!(f >= 0.0 && f <= 1.0)) {
            throw std::invalid_argument(
                fmt::format("shading of substring {}: {} is not a fraction of the irradiance from 0 to 1", k + 1, f));
        }
        if (k >= shadable && f != 1.0) {
            throw std::invalid_argument(fmt::format(
                "shading of substring {}: a string of {} module(s) with {} substrings each has only {} substrings",
                k + 1, layout_.modules_in_series, module_.substrings, substrings_per_string()));
        }
    }
}

bool PvArray::needs_string_curve(const Conditions& c) const {
    if (!c.shaded()) return false;
    const int n = shadable_substrings();
    for (int k = 1; k < n; ++k) {
        if (c.shading[static_cast<std::size_t>(k)] != c.shading[0]) return true;
    }
    // Substrings past the shaded list are in full sun.
    return substrings_per_string() > kMaxShadedSubstrings && c.shading[0] != 1.0;
}

IvCurve PvArray::curve(const Conditions& conditions) const {
    validate(conditions);
    if (!conditions.shaded()) {
        // Scaling to the array commutes with the translation to the conditions
        // (both multiply each parameter), so it is done once, up front.
        return IvCurve(at_conditions(array_parameters_, array_alpha_isc_a_per_k_, conditions));
    }
    validate_shading(conditions);
    if (needs_string_curve(conditions)) {
        throw std::invalid_argument("the substrings see different light: the array's curve is a string curve");
    }
    Conditions uniform = conditions;
    uniform.irradiance_w_m2 *= conditions.shading[0];
    uniform.shading = Conditions::all_sunny();
    return IvCurve(at_conditions(array_parameters_, array_alpha_isc_a_per_k_, uniform));
}

StringCurve PvArray::string_curve(const Conditions& conditions) const {
    validate(conditions);
    validate_shading(conditions);
    const double s = module_.substrings;
    // Substrings in the same light form one group.
    std::map<double, int> counts;
    const int n = substrings_per_string();
    for (int k = 0; k < n; ++k)
        ++counts[k < kMaxShadedSubstrings ? conditions.shading[static_cast<std::size_t>(k)] : 1.0];
    std::vector<StringCurve::Group> groups;
    for (const auto& [fraction, count] : counts) {
        Conditions c = conditions;
        c.irradiance_w_m2 *= fraction;
        c.shading = Conditions::all_sunny();
        const DiodeParameters m = at_conditions(fit_.parameters.reference, light_alpha_a_per_k_, c);
        // One substring: 1/s of the module's cells in series.
        DiodeParameters sub = m;
        sub.modified_ideality_v = m.modified_ideality_v / s;
        sub.series_resistance_ohm = m.series_resistance_ohm / s;
        sub.shunt_conductance_s = m.shunt_conductance_s * s;
        groups.push_back({IvCurve(sub), count});
    }
    const double t_k = conditions.cell_temperature_c + silicon::kKelvinOffset;
    const double n_vt = module_.bypass.ideality * silicon::kBoltzmann_ev_per_k * t_k;
    return StringCurve(std::move(groups), layout_.strings_in_parallel, module_.bypass.saturation_current_a, n_vt);
}

}  // namespace mppt::pv
