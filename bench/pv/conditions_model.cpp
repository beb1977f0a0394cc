#include "pv/conditions_model.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "pv/condition_ranges.hpp"
#include "pv/silicon.hpp"

namespace mppt::pv {

using namespace silicon;

DiodeParameters at_conditions(const DiodeParameters& reference, double alpha_isc_a_per_k,
                              const pv::Conditions& conditions) {
    const double g_ratio = conditions.irradiance_w_m2 / kReferenceIrradiance_w_m2;
    const double t_k = conditions.cell_temperature_c + kKelvinOffset;
    const double d_t = t_k - kReferenceTemperature_k;
    const double t_ratio = t_k / kReferenceTemperature_k;
    const double eg_ref = kBandGapAtReference_ev;
    const double eg = eg_ref * (1.0 + kBandGapTemperatureCoefficient_per_k * d_t);
    const double log_i0 = std::log(reference.saturation_current_a) + 3.0 * std::log(t_ratio) +
                          (eg_ref / kReferenceTemperature_k - eg / t_k) / kBoltzmann_ev_per_k;
    DiodeParameters p;
    // A cell this cold or this dim gives no negative photocurrent.
    p.photocurrent_a = std::max(0.0, g_ratio * (reference.photocurrent_a + alpha_isc_a_per_k * d_t));
    p.saturation_current_a = std::exp(log_i0);
    p.modified_ideality_v = reference.modified_ideality_v * t_ratio;
    p.series_resistance_ohm = reference.series_resistance_ohm;
    p.shunt_conductance_s = reference.shunt_conductance_s * g_ratio;
    return p;
}

DiodeParameters for_layout(const DiodeParameters& module, ArrayLayout layout) {
    const double ns = layout.modules_in_series;
    const double np = layout.strings_in_parallel;
    DiodeParameters p;
    p.photocurrent_a = module.photocurrent_a * np;
    p.saturation_current_a = module.saturation_current_a * np;
    p.modified_ideality_v = module.modified_ideality_v * ns;
    p.series_resistance_ohm = module.series_resistance_ohm * ns / np;
    p.shunt_conductance_s = module.shunt_conductance_s * np / ns;
    return p;
}

void validate(const pv::Conditions& conditions) {
    // The checks cost two comparisons each; the message is built only for a refusal.
    if (!kIrradianceRange.contains(conditions.irradiance_w_m2)) {
        throw std::invalid_argument(
            checks::at("PV array conditions", kIrradianceRange.problem(conditions.irradiance_w_m2)));
    }
    if (!kCellTemperatureRange.contains(conditions.cell_temperature_c)) {
        throw std::invalid_argument(
            checks::at("PV array conditions", kCellTemperatureRange.problem(conditions.cell_temperature_c)));
    }
}

void validate(ArrayLayout layout) {
    std::string why = kModulesInSeriesRange.problem(layout.modules_in_series);
    if (why.empty()) why = kStringsInParallelRange.problem(layout.strings_in_parallel);
    if (!why.empty()) throw std::invalid_argument(checks::at("array layout", why));
}

}  // namespace mppt::pv
