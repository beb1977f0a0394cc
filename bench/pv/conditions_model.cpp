#include "pv/conditions_model.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "pv/silicon.hpp"

namespace mppt::pv {

using namespace silicon;

namespace {

// Far wider than any module works in, and still where the temperature
// model keeps its shape (beyond, I0 under- or overflows and Voc loses
// meaning). Mostly catches kelvin given as degrees Celsius.
constexpr double kMinCellTemperature_c = -100.0;
constexpr double kMaxCellTemperature_c = 200.0;

}  // namespace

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
    const double g = conditions.irradiance_w_m2;
    const double t = conditions.cell_temperature_c;
    if (!std::isfinite(g) || g < 0.0) {
        std::ostringstream msg;
        msg << "irradiance " << g << " W/m2 is not a physical value; give a finite irradiance >= 0";
        throw std::invalid_argument(msg.str());
    }
    if (!(t >= kMinCellTemperature_c && t <= kMaxCellTemperature_c)) {
        std::ostringstream msg;
        msg << "cell temperature " << t << " degC is outside " << kMinCellTemperature_c << " to "
            << kMaxCellTemperature_c << " degC, the range of the temperature model; give the cell temperature in degC";
        throw std::invalid_argument(msg.str());
    }
}

void validate(ArrayLayout layout) {
    if (layout.modules_in_series < 1 || layout.strings_in_parallel < 1) {
        std::ostringstream msg;
        msg << "array layout of " << layout.modules_in_series << " modules in series and "
            << layout.strings_in_parallel << " strings in parallel has no modules; both must be at least 1";
        throw std::invalid_argument(msg.str());
    }
}

}  // namespace mppt::pv
