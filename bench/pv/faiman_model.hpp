#pragma once

// The cell temperature from the weather: the Faiman model,
//
//   T_cell = T_ambient + G / (U0 + U1 · v)
//
// with G the irradiance on the module's plane [W/m2], v the wind speed [m/s],
// U0 the heat loss coefficient in still air [W/(m2·K)] and U1 its increase
// with the wind [W·s/(m3·K)]: D. Faiman, "Assessing the outdoor operating
// temperature of photovoltaic modules", Prog. Photovolt. Res. Appl. 16 (2008)
// 307–315. It is steady state: the module's heat capacity (minutes) is left
// out, as it is in the measurements the coefficients were fitted to.

#include "checks/valid_range.hpp"

namespace mppt::pv {

struct FaimanCoefficients {
    // The published mean of the modules Faiman measured.
    double u0_w_m2_k = 25.0;
    double u1_w_s_m3_k = 6.84;

    friend bool operator==(const FaimanCoefficients&, const FaimanCoefficients&) = default;
};

// The conditions at which a datasheet's NOCT (nominal operating cell
// temperature) is measured.
inline constexpr double kNoctIrradiance_w_m2 = 800.0;
inline constexpr double kNoctAmbient_c = 20.0;
inline constexpr double kNoctWind_m_s = 1.0;

// A NOCT the model can be scaled to: above the NOCT ambient, or the module
// would be cooler than the air around it in the sun.
inline constexpr checks::ValidRange kNoctRange{
    .quantity = "nominal operating cell temperature",
    .unit = "°C",
    .lowest = kNoctAmbient_c,
    .lowest_included = false,
    .advice = "a module in the sun is warmer than the 20 °C air of the NOCT conditions"};

double faiman_cell_temperature_c(double ambient_c, double irradiance_w_m2, double wind_m_s,
                                 const FaimanCoefficients& u = {});

// `base` with U0 and U1 scaled by one common factor so that the model gives
// exactly `noct_c` at the NOCT conditions (800 W/m2, 20 °C, 1 m/s), i.e.
// U0 + U1 · 1 m/s = 800 / (NOCT − 20). Keeps the published ratio of the wind
// term to the still-air term, which a single NOCT cannot tell apart. Throws
// std::invalid_argument for a NOCT outside kNoctRange.
FaimanCoefficients faiman_for_noct(double noct_c, const FaimanCoefficients& base = {});

}  // namespace mppt::pv
