#pragma once

// The valid ranges of the PV model's inputs: the conditions of one instant and
// the array's layout. The command line, the run settings, the weather-file
// reader and the model all check against these and no other bounds.

#include "checks/valid_range.hpp"
#include "pv/conditions.hpp"

namespace mppt::pv {

// Zero is night. The top is physical, not the model's (the single-diode
// model is linear in irradiance and would give a curve for any value): the
// sun delivers about 1361 W/m2 above the atmosphere, clear-sky sunlight at
// the ground stays near 1000-1100 W/m2, and the brief peaks at the edge of a
// cloud (cloud enhancement) have been measured up to about 1500-1800 W/m2.
// 2000 W/m2 leaves a margin above those; beyond it a value is a typo or a
// unit mistake (e.g. Wh/m2 per hour, or kW/m2 times 10^6), not sunlight.
inline constexpr checks::ValidRange kIrradianceRange{
    .quantity = "irradiance",
    .unit = "W/m2",
    .lowest = 0.0,
    .highest = 2000.0,
    .advice = "sunlight at the ground stays below about 1500 W/m2 (short cloud-edge peaks up to about 1800)"};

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
inline constexpr checks::ValidRange kAmbientTemperatureRange{.quantity = "ambient temperature",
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

// The bypass diode of a substring (--bypass-diode is=..,n=..). Junction-box
// diodes have saturation currents from picoamperes (silicon p-n) to about
// 100 uA (large Schottky diodes, hot). Above 1 mA the diode would carry
// amperes in reverse bias of the substring's own cells, adding to the
// array's short-circuit current (at 1e30 A it doubles it): no diode does that.
inline constexpr checks::ValidRange kBypassSaturationCurrentRange{
    .quantity = "saturation current",
    .unit = "A",
    .lowest = 0.0,
    .highest = 1e-3,
    .lowest_included = false,
    .advice = "bypass diodes have from about 1e-12 A (silicon) to 1e-4 A (large Schottky)"};
// The ideality of a real diode lies between 1 and 2; the margin allows fits
// of diodes in a package with series resistance.
inline constexpr checks::ValidRange kBypassIdealityRange{
    .quantity = "ideality", .lowest = 0.5, .highest = 4.0, .advice = "a diode's ideality factor lies between 1 and 2"};

// Substrings per module, each with its bypass diode; the shading of at most
// kMaxShadedSubstrings along a string is followed.
inline constexpr checks::ValidRange kSubstringsRange{
    .quantity = "substrings per module", .lowest = 1.0, .highest = static_cast<double>(kMaxShadedSubstrings)};

inline constexpr checks::ValidRange kModulesInSeriesRange{.quantity = "modules in series per string",
                                                          .lowest = 1.0,
                                                          .advice = "an array needs at least one module in series"};

inline constexpr checks::ValidRange kStringsInParallelRange{
    .quantity = "strings in parallel", .lowest = 1.0, .advice = "an array needs at least one string"};

}  // namespace mppt::pv
