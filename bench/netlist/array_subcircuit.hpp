#pragma once

// The bench's PV array as a SPICE subcircuit, for netlists to instantiate:
//     Xpv NODE+ NODE- mppt_array
// It is the array model of pv/ element for element: strings_in_parallel
// strings of modules_in_series modules, each module's cells split into its
// substrings, each substring the single-diode equation (its share of Rs as
// a resistor, the rest a behavioural current source) with its bypass diode
// across it. The conditions are not in the text: every parameter that
// changes with them (per substring the light current and shunt
// conductance; the saturation current, the reciprocals of the modified
// ideality and of the bypass diodes' n Vt) is the voltage of a source declared `external`,
// which the host sets through ngspice's source callback (ArraySourceValues)
// at every change of the conditions. So one netlist follows the run's whole
// profile, shading included.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "pv/pv_array.hpp"

namespace mppt::netlist {

inline constexpr const char* kArraySubcircuitName = "mppt_array";

// The subcircuit's text (a .func and two .subckt definitions).
std::string array_subcircuit(const pv::PvArray& array);

// One substring's parameters at the reference conditions (1000 W/m2,
// 25 degC): the subcircuit's sources carry each parameter relative to these.
struct ArrayReference {
    explicit ArrayReference(const pv::PvArray& array);
    double light_current_a;
    double shunt_conductance_s;
    double saturation_current_a;
    double inverse_ideality_per_v;     // 1 / a
    double inverse_bypass_n_vt_per_v;  // 1 / (n Vt) of the bypass diode
};

// The values of the subcircuit's external sources at some conditions: each
// parameter p as p / p_ref - 1 (p itself where p_ref is 0).
class ArraySourceValues {
public:
    ArraySourceValues(const pv::PvArray& array, const pv::Conditions& conditions);

    // The value of the source that ngspice names (the subcircuit's path is
    // ignored, "v.xpv.xs1.vmppt_il0" is "vmppt_il0"); nothing for a source
    // that is not the array's.
    std::optional<double> value_of(std::string_view source_name) const;

private:
    ArrayReference reference_;
    // Per substring along a string with its own shading, then one for the
    // substrings past the shading list (full sun).
    std::array<double, pv::kMaxShadedSubstrings + 1> light_current_a_{};
    std::array<double, pv::kMaxShadedSubstrings + 1> shunt_conductance_s_{};
    double saturation_current_a_ = 0.0;
    double modified_ideality_v_ = 0.0;
    double bypass_n_vt_v_ = 0.0;
};

}  // namespace mppt::netlist
