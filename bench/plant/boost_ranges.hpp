#pragma once

// The valid ranges of the boost stage's parameters, checked by the command
// line and by plant::check and nowhere else.

#include "checks/valid_range.hpp"

namespace mppt::plant {

inline constexpr checks::ValidRange kInductanceRange{
    .quantity = "inductance", .unit = "H", .lowest = 0.0, .lowest_included = false};
inline constexpr checks::ValidRange kInductorResistanceRange{
    .quantity = "inductor resistance", .unit = "ohm", .lowest = 0.0};
inline constexpr checks::ValidRange kCapacitanceRange{
    .quantity = "input capacitance", .unit = "F", .lowest = 0.0, .lowest_included = false};
inline constexpr checks::ValidRange kBusVoltageRange{
    .quantity = "bus voltage", .unit = "V", .lowest = 0.0, .lowest_included = false};
inline constexpr checks::ValidRange kSwitchingFrequencyRange{
    .quantity = "switching frequency", .unit = "Hz", .lowest = 0.0, .lowest_included = false};
inline constexpr checks::ValidRange kDiodeDropRange{.quantity = "diode forward drop", .unit = "V", .lowest = 0.0};
inline constexpr checks::ValidRange kSwitchResistanceRange{
    .quantity = "switch resistance", .unit = "ohm", .lowest = 0.0};
// Both clamps of the modulator; the lower must also be below the upper.
inline constexpr checks::ValidRange kDutyCycleRange{.quantity = "duty-cycle limit", .lowest = 0.0, .highest = 1.0};

}  // namespace mppt::plant
