#pragma once

// The valid ranges of the PV model's inputs: the conditions of one instant and
// the array's layout. The command line, the run settings, the weather-file
// reader and the model all check against these and no other bounds.

#include "checks/valid_range.hpp"

namespace mppt::pv {

// No upper bound: the single-diode model is linear in irradiance (the
// photocurrent and the shunt conductance scale with it), so any finite
// irradiance gives a curve; zero is night.
inline constexpr checks::ValidRange kIrradianceRange{
    .quantity = "irradiance", .unit = "W/m2", .lowest = 0.0};

// Far wider than any module works in, and still where the temperature
// translation keeps its shape (beyond, I0 under- or overflows and Voc loses
// meaning). Mostly catches kelvin given as degrees Celsius.
inline constexpr checks::ValidRange kCellTemperatureRange{
    .quantity = "cell temperature",
    .unit = "°C",
    .lowest = -100.0,
    .highest = 200.0,
    .advice = "the PV model holds only there; give it in °C, not in kelvin"};

// The weather a cell temperature is computed from (pv/faiman_model.hpp).
// Wider than any weather on Earth (−89 to 57 °C measured); mostly catches
// kelvin given as degrees Celsius, before it shows as a cell temperature out
// of range.
inline constexpr checks::ValidRange kAmbientTemperatureRange{
    .quantity = "ambient temperature",
    .unit = "°C",
    .lowest = -100.0,
    .highest = 100.0,
    .advice = "give the air temperature in °C, not in kelvin"};

inline constexpr checks::ValidRange kWindSpeedRange{.quantity = "wind speed", .unit = "m/s", .lowest = 0.0};

// The share of the irradiance that reaches one substring (--shading, a weather
// file's shading_K columns).
inline constexpr checks::ValidRange kShadingFractionRange{
    .quantity = "shading fraction",
    .lowest = 0.0,
    .highest = 1.0,
    .advice = "the fraction of the irradiance that reaches the substring, 0 dark, 1 full sun"};

inline constexpr checks::ValidRange kModulesInSeriesRange{
    .quantity = "modules in series per string",
    .lowest = 1.0,
    .advice = "an array needs at least one module in series"};

inline constexpr checks::ValidRange kStringsInParallelRange{
    .quantity = "strings in parallel", .lowest = 1.0, .advice = "an array needs at least one string"};

}  // namespace mppt::pv
