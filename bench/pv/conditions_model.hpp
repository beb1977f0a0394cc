#pragma once

#include "pv/array_layout.hpp"
#include "pv/diode_parameters.hpp"
#include "pv/conditions.hpp"

namespace mppt::pv {

// A module's single-diode parameters at other conditions than the reference
// ones, in the usual five-parameter form: Iph proportional to irradiance and
// shifted by the Isc temperature coefficient; I0 following T^3 and the
// band-gap term with its own temperature dependence; a proportional to the
// absolute temperature; Rsh inversely proportional to irradiance; Rs fixed.
// Irradiance 0 gives Iph = 0 and an open shunt (Gsh = 0), not NaN.
DiodeParameters at_conditions(const DiodeParameters& reference, double alpha_isc_a_per_k,
                              const pv::Conditions& conditions);

// Parameters at the terminals of the whole array: voltages scale with the
// modules in series, currents with the strings in parallel.
DiodeParameters for_layout(const DiodeParameters& module, ArrayLayout layout);

// Throws std::invalid_argument unless the conditions are ones the model
// covers: kIrradianceRange and kCellTemperatureRange (pv/condition_ranges.hpp).
void validate(const pv::Conditions& conditions);

// Throws std::invalid_argument unless both counts are at least 1
// (kModulesInSeriesRange, kStringsInParallelRange).
void validate(ArrayLayout layout);

}  // namespace mppt::pv
