#include "pv/faiman_model.hpp"

#include <stdexcept>

namespace mppt::pv {

double faiman_cell_temperature_c(double ambient_c, double irradiance_w_m2, double wind_m_s,
                                 const FaimanCoefficients& u) {
    return ambient_c + irradiance_w_m2 / (u.u0_w_m2_k + u.u1_w_s_m3_k * wind_m_s);
}

FaimanCoefficients faiman_for_noct(double noct_c, const FaimanCoefficients& base) {
    if (std::string why = checks::at("NOCT", kNoctRange.problem(noct_c)); !why.empty()) {
        throw std::invalid_argument(why);
    }
    const double wanted_w_m2_k = kNoctIrradiance_w_m2 / (noct_c - kNoctAmbient_c);
    const double scale = wanted_w_m2_k / (base.u0_w_m2_k + base.u1_w_s_m3_k * kNoctWind_m_s);
    return {scale * base.u0_w_m2_k, scale * base.u1_w_s_m3_k};
}

}  // namespace mppt::pv
