#pragma once

// Standard test conditions and the silicon constants of the temperature model.
namespace mppt::pv::silicon {

inline constexpr double kReferenceIrradiance_w_m2 = 1000.0;
inline constexpr double kReferenceTemperature_c = 25.0;
inline constexpr double kKelvinOffset = 273.15;
inline constexpr double kReferenceTemperature_k = kReferenceTemperature_c + kKelvinOffset;
inline constexpr double kBoltzmann_ev_per_k = 8.617333262e-5;
inline constexpr double kBandGapAtReference_ev = 1.121;
// Relative change of the band gap per kelvin: Eg(T) = Eg_ref (1 + c (T - T_ref)).
inline constexpr double kBandGapTemperatureCoefficient_per_k = -0.0002677;

}  // namespace mppt::pv::silicon
