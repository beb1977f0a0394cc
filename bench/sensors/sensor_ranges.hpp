#pragma once

// The valid ranges of a measurement channel's settings, one per quantity and
// channel unit, for the places that take one setting on its own (a sweep's
// --vary v-sensor.cutoff=..., a tune's bounds). sensors::check holds the
// same limits for a whole channel, whose combinations (bits with a
// full-scale) no single range can say.

#include "checks/valid_range.hpp"

namespace mppt::sensors {

inline constexpr checks::ValidRange kVoltageNoiseRange{
    .quantity = "voltage sensor noise (standard deviation)", .unit = "V", .lowest = 0.0};
inline constexpr checks::ValidRange kCurrentNoiseRange{
    .quantity = "current sensor noise (standard deviation)", .unit = "A", .lowest = 0.0};
inline constexpr checks::ValidRange kAdcBitsRange{
    .quantity = "ADC resolution", .unit = "bits", .lowest = 0.0, .highest = 32.0, .advice = "0 is no quantisation"};
inline constexpr checks::ValidRange kVoltageFullScaleRange{
    .quantity = "voltage sensor full scale", .unit = "V", .lowest = 0.0};
inline constexpr checks::ValidRange kCurrentFullScaleRange{
    .quantity = "current sensor full scale", .unit = "A", .lowest = 0.0};
inline constexpr checks::ValidRange kCutoffRange{
    .quantity = "anti-alias filter cutoff", .unit = "Hz", .lowest = 0.0, .advice = "0 is no filter"};
inline constexpr checks::ValidRange kSampleRateRange{
    .quantity = "sample rate", .unit = "Hz", .lowest = 0.0, .advice = "0 samples at every host step"};
inline constexpr checks::ValidRange kSensorDelayRange{.quantity = "sensor delay", .unit = "s", .lowest = 0.0};
// The noise generator's seed: a whole number a 64-bit unsigned integer holds.
inline constexpr checks::ValidRange kSensorSeedRange{
    .quantity = "sensor seed", .lowest = 0.0, .highest = 18446744073709549568.0};

}  // namespace mppt::sensors
