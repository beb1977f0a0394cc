#pragma once

// Standard test conditions and the silicon constants of the temperature model,
// as De Soto, Klein and Beckman, Solar Energy 80 (2006) 78-88 give them for
// crystalline silicon (Eg,ref = 1.121 eV, dEg/dT relative -0.0002677 per K).
// The Boltzmann constant is the SI value (k / e, both exact since 2019) to ten digits.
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
